/*
 * Builds EBML and Matroska bytes in memory from the inside out: numbers, text and frames are
 * encoded first, and element() then puts an ID and a length in front of them. The MatroskaFixture
 * functions nest such pieces into tracks, blocks and clusters, and film() joins a default header
 * to one segment. No state is kept between calls. A parent's length is counted from the payload it
 * is handed, so a part must be complete before it is wrapped.
 */
#include "Support/EbmlWriter.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace velmora::test {

using Bytes = EbmlWriter::Bytes;

// Writes the ID big-endian and drops leading zero bytes, because its marker bits already tell its
// length: 0xA3 gives one byte, 0x2AD7B1 three. An ID may have at most four bytes, and 0 still
// gives one zero byte.
Bytes EbmlWriter::id(std::uint64_t id)
{
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || shift == 0)
            out.push_back(static_cast<std::uint8_t>(id >> shift));
    return out;
}

// A given length must be 1 to 8, and the value must fit in its 7 bits per byte, since the marker
// bit shares the first byte with the value.
Bytes EbmlWriter::size(std::uint64_t value, int length)
{
    if (length == 0) {
        // The pattern with every value bit set is kept for unknown sizes, so 126 fits one byte
        // (0xFE) but 127 takes two (0x40 0x7F).
        length = 1;
        while (length < 8 && value >= (std::uint64_t{1} << (7 * length)) - 1)
            ++length;
    }
    Bytes out(static_cast<std::size_t>(length));
    for (int i = length - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    // The highest set bit of the first byte tells a reader the length: 0x80 for one byte, 0x40 for
    // two, 0x01 for eight.
    out[0] |= static_cast<std::uint8_t>(0x80 >> (length - 1));
    return out;
}

// The length is passed on explicitly because the search for the shortest one avoids this very
// pattern. One byte gives 0xFF; eight give 0x01 and seven times 0xFF.
Bytes EbmlWriter::unknownSize(int length)
{
    return size((std::uint64_t{1} << (7 * length)) - 1, length);
}

Bytes EbmlWriter::element(std::uint64_t elementId, const Bytes& payload, int sizeLength)
{
    return cat({id(elementId), size(payload.size(), sizeLength), payload});
}

// The element has no stated end, so a reader must find it from what follows or from the end of the
// file.
Bytes EbmlWriter::unknownElement(std::uint64_t elementId, const Bytes& payload)
{
    return cat({id(elementId), unknownSize(8), payload});
}

// Big-endian without leading zero bytes: 1000000 becomes 0F 42 40, and 0 still gets one zero byte.
Bytes EbmlWriter::uint(std::uint64_t elementId, std::uint64_t value)
{
    Bytes payload;
    for (int shift = 56; shift >= 0; shift -= 8)
        if ((value >> shift) != 0 || shift == 0 || !payload.empty())
            payload.push_back(static_cast<std::uint8_t>(value >> shift));
    return element(elementId, payload);
}

// Writes all eight bytes, so the sign bit stays in the top one and nothing needs shortening: -1
// gives eight 0xFF bytes.
Bytes EbmlWriter::sint(std::uint64_t elementId, std::int64_t value)
{
    Bytes payload;
    for (int shift = 56; shift >= 0; shift -= 8)
        payload.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> shift));
    return element(elementId, payload);
}

// Shifting the bit pattern gives big-endian bytes whatever the host's byte order; 1.0 starts with
// 3F F0.
Bytes EbmlWriter::float64(std::uint64_t elementId, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Bytes payload;
    for (int shift = 56; shift >= 0; shift -= 8)
        payload.push_back(static_cast<std::uint8_t>(bits >> shift));
    return element(elementId, payload);
}

Bytes EbmlWriter::float32(std::uint64_t elementId, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return element(elementId, {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                               static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)});
}

Bytes EbmlWriter::text(std::uint64_t elementId, const std::string& value)
{
    return element(elementId, Bytes(value.begin(), value.end()));
}

Bytes EbmlWriter::cat(std::initializer_list<Bytes> parts)
{
    return cat(std::vector<Bytes>(parts));
}

Bytes EbmlWriter::cat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes EbmlWriter::repeat(std::uint8_t byte, std::size_t count)
{
    return Bytes(count, byte);
}

// A failed open leaves the stream in a failed state, so the one test after writing reports that as
// well.
void EbmlWriter::write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

using W = EbmlWriter;

// One argument sets both the DocType version and the version needed to read it, so raising it
// makes a file that asks for a newer reader.
Bytes MatroskaFixture::header(const std::string& docType, std::uint64_t docTypeReadVersion)
{
    return W::element(0x1A45DFA3, W::cat({W::uint(0x4286, 1), W::uint(0x42F7, 1), W::uint(0x42F2, 4),
                                          W::uint(0x42F3, 8), W::text(0x4282, docType),
                                          W::uint(0x4287, docTypeReadVersion), W::uint(0x4285, docTypeReadVersion)}));
}

