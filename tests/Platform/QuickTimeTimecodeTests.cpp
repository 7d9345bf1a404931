/*
 * Builds tiny QuickTime movies in memory, byte by byte, and checks the start time that readStart
 * finds in them. A Track describes what varies; movie() turns it into nested boxes with the
 * helpers put, box and join, and a MemorySource hands the bytes to the reader. Three outcomes are
 * told apart: a time reference, nothing when there is no timecode track, and an Error whose exact
 * text is mostly compared through failureOf.
 */
#include "Platform/QuickTimeTimecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Serves a byte vector as if it were a film file.
class MemorySource final : public FilmByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    // Reads stop at the end of the bytes: 16 bytes asked for at offset 96 of 100 give 4, and an
    // offset at or past the end gives 0.
    std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) override
    {
        if (offset >= size())
            return 0;
        const auto count = std::min<std::int64_t>(length, size() - offset);
        std::memcpy(data, bytes_.data() + offset, static_cast<size_t>(count));
        return count;
    }

private:
    Bytes bytes_;
};

// Appends the value with its highest byte first, as QuickTime stores numbers: 600 in a width of 4
// becomes 00 00 02 58. Widths above 8 serve to write runs of zeros.
void put(Bytes& out, std::uint64_t value, int width)
{
    // Bytes above the value's 64 bits are zero (a shift by 64 or more is undefined).
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(width));
    for (int i = width - 1; i >= 0; --i)
        out[at + static_cast<std::size_t>(width - 1 - i)] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

