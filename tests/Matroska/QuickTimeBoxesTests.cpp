/*
 * Checks the bytes of QuickTime sample descriptions built from hand-made tracks, without any film
 * file. The helpers `video` and `audio` fill in a `MatroskaTrack`, `sampleDescription` turns it
 * into a box, and `readBoxes`, `child` and `field` take that box apart again. Offsets count from
 * the start of a payload, so the 8 bytes of size and type are not included. Child boxes begin
 * after a fixed part whose length depends on the kind of entry: 78 bytes for video, 64 for PCM and
 * 44 for AAC.
 */
#include "Matroska/QuickTimeBoxes.h"
#include "QuickTimeBoxReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace QuickTimeBoxes;
using namespace velmora::test;

namespace {

using Values = std::vector<std::uint64_t>;

// The stored and displayed widths differ on purpose, so that the pixel aspect written to the entry
// is not simply 1:1.
MatroskaTrack video(const char* codec)
{
    MatroskaTrack track;
    track.kind = 1;
    track.codec = codec;
    track.configuration = {1, 0x64, 0, 0x1F, 0xFF};
    track.width = 1440;
    track.height = 1080;
    track.displayWidth = 1920;
    track.displayHeight = 1080;
    return track;
}

// The configuration is filled in for PCM as well, where the tests expect no box to carry it.
MatroskaTrack audio(const char* codec, double rate, std::int64_t channels, std::int64_t bits, std::uint64_t mask)
{
    MatroskaTrack track;
    track.kind = 2;
    track.codec = codec;
    track.sampleRate = rate;
    track.channels = channels;
    track.bitDepth = bits;
    track.channelMask = mask;
    track.configuration = {0x11, 0x90};
    return track;
}

// The children that follow a sample entry's fixed fields.
std::vector<std::uint8_t> entryChildren(const ReadBox& entry, std::size_t fixed)
{
    // `fixed` must not exceed the payload's length, since the range would then start past its end.
    return {entry.payload.begin() + static_cast<std::ptrdiff_t>(fixed), entry.payload.end()};
}

} // namespace

TEST(QuickTimeBoxes, EncodesFieldsBoxesAndDescriptors)
{
    // A field narrower than the value keeps its low bytes, and one wider than 8 bytes is filled
    // with leading zeros.
    EXPECT_EQ(u(0x12345678, 3), (Bytes{0x34, 0x56, 0x78}));
    EXPECT_EQ(u(1, 10), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(atom("free", Bytes{7}), (Bytes{0, 0, 0, 9, 'f', 'r', 'e', 'e', 7}));
    EXPECT_EQ(pack(Bytes{1}, Bytes{}, Bytes{2, 3}), (Bytes{1, 2, 3}));
    // Lengths in the shortest base-128 form, every byte but the last marked.
    struct Case {
        std::size_t length;
        Bytes head;
    };
    // 300 is 2 * 128 + 44, hence 0x82 0x2C. The lengths 127 and 128 lie on either side of the step
    // from one byte to two, and 16384 is the first to need three.
    for (const Case& item : {Case{0, {5, 0x00}}, Case{127, {5, 0x7F}}, Case{128, {5, 0x81, 0x00}},
                             Case{300, {5, 0x82, 0x2C}}, Case{16384, {5, 0x81, 0x80, 0x00}}}) {
        const Bytes out = descriptor(5, Bytes(item.length, 0xAA));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(item.head.size())), item.head)
            << item.length;
        EXPECT_EQ(out.size(), item.head.size() + item.length);
    }
}