// A duration of zero or less leaves the element out instead of writing a zero. At this scale 4000
// ticks are four seconds.
Bytes MatroskaFixture::info(double durationTicks)
{
    Bytes children = W::uint(0x2AD7B1, 1000000);
    if (durationTicks > 0)
        children = W::cat({children, W::float64(0x4489, durationTicks)});
    return W::element(0x1549A966, children);
}

// Takes the video children as they are, so a test can leave out or change the picture size;
// videoTrack() supplies the usual ones.
Bytes MatroskaFixture::videoEntry(std::uint64_t number, const Bytes& extra, const Bytes& videoChildren)
{
    const Bytes avcC{1, 0x64, 0, 0x0A, 0xFF, 0xE1, 0};
    return W::element(0xAE, W::cat({W::uint(0xD7, number), W::uint(0x83, 1), W::text(0x86, "V_MPEG4/ISO/AVC"),
                                    W::element(0x63A2, avcC), W::element(0xE0, videoChildren), extra}));
}

Bytes MatroskaFixture::videoTrack(std::uint64_t number, const Bytes& extra, std::uint64_t defaultDuration)
{
    return videoEntry(number, W::cat({W::uint(0x23E383, defaultDuration), extra}),
                      W::cat({W::uint(0xB0, 64), W::uint(0xBA, 48)}));
}

Bytes MatroskaFixture::audioTrack(std::uint64_t number, const std::string& codec, double rate,
                                  std::uint64_t channels, std::uint64_t bitDepth, const Bytes& extra)
{
    Bytes audio = W::cat({W::float64(0xB5, rate), W::uint(0x9F, channels)});
    if (bitDepth != 0)
        audio = W::cat({audio, W::uint(0x6264, bitDepth)});
    return W::element(0xAE, W::cat({W::uint(0xD7, number), W::uint(0x83, 2), W::text(0x86, codec),
                                    W::element(0xE1, audio), extra}));
}

Bytes MatroskaFixture::tracks(std::initializer_list<Bytes> entries)
{
    return W::element(0x1654AE6B, W::cat(entries));
}

// The track number is coded like a size, so track 1 becomes 0x81. The time is a signed 16-bit
// offset from the cluster's timestamp, high byte first: -1 gives FF FF.
Bytes MatroskaFixture::simpleBlock(std::uint64_t track, std::int16_t relative, std::uint8_t flags,
                                   const Bytes& data)
{
    const auto rel = static_cast<std::uint16_t>(relative);
    return W::element(0xA3, W::cat({W::size(track), {static_cast<std::uint8_t>(rel >> 8),
                                                      static_cast<std::uint8_t>(rel), flags}, data}));
}

// Holds the same block layout as simpleBlock(), but inside a group, where `extra` can add siblings
// of the block.
Bytes MatroskaFixture::blockGroup(std::uint64_t track, std::int16_t relative, std::uint8_t flags,
                                  const Bytes& data, const Bytes& extra)
{
    const auto rel = static_cast<std::uint16_t>(relative);
    const Bytes block = W::element(0xA1, W::cat({W::size(track), {static_cast<std::uint8_t>(rel >> 8),
                                                                   static_cast<std::uint8_t>(rel), flags}, data}));
    return W::element(0xA0, W::cat({block, extra}));
}

Bytes MatroskaFixture::cluster(std::uint64_t timestamp, const std::vector<Bytes>& blocks)
{
    std::vector<Bytes> parts{W::uint(0xE7, timestamp)};
    parts.insert(parts.end(), blocks.begin(), blocks.end());
    return W::element(0x1F43B675, W::cat(parts));
}

std::vector<Bytes> MatroskaFixture::videoBlocks(std::int64_t count, std::uint64_t track)
{
    std::vector<Bytes> blocks;
    for (std::int64_t i = 0; i < count; ++i) {
        // Each time is rounded from the frame number, so errors don't add up: frames 1, 2 and 3
        // fall at 42, 83 and 125. The tick must fit 16 signed bits, which limits `count` to 786.
        const auto tick = static_cast<std::int16_t>(std::llround(static_cast<double>(i) * 1001.0 / 24.0));
        blocks.push_back(simpleBlock(track, tick, 0x80, W::repeat(static_cast<std::uint8_t>(i), 100)));
    }
    return blocks;
}

Bytes MatroskaFixture::segment(const Bytes& children)
{
    return W::element(0x18538067, children);
}

Bytes MatroskaFixture::film(const Bytes& segmentChildren)
{
    return W::cat({header(), segment(segmentChildren)});
}

} // namespace velmora::test
