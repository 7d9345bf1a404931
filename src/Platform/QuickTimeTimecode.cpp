/*
 * Works out a movie's start time from its timecode track by walking nested boxes and reading just
 * the fields needed. readStart goes from moov to the first track with a tmcd handler, takes format
 * and frame duration from the sample description, then reads the first stored frame number. That
 * number times the frame duration, less the time at which the track's first sample is shown, gives
 * the result. BoxReader reads by absolute file offset, so its calls need no fixed order.
 */
#include "Platform/QuickTimeTimecode.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Puts the first character in the top byte: "moov" becomes 0x6D6F6F76. The uint8_t casts keep a
// negative char from spreading its sign bits.
constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
           | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// Shifts in one byte at a time, the first ending up highest: 00 00 02 58 gives 600. More than 8
// bytes would push the first ones out.
std::uint64_t bigEndian(const std::uint8_t* bytes, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

Error failure(const std::string& message) { return Error(Error::Domain::file, Error::FileCode::readCorruptFile, message); }

std::string shortest(double value)
{
    std::ostringstream text;
    text.precision(17);
    text << value;
    // Prefer the shortest text that reads back to the same number.
    for (int digits = 1; digits <= 17; ++digits) {
        // 25 at one digit prints as 2e+01, which reads back as 20, so the loop goes on to two
        // digits and returns 25.
        std::ostringstream candidate;
        candidate.precision(digits);
        candidate << value;
        if (std::stod(candidate.str()) == value)
            return candidate.str();
    }
    return text.str();
}

// A byte range of the movie in which boxes are found.
struct Range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

struct Box {
    std::uint32_t type = 0;
    Range content;
};

class BoxReader {
public:
    explicit BoxReader(FilmByteSource& source) : source_(source) {}

    // A source may deliver fewer bytes than asked, so this repeats until the length is filled; a
    // read of 0 or less before that gives false.
    bool bytes(std::int64_t offset, std::uint8_t* data, std::int64_t length)
    {
        std::int64_t done = 0;
        while (done < length) {
            const std::int64_t count = source_.read(offset + done, data + done, length - done);
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    std::optional<std::uint64_t> number(std::int64_t offset, int width)
    {
        std::array<std::uint8_t, 8> data{};
        if (!bytes(offset, data.data(), width))
            return std::nullopt;
        return bigEndian(data.data(), width);
    }

    // The first child box of the given type inside `range`.
    std::optional<Box> find(Range range, std::uint32_t type)
    {
        std::optional<Box> found;
        each(range, [&](const Box& box) {
            if (box.type != type)
                return true;
            found = box;
            return false;
        });
        return found;
    }

    // Visits the child boxes in `range` until `visit` answers false; a malformed size ends the walk.
    template <typename Visit>
    void each(Range range, Visit visit)
    {
        std::int64_t offset = range.begin;
        // A movie has a handful of boxes per level; a file of tiny boxes must not keep the walk busy.
        for (int visited = 0; offset + 8 <= range.end && visited < 4096; ++visited) {
            std::array<std::uint8_t, 16> header{};
            if (!bytes(offset, header.data(), 8))
                return;
            std::uint64_t size = bigEndian(header.data(), 4);
            const auto type = static_cast<std::uint32_t>(bigEndian(header.data() + 4, 4));
            std::int64_t headerSize = 8;
            // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes;
            // 0 means the box runs to the end of its range.
            if (size == 1) {
                if (offset + 16 > range.end || !bytes(offset + 8, header.data() + 8, 8))
                    return;
                size = bigEndian(header.data() + 8, 8);
                headerSize = 16;
            } else if (size == 0) {
                size = static_cast<std::uint64_t>(range.end - offset);
            }
            // A size below the header's could leave the walk in place for good, and one past the
            // range would reach into foreign data. Comparing with the bytes left avoids adding an
            // unchecked 64-bit size to the offset.
            if (size < static_cast<std::uint64_t>(headerSize) || size > static_cast<std::uint64_t>(range.end - offset))
                return;
            const Box box{type, {offset + headerSize, offset + static_cast<std::int64_t>(size)}};
            if (!visit(box))
                return;
            offset += static_cast<std::int64_t>(size);
        }
    }

    // Each step searches the content of the box found before it, so the types must be given from
    // outermost to innermost; one missing level gives nothing.
    std::optional<Box> path(Range range, std::initializer_list<std::uint32_t> types)
    {
        std::optional<Box> box;
        for (const auto type : types) {
            box = find(range, type);
            if (!box)
                return std::nullopt;
            range = box->content;
        }
        return box;
    }

private:
    FilmByteSource& source_;
};

// Presentation time of the track's first media sample, from its edit list (0 without one).
double firstPresentation(BoxReader& reader, const Box& trak, double movieScale, double mediaScale)
{
    const auto elst = reader.path(trak.content, {fourCC("edts"), fourCC("elst")});
    if (!elst || movieScale <= 0 || mediaScale <= 0)
        return 0;
    const auto version = reader.number(elst->content.begin, 1).value_or(0);
    const auto count = reader.number(elst->content.begin + 4, 4).value_or(0);
    const int width = version == 1 ? 8 : 4;
    double empty = 0;
    std::int64_t offset = elst->content.begin + 8;
    // An entry is a duration, a media time and a 4-byte rate: 12 bytes in version 0, 20 in version
    // 1.
    for (std::uint64_t i = 0; i < count && i < 64 && offset + 2 * width + 4 <= elst->content.end; ++i) {
        const auto duration = reader.number(offset, width).value_or(0);
        auto mediaTime = static_cast<std::int64_t>(reader.number(offset + width, width).value_or(0));
        // A 32-bit -1 was read as 4294967295; the narrowing cast gives back its sign, which marks
        // an empty edit.
        if (width == 4)
            mediaTime = static_cast<std::int32_t>(mediaTime);
        if (mediaTime < 0) {
            empty += static_cast<double>(duration) / movieScale;
        } else {
            // The first real edit settles it: with a movie scale of 600, an empty edit of 300
            // gives 0.5 s, and a media time of 1000 at media scale 25000 takes off 0.04 s, leaving
            // 0.46.
            return empty - static_cast<double>(mediaTime) / mediaScale;
        }
        offset += 2 * width + 4;
    }
    return empty;
}

} // namespace

namespace QuickTimeTimecode {

std::optional<MediaTimeReference> readStart(FilmByteSource& source)
{
    BoxReader reader(source);
    const auto moov = reader.find({0, source.size()}, fourCC("moov"));
    if (!moov)
        return std::nullopt;
    double movieScale = 0;
    if (const auto mvhd = reader.find(moov->content, fourCC("mvhd"))) {
        const auto version = reader.number(mvhd->content.begin, 1).value_or(0);
        // The scale follows 4 bytes of version and flags and two dates, which take 8 bytes each in
        // version 1 and 4 otherwise: hence 20 or 12.
        movieScale = static_cast<double>(reader.number(mvhd->content.begin + (version == 1 ? 20 : 12), 4).value_or(0));
    }

    std::optional<Box> track;
    reader.each(moov->content, [&](const Box& box) {
        if (box.type != fourCC("trak"))
            return true;
        const auto hdlr = reader.path(box.content, {fourCC("mdia"), fourCC("hdlr")});
        if (hdlr && reader.number(hdlr->content.begin + 8, 4) == fourCC("tmcd")) {
            track = box;
            return false;
        }
        return true;
    });
    if (!track)
        return std::nullopt;

    const auto mdia = reader.find(track->content, fourCC("mdia"));
    const auto stbl = reader.path(mdia->content, {fourCC("minf"), fourCC("stbl")});
    if (!stbl)
        throw failure("The embedded timecode track cannot be read.");
    double mediaScale = 0;
    if (const auto mdhd = reader.find(mdia->content, fourCC("mdhd"))) {
        const auto version = reader.number(mdhd->content.begin, 1).value_or(0);
        mediaScale = static_cast<double>(reader.number(mdhd->content.begin + (version == 1 ? 20 : 12), 4).value_or(0));
    }

    // The sample description: format, then after 8 reserved bytes the timecode header.
    const auto stsd = reader.find(stbl->content, fourCC("stsd"));
    // 41 bytes: version and entry count, the entry's size and format, reserved bytes with the data
    // reference, and the timecode fields up to the frames-per-second byte.
    if (!stsd || stsd->content.end - stsd->content.begin < 8 + 8 + 8 + 17)
        throw failure("The embedded timecode sample has no format description.");
    const std::int64_t entry = stsd->content.begin + 8;
    const auto subtype = static_cast<std::uint32_t>(reader.number(entry + 4, 4).value_or(0));
    const auto flags = reader.number(entry + 16 + 4, 4).value_or(0);
    const auto timescale = reader.number(entry + 16 + 8, 4).value_or(0);
    const auto frameDuration = reader.number(entry + 16 + 12, 4).value_or(0);

    // The first sample lies at the start of the first chunk.
    std::optional<std::uint64_t> sampleOffset;
    // Both offset tables start with version and count, so the first offset is at byte 8; stco
    // stores 32 bits, co64 64.
    if (const auto stco = reader.find(stbl->content, fourCC("stco")); stco && reader.number(stco->content.begin + 4, 4).value_or(0) > 0)
        sampleOffset = reader.number(stco->content.begin + 8, 4);
    else if (const auto co64 = reader.find(stbl->content, fourCC("co64")); co64 && reader.number(co64->content.begin + 4, 4).value_or(0) > 0)
        sampleOffset = reader.number(co64->content.begin + 8, 8);
    std::uint64_t sampleSize = 0;
    if (const auto stsz = reader.find(stbl->content, fourCC("stsz"))) {
        sampleSize = reader.number(stsz->content.begin + 4, 4).value_or(0);
        const auto count = reader.number(stsz->content.begin + 8, 4).value_or(0);
        // A non-zero common size applies to each sample; 0 means a table follows, whose first
        // entry is at byte 12. A count of 0 means there is no sample, whatever the size says.
        if (sampleSize == 0 && count > 0)
            sampleSize = reader.number(stsz->content.begin + 12, 4).value_or(0);
        else if (count == 0)
            sampleSize = 0;
    }
    if (!sampleOffset || sampleSize == 0)
        throw failure("The embedded timecode sample has no data.");

    const int width = subtype == fourCC("tmcd") ? 4 : subtype == fourCC("tc64") ? 8 : 0;
    if (width == 0 || sampleSize < static_cast<std::uint64_t>(width))
        throw failure("The embedded timecode sample uses an unsupported format (" + std::to_string(subtype) + ", " +
                      std::to_string(sampleSize) + " bytes).");
    std::array<std::uint8_t, 8> data{};
    if (!reader.bytes(static_cast<std::int64_t>(*sampleOffset), data.data(), width))
        return std::nullopt;
    const std::uint64_t raw = bigEndian(data.data(), width);
    // The 32-bit value is signed: FFFFFFFF becomes -1 and is refused below rather than taken for a
    // huge frame number.
    const std::int64_t frame = width == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(raw))
                                          : static_cast<std::int64_t>(raw);

    const double duration = timescale > 0 ? static_cast<double>(frameDuration) / static_cast<double>(timescale) : 0;
    const double presentation = firstPresentation(reader, *track, movieScale, mediaScale);
    if (!(duration > 0) || !std::isfinite(duration) || !std::isfinite(presentation) || frame < 0)
        throw failure("The embedded timecode address is invalid (" + std::to_string(frame) + ", " + shortest(duration) +
                      ", " + shortest(presentation) + ").");
    // Frame 86400 at 1/24 s is 3600 s; a presentation of 0.5 s makes that 3599.5, the time at
    // movie time zero, with a rate of 24. The lowest flag bit marks drop-frame counting.
    return MediaTimeReference{static_cast<double>(frame) * duration - presentation, 1.0 / duration, (flags & 1) != 0};
}

} // namespace QuickTimeTimecode