TEST(QuickTimeBoxes, VideoEntriesCarryTheConfigurationAspectAndColour)
{
    for (const char* codec : {"V_MPEG4/ISO/AVC", "V_MPEGH/ISO/HEVC"}) {
        const bool avc = std::string(codec) == "V_MPEG4/ISO/AVC";
        const MatroskaTrack track = video(codec);
        // `at(0)` throws if no box was produced, so an empty description fails the test instead of
        // reading past the end.
        const ReadBox entry = readBoxes(sampleDescription(track)).at(0);
        EXPECT_EQ(entry.type, avc ? "avc1" : "hvc1");
        EXPECT_EQ(field(entry.payload, 6, 2), 1u);            // data reference index
        EXPECT_EQ(fields(entry.payload, 24, 2, 2), (Values{1440, 1080}));
        EXPECT_EQ(field(entry.payload, 74, 2), 24u);          // depth
        EXPECT_EQ(field(entry.payload, 76, 2), 0xFFFFu);
        const auto children = entryChildren(entry, 78);
        EXPECT_EQ(childTypes(children), (std::vector<std::string>{avc ? "avcC" : "hvcC", "pasp"}));
        EXPECT_EQ(child(children, avc ? "avcC" : "hvcC").payload, track.configuration);
        // 1920 x 1080 shown from 1440 x 1080 pixels: 4:3 wide pixels.
        EXPECT_EQ(fields(child(children, "pasp").payload, 0, 2), (Values{1920 * 1080, 1080 * 1440}));
    }

    struct Colour {
        std::uint64_t primaries, transfer, matrix;
        bool fullRange;
        Bytes box; // empty when no "colr" is written
    };
    // With all three values at 2 no "colr" box is expected, unless the range is full, which alone
    // is reason enough to write one. Full range appears as the top bit of the last byte.
    for (const Colour& item : {Colour{2, 2, 2, false, {}},
                               Colour{2, 2, 2, true, {'n', 'c', 'l', 'x', 0, 2, 0, 2, 0, 2, 0x80}},
                               Colour{1, 1, 1, false, {'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0}},
                               Colour{9, 16, 9, false, {'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9, 0}}}) {
        MatroskaTrack track = video("V_MPEG4/ISO/AVC");
        track.primaries = item.primaries;
        track.transfer = item.transfer;
        track.matrix = item.matrix;
        track.fullRange = item.fullRange;
        const auto children = entryChildren(readBoxes(sampleDescription(track)).at(0), 78);
        const auto types = childTypes(children);
        // Two children are the configuration and "pasp", so a count of 2 proves that no colour box
        // was added.
        if (item.box.empty())
            EXPECT_EQ(types.size(), 2u);
        else
            EXPECT_EQ(child(children, "colr").payload, item.box);
    }
}

TEST(QuickTimeBoxes, PCMEntriesDescribeTheSamplesAndTheirChannels)
{
    struct Case {
        MatroskaTrack track;
        std::uint64_t flags;
        std::vector<std::uint64_t> labels; // empty: no "chan"
    };
    // The flags are sums: 8 in each case, plus 1 for float or 4 for integer, plus 2 for
    // big-endian, so 14 is 8 + 4 + 2. Labels follow the mask's bits from the lowest up: 0x20600
    // has bits 9, 10 and 17 and gives 5, 6 and 18. Neither an empty mask nor bit 18 alone yields a
    // "chan" box.
    const Case cases[] = {
        {audio("A_PCM/FLOAT/IEEE", 48000, 6, 32, 0x3F), 9, {1, 2, 3, 4, 33, 34}},
        {audio("A_PCM/INT/BIG", 44100, 2, 24, 0x3), 14, {1, 2}},
        {audio("A_PCM/INT/LIT", 96000, 2, 16, 0), 12, {}},
        {audio("A_PCM/INT/LIT", 48000, 1, 16, std::uint64_t{1} << 18), 12, {}},
        {audio("A_PCM/INT/LIT", 48000, 3, 16, 0x20600), 12, {5, 6, 18}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.track.codec + " " + std::to_string(item.track.channelMask));
        const ReadBox entry = readBoxes(sampleDescription(item.track)).at(0);
        EXPECT_EQ(entry.type, "lpcm");
        EXPECT_EQ(field(entry.payload, 8, 2), 2u); // version 2
        EXPECT_EQ(field(entry.payload, 28, 4), 72u);
        EXPECT_EQ(std::bit_cast<double>(field(entry.payload, 32, 8)), item.track.sampleRate);
        const auto channels = static_cast<std::uint64_t>(item.track.channels);
        const auto bits = static_cast<std::uint64_t>(item.track.bitDepth);
        // The fifth value is the size of one frame over all channels; for six channels of 32 bits
        // it is 6 * 32 / 8 = 24 bytes.
        EXPECT_EQ(fields(entry.payload, 40, 6), (Values{channels, 0x7F000000, bits, item.flags, channels * bits / 8, 1}));
        const auto children = entryChildren(entry, 64);
        if (item.labels.empty()) {
            EXPECT_TRUE(children.empty());
            // `child` throws when the box is missing, so cases without labels must stop here.
            continue;
        }
        const Bytes layout = child(children, "chan").payload;
        // A header of 16 bytes is followed by 20 bytes per channel, so six labels take 136. The
        // assertion guards the reads below, as `field` doesn't check bounds.
        ASSERT_EQ(layout.size(), 16 + 20 * item.labels.size());
        EXPECT_EQ(field(layout, 12, 4), item.labels.size());
        for (std::size_t i = 0; i < item.labels.size(); ++i)
            EXPECT_EQ(field(layout, 16 + 20 * i, 4), item.labels[i]);
    }
}

TEST(QuickTimeBoxes, AACEntriesCarryTheirDecoderConfiguration)
{
    const MatroskaTrack track = audio("A_AAC", 48000, 2, 0, 0);
    const ReadBox entry = readBoxes(sampleDescription(track)).at(0);
    EXPECT_EQ(entry.type, "mp4a");
    EXPECT_EQ(field(entry.payload, 8, 2), 1u);            // version 1
    EXPECT_EQ(field(entry.payload, 16, 2), 2u);           // channels
    // The shift needs an unsigned operand: 48000 * 65536 is 3145728000, which exceeds a signed
    // 32-bit integer.
    EXPECT_EQ(field(entry.payload, 24, 4), 48000u << 16); // 16.16 rate
    EXPECT_EQ(field(entry.payload, 28, 4), 1024u);
    const auto wave = child(entryChildren(entry, 44), "wave").payload;
    // The last child's type is four zero bytes, built by count because a literal would end at its
    // first zero.
    EXPECT_EQ(childTypes(wave), (std::vector<std::string>{"frma", "mp4a", "esds", std::string(4, '\0')}));
    EXPECT_EQ(child(wave, "frma").payload, (Bytes{'m', 'p', '4', 'a'}));
    const Bytes esds = child(wave, "esds").payload;
    // The lengths are nested, so a longer configuration changes two of them. 17 is 13 fixed bytes
    // plus the 4 of the inner descriptor, and 25 is 3 + 19 + 3.
    const Bytes expected = {0, 0, 0, 0,
                            3, 25, 0, 1, 0,                               // ES descriptor, ES ID 1
                            4, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // decoder configuration
                            5, 2, 0x11, 0x90,                             // the AudioSpecificConfig
                            6, 1, 2};                                     // SL configuration
    EXPECT_EQ(esds, expected);
}
