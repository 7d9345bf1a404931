/*
 * Builds the bytes that describe one track by growing byte vectors from the inside out. A payload
 * is finished before it is wrapped, because a box or descriptor states its length ahead of its
 * content. Numeric fields go through one big-endian writer, the framing helpers add type and
 * length, and the track's kind and codec pick one of three entry builders. Nothing is kept between
 * calls, so the only order that matters is that of the appends, which is the order of the fields
 * in the output.
 */
#include "Matroska/QuickTimeBoxes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace QuickTimeBoxes {

void put(Bytes& out, std::uint64_t value, int count)
{
    // Shifting a 64-bit value by 64 or more is undefined, so the positions above the eighth byte
    // write zero without a shift. That also makes a zero value with a large count a plain filler.
    // Example: value 0x1234 with count 4 appends 00 00 12 34.
    for (int i = count - 1; i >= 0; --i)
        out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

void putType(Bytes& out, std::string_view type)
{
    // Exactly four bytes go out, with a short type zero-padded and a long one cut, so a box header
    // stays 8 bytes.
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < type.size() ? static_cast<std::uint8_t>(type[i]) : 0);
}

void append(Bytes& out, std::span<const std::uint8_t> bytes)
{
    // The span must not view out itself, since inserting a vector's own range is undefined.
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes u(std::uint64_t value, int count)
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(count));
    put(out, value, count);
    return out;
}

Bytes atom(std::string_view type, std::span<const std::uint8_t> payload)
{
    Bytes out;
    out.reserve(8 + payload.size());
    put(out, 8 + payload.size(), 4);
    putType(out, type);
    append(out, payload);
    return out;
}

Bytes descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload)
{
    Bytes length;
    std::uint64_t size = payload.size();
    // The body runs once even for size 0, so an empty payload still gets a length byte. Size 200
    // splits into 0x48 and then 1, which is put in front: 01 48.
    do {
        length.insert(length.begin(), static_cast<std::uint8_t>(size & 0x7F));
        size >>= 7;
    } while (size > 0);
    // The high bit on each byte but the last says that more length follows: 01 48 becomes 81 48.
    for (std::size_t i = 0; i + 1 < length.size(); ++i)
        length[i] |= 0x80;
    Bytes out;
    out.reserve(1 + length.size() + payload.size());
    out.push_back(tag);
    append(out, length);
    append(out, payload);
    return out;
}

