#pragma once

#include "Matroska/MatroskaIndex.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The QuickTime box encoding of a synthesized movie and the one sample entry of each of its tracks.
namespace QuickTimeBoxes {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `count` bytes of value, big-endian (bytes beyond the value's eight are zero).
void put(Bytes& out, std::uint64_t value, int count);
// The four characters of a box or brand type.
void putType(Bytes& out, std::string_view type);
void append(Bytes& out, std::span<const std::uint8_t> bytes);

// The low `count` bytes of value as a big-endian field.
Bytes u(std::uint64_t value, int count);
// A box: 4-byte size (8 + payload), 4-character type, payload.
Bytes atom(std::string_view type, std::span<const std::uint8_t> payload);

// The buffers one after another.
template <typename... Parts>
Bytes pack(const Parts&... parts)
{
    Bytes out;
    out.reserve((std::size(parts) + ... + 0));
    (out.insert(out.end(), std::begin(parts), std::end(parts)), ...);
    return out;
}

// An MPEG-4 descriptor: tag, payload length in the shortest base-128 form, payload.
Bytes descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload);

// The sample entry of a track: "avc1"/"hvc1" for video, "lpcm" for an "A_PCM/" codec, "mp4a" for AAC.
Bytes sampleDescription(const MatroskaTrack& track);

} // namespace QuickTimeBoxes