// Appends a four-character code as it stands, without a terminator; the string must have at least
// four characters.
void put(Bytes& out, const char* code)
{
    const std::size_t at = out.size();
    out.resize(at + 4);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(code), 4, out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The size field counts its own 8 bytes of header too, so 4 bytes of content give a box of size
// 12.
Bytes box(const char* type, const Bytes& content)
{
    Bytes out;
    put(out, content.size() + 8, 4);
    put(out, type);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The defaults give 30000 / 1001, about 29.97 frames per second, without drop frame.
struct Track {
    const char* format = "tmcd";
    std::uint32_t flags = 0;
    std::uint32_t timescale = 30000;
    std::uint32_t frameDuration = 1001;
    Bytes sample;
    std::int64_t editMediaTime = 0; // an edit list starting the media at this time, when not 0
};

// A movie of a timecode track only: the sample bytes first, then the moov box.
Bytes movie(const Track& track)
{
    Bytes sampleBox = box("mdat", track.sample);
    // The mdat box comes first in the file, so its content starts right after its 8-byte header.
    // Placing another box before it would make the offset in stco wrong.
    const std::uint64_t sampleOffset = 8;
    Bytes full(4, 0); // version and flags of a full box
    Bytes mvhd = full;
    put(mvhd, 0, 8);
    put(mvhd, 600, 4); // movie timescale
    put(mvhd, 0, 4);
    Bytes mdhd = full;
    put(mdhd, 0, 8);
    put(mdhd, track.timescale, 4);
    put(mdhd, 0, 4);
    Bytes hdlr = full;
    put(hdlr, "mhlr");
    // The handler type stays tmcd whatever the sample format is, so a track of an unknown format
    // is still taken for a timecode track and reaches the format check.
    put(hdlr, "tmcd");
    put(hdlr, 0, 12);
    Bytes entry(6, 0);
    put(entry, 1, 2);
    put(entry, 0, 4);
    put(entry, track.flags, 4);
    put(entry, track.timescale, 4);
    put(entry, track.frameDuration, 4);
    // The whole frame count stays 30 for every track. The first test expects 30000 / 1001, so the
    // rate has to come from the timescale and the frame duration.
    put(entry, 30, 1);
    put(entry, 0, 1);
    Bytes stsd = full;
    put(stsd, 1, 4);
    const Bytes description = box(track.format, entry);
    stsd.insert(stsd.end(), description.begin(), description.end());
    Bytes stsz = full;
    // A size other than zero here holds for every sample, so no table of sizes follows the count.
    put(stsz, track.sample.size(), 4);
    put(stsz, 1, 4);
    Bytes stco = full;
    put(stco, 1, 4);
    put(stco, sampleOffset, 4);
    const Bytes stbl = box("stbl", join({box("stsd", stsd), box("stsz", stsz), box("stco", stco)}));
    Bytes trakContent = box("mdia", join({box("mdhd", mdhd), box("hdlr", hdlr), box("minf", stbl)}));
    if (track.editMediaTime != 0) {
        Bytes elst = full;
        put(elst, 1, 4);
        // The edit lasts 600 units of the movie timescale, which is 1 s.
        put(elst, 600, 4);
        put(elst, static_cast<std::uint64_t>(track.editMediaTime), 4);
        // A playback rate of 1.0 in 16.16 fixed point.
        put(elst, 0x00010000, 4);
        trakContent = join({box("edts", box("elst", elst)), trakContent});
    }
    return join({sampleBox, box("moov", join({box("mvhd", mvhd), box("trak", trakContent)}))});
}

std::optional<MediaTimeReference> read(const Track& track)
{
    MemorySource source(movie(track));
    return QuickTimeTimecode::readStart(source);
}

// Gives an empty text when nothing is thrown. An exception of a type other than Error passes
// through and fails the test.
std::string failureOf(const Track& track)
{
    try {
        read(track);
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(QuickTimeTimecode, ReadsThirtyTwoAndSixtyFourBitFrameNumbers)
{
    Track tmcd;
    tmcd.flags = 3;
    tmcd.sample = {0x00, 0x01, 0xA5, 0xB2}; // 107954
    const auto start = read(tmcd);
    ASSERT_TRUE(start);
    EXPECT_DOUBLE_EQ(start->seconds, 107954 * 1001.0 / 30000);
    EXPECT_DOUBLE_EQ(start->frameRate, 30000 / 1001.0);
    EXPECT_TRUE(start->dropFrame);

    Track tc64;
    tc64.format = "tc64";
    tc64.timescale = 24;
    tc64.frameDuration = 1;
    // The last four bytes are zero, so a reader that took only 32 bits from the end would answer
    // 0.
    tc64.sample = {0, 0, 0, 1, 0, 0, 0, 0}; // 2^32 frames: beyond 32 bits
    const auto wide = read(tc64);
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->seconds, 4294967296.0 / 24);
    EXPECT_FALSE(wide->dropFrame);
}

TEST(QuickTimeTimecode, SubtractsThePresentationTimeOfTheSample)
{
    Track track;
    track.timescale = 24;
    track.frameDuration = 1;
    track.sample = {0, 0, 0, 48};
    track.editMediaTime = 48; // the media starts 2 s before the movie does
    const auto start = read(track);
    ASSERT_TRUE(start);
    // The sample's 48 frames at 24 per second are 2 s. The edit puts the sample at -2 s of the
    // movie, and 2 - (-2) = 4.
    EXPECT_DOUBLE_EQ(start->seconds, 4.0);
}

TEST(QuickTimeTimecode, RefusesUnreadableSamples)
{
    Track negative;
    negative.sample = {0xFF, 0xFF, 0xFF, 0xFF};
    // The sample is read as a signed number, so all bits set means -1. The second number is the
    // frame duration in seconds, 1001 / 30000.
    EXPECT_EQ(failureOf(negative), "The embedded timecode address is invalid (-1, 0.03336666666666667, 0).");
    Track zeroDuration;
    zeroDuration.frameDuration = 0;
    zeroDuration.sample = {0, 0, 0, 1};
    EXPECT_EQ(failureOf(zeroDuration), "The embedded timecode address is invalid (1, 0, 0).");
    Track shortSample;
    shortSample.format = "tc64";
    shortSample.sample = {0, 0, 0, 1};
    // The format is printed as a number: the letters tc64 read as one big-endian 32-bit integer.
    // That format needs 8 bytes and the sample has 4.
    EXPECT_EQ(failureOf(shortSample), "The embedded timecode sample uses an unsupported format (1952658996, 4 bytes).");
    Track otherFormat;
    otherFormat.format = "abcd";
    otherFormat.sample = {0, 0, 0, 1};
    EXPECT_NE(failureOf(otherFormat).find("unsupported format"), std::string::npos);
}

TEST(QuickTimeTimecode, AnswersNothingWithoutATimecodeTrack)
{
    // Read as a box header, these bytes claim a size far beyond the 100 there are.
    MemorySource notAMovie(Bytes(100, 0x41));
    EXPECT_FALSE(QuickTimeTimecode::readStart(notAMovie));
    MemorySource empty(Bytes{});
    EXPECT_FALSE(QuickTimeTimecode::readStart(empty));
    // A box whose size runs past its parent ends the walk instead of reading outside it.
    Bytes broken = box("moov", box("trak", Bytes(16, 0)));
    // Byte 11 is the lowest byte of the trak size, after the 8-byte moov header and three higher
    // bytes. It turns 24 into 255, while moov is only 32 bytes long.
    broken[11] = 0xFF;
    MemorySource damaged(broken);
    EXPECT_FALSE(QuickTimeTimecode::readStart(damaged));
}