namespace {

// Channel labels by channel-mask bit 0 ... 17.
constexpr std::uint32_t channelLabels[18] = {1, 2, 3, 4, 33, 34, 7, 8, 9, 5, 6, 12, 13, 14, 15, 16, 17, 18};

Bytes videoEntry(const MatroskaTrack& track)
{
    const bool avc = track.codec == "V_MPEG4/ISO/AVC";
    Bytes p;
    put(p, 0, 6);
    put(p, 1, 2);  // data reference index
    put(p, 0, 16); // version, revision, vendor, temporal and spatial quality
    put(p, static_cast<std::uint64_t>(track.width), 2);
    put(p, static_cast<std::uint64_t>(track.height), 2);
    put(p, 0x00480000, 4); // 72 dpi
    put(p, 0x00480000, 4);
    put(p, 0, 4);
    put(p, 1, 2);  // frame count
    put(p, 0, 32); // compressor name
    put(p, 24, 2); // depth
    put(p, 0xFFFF, 2);
    append(p, atom(avc ? "avcC" : "hvcC", track.configuration));
    const auto dw = static_cast<std::uint64_t>(track.displayWidth);
    const auto dh = static_cast<std::uint64_t>(track.displayHeight);
    // The pixel shape is the display ratio divided by the coded ratio, cross-multiplied to stay in
    // integers and left unreduced. A 720x576 picture shown at 1024x576 gives 589824:414720, or
    // 64:45.
    append(p, atom("pasp", pack(u(dw * static_cast<std::uint64_t>(track.height), 4),
                                u(dh * static_cast<std::uint64_t>(track.width), 4))));
    // Code point 2 means unspecified, so the colour box is left out when it would say nothing.
    // Full range alone is enough to write it.
    const bool defaultColour =
        track.primaries == 2 && track.transfer == 2 && track.matrix == 2 && !track.fullRange;
    if (!defaultColour) {
        Bytes colour;
        putType(colour, "nclx");
        put(colour, track.primaries, 2);
        put(colour, track.transfer, 2);
        put(colour, track.matrix, 2);
        put(colour, track.fullRange ? 0x80 : 0, 1);
        append(p, atom("colr", colour));
    }
    return atom(avc ? "avc1" : "hvc1", p);
}

Bytes pcmEntry(const MatroskaTrack& track)
{
    const auto channels = static_cast<std::uint64_t>(track.channels);
    const auto bits = static_cast<std::uint64_t>(track.bitDepth);
    Bytes p;
    put(p, 0, 6);
    put(p, 1, 2);
    put(p, 2, 2); // version 2
    put(p, 0, 6);
    put(p, 3, 2);
    put(p, 16, 2);
    put(p, 0xFFFE, 2);
    put(p, 0, 2);
    put(p, 0x00010000, 4);
    put(p, 72, 4);
    put(p, std::bit_cast<std::uint64_t>(static_cast<double>(track.sampleRate)), 8);
    put(p, channels, 4);
    put(p, 0x7F000000, 4);
    put(p, bits, 4);
    // A PCM codec that is neither of the two named here takes the last value, 12.
    const std::uint32_t flags = track.codec == "A_PCM/FLOAT/IEEE" ? 9 : track.codec == "A_PCM/INT/BIG" ? 14 : 12;
    put(p, flags, 4);
    put(p, channels * bits / 8, 4);
    put(p, 1, 4); // frames per packet
    if (track.channelMask & 0x3FFFF) {
        Bytes layout;
        put(layout, 0, 4);  // version and flags
        put(layout, 0, 4);  // layout tag: use the descriptions
        put(layout, 0, 4);  // bitmap
        // This count must equal the number of descriptions the loop writes, so both look at the
        // same 18 mask bits. Mask 0x3F gives six.
        put(layout, static_cast<std::uint64_t>(std::popcount(track.channelMask & 0x3FFFF)), 4);
        for (int bit = 0; bit < 18; ++bit)
            if (track.channelMask & (std::uint64_t{1} << bit)) {
                put(layout, channelLabels[bit], 4);
                put(layout, 0, 16);
            }
        append(p, atom("chan", layout));
    }
    return atom("lpcm", p);
}

Bytes aacEntry(const MatroskaTrack& track)
{
    Bytes p;
    put(p, 0, 6);
    put(p, 1, 2);
    put(p, 1, 2); // version 1
    put(p, 0, 6);
    put(p, static_cast<std::uint64_t>(track.channels), 2);
    put(p, 16, 2);
    put(p, 0xFFFE, 2);
    put(p, 0, 2);
    // 16.16 fixed point with the fraction dropped: 48000 becomes 0xBB800000. The cap keeps a rate
    // such as 96000 from overflowing the 16-bit integer part.
    put(p, static_cast<std::uint64_t>(std::min(track.sampleRate, 65535.0)) << 16, 4);
    put(p, 1024, 4);
    put(p, 0, 12);

    const Bytes decoderConfiguration = descriptor(
        4, pack(u(0x40, 1), u(0x15, 1), u(0, 3), u(0, 4), u(0, 4), descriptor(5, track.configuration)));
    const Bytes es = descriptor(3, pack(u(1, 2), u(0, 1), decoderConfiguration, descriptor(6, u(2, 1))));
    Bytes format;
    putType(format, "mp4a");
    const Bytes wave = pack(atom("frma", format), atom("mp4a", u(0, 4)), atom("esds", pack(u(0, 4), es)),
                            u(8, 4), u(0, 4));
    append(p, atom("wave", wave));
    return atom("mp4a", p);
}

} // namespace

// Whatever is neither kind 1 nor an "A_PCM/" codec is written as AAC without a check, so callers
// must pass no other codec.
Bytes sampleDescription(const MatroskaTrack& track)
{
    if (track.kind == 1)
        return videoEntry(track);
    if (track.codec.starts_with("A_PCM/"))
        return pcmEntry(track);
    return aacEntry(track);
}

} // namespace QuickTimeBoxes
