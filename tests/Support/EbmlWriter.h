#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora::test {

// Byte builders for hand-made EBML and Matroska files; each returns the encoded bytes to concatenate.
struct EbmlWriter {
    using Bytes = std::vector<std::uint8_t>;

    static Bytes id(std::uint64_t id);                               // as written, marker bits included
    static Bytes size(std::uint64_t value, int length = 0);          // 0: the shortest length
    static Bytes unknownSize(int length = 1);                        // every value bit set
    static Bytes element(std::uint64_t id, const Bytes& payload, int sizeLength = 0);
    static Bytes unknownElement(std::uint64_t id, const Bytes& payload);
    static Bytes uint(std::uint64_t id, std::uint64_t value);
    static Bytes sint(std::uint64_t id, std::int64_t value);
    static Bytes float64(std::uint64_t id, double value);
    static Bytes float32(std::uint64_t id, float value);
    static Bytes text(std::uint64_t id, const std::string& value);
    static Bytes cat(std::initializer_list<Bytes> parts);
    static Bytes cat(const std::vector<Bytes>& parts);
    static Bytes repeat(std::uint8_t byte, std::size_t count);
    static void write(const std::filesystem::path& path, const Bytes& bytes);
};

// A minimal Matroska film and its parts; tests change the part they are about.
struct MatroskaFixture {
    using Bytes = EbmlWriter::Bytes;

    static Bytes header(const std::string& docType = "matroska", std::uint64_t docTypeReadVersion = 2);
    // Info with TimestampScale 1,000,000 and, when positive, a Duration in milliseconds.
    static Bytes info(double durationTicks = 0);
    // 64x48 H.264 at DefaultDuration 41,708,333 ns (23.976 fps) with the extra children given.
    static Bytes videoTrack(std::uint64_t number = 1, const Bytes& extra = {},
                            std::uint64_t defaultDuration = 41708333);
    static Bytes videoEntry(std::uint64_t number, const Bytes& extra, const Bytes& videoChildren);
    // An audio TrackEntry with the codec, rate, channels, bit depth and extra children given.
    static Bytes audioTrack(std::uint64_t number, const std::string& codec, double rate, std::uint64_t channels,
                            std::uint64_t bitDepth = 0, const Bytes& extra = {});
    static Bytes tracks(std::initializer_list<Bytes> entries);
    static Bytes simpleBlock(std::uint64_t track, std::int16_t relative, std::uint8_t flags, const Bytes& data);
    static Bytes blockGroup(std::uint64_t track, std::int16_t relative, std::uint8_t flags, const Bytes& data,
                            const Bytes& extra = {});
    static Bytes cluster(std::uint64_t timestamp, const std::vector<Bytes>& blocks);
    // count key-frame video blocks of 100 bytes, one per 42 ms tick (23.976 fps, millisecond timestamps).
    static std::vector<Bytes> videoBlocks(std::int64_t count, std::uint64_t track = 1);
    static Bytes segment(const Bytes& children);
    static Bytes film(const Bytes& segmentChildren);
};

} // namespace velmora::test
