#include "Matroska/MatroskaMovie.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace QuickTimeBoxes;

namespace MatroskaMovie {
namespace {

constexpr std::uint64_t maxTicks = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t emptyEdit = 0xFFFFFFFF;
constexpr std::uint32_t unitRate = 0x00010000;

MatroskaFailure outOfRange()
{
    return MatroskaFailure::unsupported("a track duration outside the supported range");
}

std::uint32_t checked(std::uint64_t value)
{
    if (value > maxTicks)
        throw outOfRange();
    return static_cast<std::uint32_t>(value);
}

void putMatrix(Bytes& out)
{
    for (const std::uint32_t value : matrix)
        put(out, value, 4);
}

struct Edit {
    std::uint32_t duration;
    std::uint32_t mediaTime;
};

Bytes editBox(const std::vector<Edit>& edits)
{
    Bytes list;
    list.reserve(8 + 12 * edits.size());
    put(list, 0, 4);
    put(list, edits.size(), 4);
    for (const Edit& edit : edits) {
        put(list, edit.duration, 4);
        put(list, edit.mediaTime, 4);
        put(list, unitRate, 4);
    }
    return atom("edts", atom("elst", list));
}

Bytes movieHeader(std::uint32_t duration, std::size_t trackCount)
{
    Bytes p;
    put(p, 0, 4);
    put(p, 0, 8); // creation and modification time
    put(p, movieTimescale, 4);
    put(p, duration, 4);
    put(p, 0x00010000, 4); // preferred rate
    put(p, 0x0100, 2);     // preferred volume
    put(p, 0, 10);
    putMatrix(p);
    put(p, 0, 24);
    put(p, trackCount + 1, 4);
    return atom("mvhd", p);
}

Bytes trackHeader(const MatroskaTrack& track, std::uint32_t id, std::uint32_t duration)
{
    const bool video = track.kind == 1;
    Bytes p;
    put(p, 0x00000007, 4);
    put(p, 0, 8);
    put(p, id, 4);
    put(p, 0, 4);
    put(p, duration, 4);
    put(p, 0, 12);
    put(p, video ? 0 : 0x0100, 2);
    put(p, 0, 2);
    putMatrix(p);
    put(p, video ? static_cast<std::uint64_t>(track.displayWidth) << 16 : 0, 4);
    put(p, video ? static_cast<std::uint64_t>(track.displayHeight) << 16 : 0, 4);
    return atom("tkhd", p);
}

Bytes mediaHeader(std::uint32_t timescale, std::uint32_t duration)
{
    Bytes p;
    put(p, 0, 4);
    put(p, 0, 8);
    put(p, timescale, 4);
    put(p, duration, 4);
    put(p, 0x55C4, 2); // "und"
    put(p, 0, 2);
    return atom("mdhd", p);
}

Bytes handler(const MatroskaTrack& track)
{
    const bool video = track.kind == 1;
    Bytes p;
    put(p, 0, 4);
    put(p, 0, 4);
    putType(p, video ? "vide" : "soun");
    put(p, 0, 12);
    const std::string& name = track.name.empty() ? std::string(video ? "Film" : "Audio") : track.name;
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    return atom("hdlr", p);
}

Bytes dataInformation()
{
    return atom("dinf", atom("dref", pack(u(0, 4), u(1, 4), atom("url ", u(1, 4)))));
}

// The chunk offsets of a track: "stco" with 32-bit offsets when every chunk would lie within the first 4 GiB
// of the resource whatever the prefix length (at most 256 MiB), else "co64". The choice does not depend on
// the base, so both writings of the movie box have one length; the reader reads half the bytes per chunk.
Bytes chunkOffsets(const std::vector<std::uint64_t>& offsets, std::uint64_t base)
{
    const std::uint64_t last = offsets.empty() ? 0 : *std::max_element(offsets.begin(), offsets.end());
    const int width = last + maxPrefix <= maxTicks ? 4 : 8;
    Bytes p;
    p.reserve(8 + static_cast<std::size_t>(width) * offsets.size());
    put(p, 0, 4);
    put(p, offsets.size(), 4);
    for (const std::uint64_t offset : offsets)
        put(p, base + offset, width);
    return atom(width == 4 ? "stco" : "co64", p);
}

// The sample tables of a PCM track ("stts", "stsz", "stsc" and the chunk offsets). Each Matroska block is one
// sample whose duration is its frame count, so the reader takes a block as one packet rather than cutting it
// into pieces of at most 1024 frames, and blocks that lie end to end (a decoded region) share one chunk. A long
// film's tables thus stay a few bytes long and its reader's index holds one entry per block.
Bytes pcmTables(const MatroskaTrack& track, std::uint64_t base)
{
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(track.channels * track.bitDepth / 8);
    if (frameBytes == 0)
        throw MatroskaFailure::invalidData();
    const auto& samples = track.samples;
    const std::size_t n = samples.size();
    std::vector<std::uint32_t> frames(n);
    std::uint64_t totalFrames = 0;
    bool equalSizes = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t count = samples[i].size / frameBytes;
        totalFrames += count;
        frames[i] = static_cast<std::uint32_t>(count);
        equalSizes = equalSizes && frames[i] == frames[0];
    }
    if (totalFrames > maxTicks)
        throw MatroskaFailure::unsupported("an excessively long PCM track");

    Bytes sizes;
    put(sizes, 0, 4);
    put(sizes, equalSizes ? frames[0] * frameBytes : 0, 4);
    put(sizes, n, 4);
    if (!equalSizes) {
        sizes.reserve(12 + 4 * n);
        for (const std::uint32_t count : frames)
            put(sizes, count * frameBytes, 4);
    }

    // A chunk is a run of samples each starting where the one before ends; an entry of "stsc" starts wherever
    // the number of samples per chunk changes.
    std::vector<std::uint64_t> offsets;
    Bytes chunks;
    std::uint64_t entries = 0;
    std::uint64_t lastPerChunk = 0;
    for (std::size_t first = 0; first < n;) {
        std::size_t end = first + 1;
        while (end < n && samples[end].offset == samples[end - 1].offset + frames[end - 1] * frameBytes)
            ++end;
        offsets.push_back(samples[first].offset);
        if (entries == 0 || end - first != lastPerChunk) {
            put(chunks, offsets.size(), 4);
            put(chunks, end - first, 4);
            put(chunks, 1, 4);
            ++entries;
            lastPerChunk = end - first;
        }
        first = end;
    }
    return pack(atom("stts", pack(u(0, 4), runs(frames))), atom("stsz", sizes),
                atom("stsc", pack(u(0, 4), u(entries, 4), chunks)), chunkOffsets(offsets, base));
}

} // namespace

std::uint32_t ticks(double seconds, double timescale)
{
    const double value = std::round(seconds * timescale);
    if (!(value >= 0 && value <= static_cast<double>(maxTicks)))
        throw outOfRange();
    return static_cast<std::uint32_t>(value);
}

Bytes runs(const std::vector<std::uint32_t>& values)
{
    Bytes body;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i + 1;
        while (j < values.size() && values[j] == values[i])
            ++j;
        put(body, j - i, 4);
        put(body, values[i], 4);
        ++count;
        i = j;
    }
    Bytes out;
    out.reserve(4 + body.size());
    put(out, count, 4);
    append(out, body);
    return out;
}

namespace {

std::vector<Edit> audioEditList(const MatroskaTrack& track, const std::vector<std::uint32_t>& decodeTimes)
{
    const auto& samples = track.samples;
    const double gap = 0.5 / track.sampleRate;
    std::vector<Edit> edits;
    std::uint64_t previousEnd = 0;
    std::size_t first = 0;
    while (first < samples.size()) {
        std::size_t last = first;
        while (last + 1 < samples.size()
               && !(samples[last + 1].time - (samples[last].time + samples[last].duration) > gap))
            ++last;
        const bool final = last + 1 == samples.size();
        const double start = samples[first].time;
        const double end = samples[last].time + samples[last].duration - (final ? track.endPadding : 0);
        if (end > 0) {
            const std::uint64_t t = ticks(std::max(start, 0.0), movieTimescale);
            const std::uint64_t e = ticks(end, movieTimescale);
            if (t < previousEnd || t >= e)
                throw MatroskaFailure::invalidData();
            if (previousEnd < t)
                edits.push_back({static_cast<std::uint32_t>(t - previousEnd), emptyEdit});
            const std::uint64_t mediaTime =
                std::uint64_t{decodeTimes[first]} + ticks(std::max(-start, 0.0), track.sampleRate);
            edits.push_back({static_cast<std::uint32_t>(e - t), checked(mediaTime)});
            previousEnd = e;
        }
        first = last + 1;
    }
    return edits;
}

} // namespace

Bytes audioEdits(const MatroskaTrack& track, const std::vector<std::uint32_t>& decodeTimes)
{
    return editBox(audioEditList(track, decodeTimes));
}

Bytes track(const MatroskaTrack& track, std::uint32_t id, std::uint64_t base)
{
    const bool video = track.kind == 1;
    const bool pcm = !video && track.codec.starts_with("A_PCM/");
    const double timescale = video ? movieTimescale : track.sampleRate;
    const auto& samples = track.samples;
    if (samples.empty())
        throw MatroskaFailure::invalidData();

    double minTime = samples.front().time;
    double maxEnd = samples.front().time + samples.front().duration;
    for (const MatroskaSample& sample : samples) {
        minTime = std::min(minTime, sample.time);
        maxEnd = std::max(maxEnd, sample.time + sample.duration);
    }
    const double trackEnd = maxEnd - track.endPadding;

    const std::size_t n = samples.size();
    std::vector<std::uint32_t> decode(n);
    std::vector<std::uint32_t> presentation(n);
    std::vector<std::uint32_t> deltas(n);
    double sum = 0;
    std::uint64_t shift = 0;
    std::uint64_t compositionEnd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        decode[i] = ticks(sum, timescale);
        sum += samples[i].duration;
        const std::uint32_t next = ticks(sum, timescale);
        presentation[i] = ticks(samples[i].time - minTime, timescale);
        if (next <= decode[i])
            throw MatroskaFailure::invalidData(); // two samples on one decode tick
        deltas[i] = next - decode[i];
        if (presentation[i] < decode[i])
            shift = std::max<std::uint64_t>(shift, decode[i] - presentation[i]);
        compositionEnd = std::max<std::uint64_t>(compositionEnd, std::uint64_t{presentation[i]} + deltas[i]);
    }
    const std::uint32_t trackDuration = ticks(trackEnd, movieTimescale);
    std::uint64_t mediaDuration = ticks(sum, timescale);
    if (video)
        mediaDuration = std::max(mediaDuration, compositionEnd + shift);

    std::vector<Edit> list;
    if (video) {
        const std::uint32_t start = ticks(std::max(minTime, 0.0), movieTimescale);
        const std::uint32_t skip = ticks(std::max(-minTime, 0.0), movieTimescale);
        if (start > 0)
            list.push_back({start, emptyEdit});
        list.push_back({ticks(trackEnd - std::max(minTime, 0.0), movieTimescale), checked(skip + shift)});
    } else {
        list = audioEditList(track, decode);
    }
    // One edit that shows the whole media from its first tick to its last changes nothing, yet FFmpeg's reader
    // rebuilds the track's whole sample index for any edit list; such a track has none.
    const bool wholeMedia =
        list.size() == 1 && list[0].mediaTime == 0
        && list[0].duration == ticks(static_cast<double>(mediaDuration) / timescale, movieTimescale);
    const Bytes edits = wholeMedia ? Bytes{} : editBox(list);

    Bytes tables = atom("stsd", pack(u(0, 4), u(1, 4), sampleDescription(track)));
    if (pcm) {
        append(tables, pcmTables(track, base));
    } else {
        append(tables, atom("stts", pack(u(0, 4), runs(deltas))));
        Bytes sizes;
        sizes.reserve(12 + 4 * n);
        put(sizes, 0, 4);
        put(sizes, 0, 4);
        put(sizes, n, 4);
        for (const MatroskaSample& sample : samples)
            put(sizes, sample.size, 4);
        append(tables, atom("stsz", sizes));
        append(tables, atom("stsc", pack(u(0, 4), u(1, 4), u(1, 4), u(1, 4), u(1, 4))));
        std::vector<std::uint64_t> offsets(n);
        for (std::size_t i = 0; i < n; ++i)
            offsets[i] = samples[i].offset;
        append(tables, chunkOffsets(offsets, base));
    }
    if (track.codec == "A_AAC") {
        Bytes roll;
        putType(roll, "roll");
        append(tables, atom("sgpd", pack(u(0x01000000, 4), roll, u(2, 4), u(1, 4), u(0xFFFF, 2))));
        append(tables, atom("sbgp", pack(u(0, 4), roll, u(1, 4), u(n, 4), u(1, 4))));
    }
    if (video) {
        std::vector<std::uint32_t> offsets(n);
        for (std::size_t i = 0; i < n; ++i)
            offsets[i] = checked(presentation[i] + shift - decode[i]);
        append(tables, atom("ctts", pack(u(0, 4), runs(offsets))));
        Bytes sync;
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (samples[i].sync) {
                put(sync, i + 1, 4);
                ++count;
            }
        append(tables, atom("stss", pack(u(0, 4), u(count, 4), sync)));
    }

    const Bytes mediaInformationHeader =
        video ? atom("vmhd", pack(u(0x00000001, 4), u(0, 8))) : atom("smhd", pack(u(0, 4), u(0, 4)));
    const Bytes information = atom("minf", pack(mediaInformationHeader, dataInformation(), atom("stbl", tables)));
    const Bytes media = atom("mdia", pack(mediaHeader(static_cast<std::uint32_t>(timescale), checked(mediaDuration)),
                                          handler(track), information));
    return atom("trak", pack(trackHeader(track, id, trackDuration), edits, media));
}

Bytes movie(const MatroskaIndex& index, std::uint64_t base)
{
    Bytes p = movieHeader(ticks(index.duration, movieTimescale), index.tracks.size());
    for (std::size_t i = 0; i < index.tracks.size(); ++i)
        append(p, track(index.tracks[i], static_cast<std::uint32_t>(i + 1), base));
    return atom("moov", p);
}

Bytes header(const MatroskaIndex& index)
{
    Bytes fileType;
    putType(fileType, "qt  ");
    put(fileType, 0, 4);
    putType(fileType, "qt  ");
    Bytes out = atom("ftyp", fileType);
    const std::size_t measured = movie(index, 0).size();
    const std::uint64_t base = out.size() + measured + 16;
    const Bytes moov = movie(index, base);
    if (moov.size() != measured || base > maxPrefix)
        throw MatroskaFailure::unsupported("an excessively large frame index");
    out.reserve(base);
    append(out, moov);
    put(out, 1, 4);
    putType(out, "mdat");
    put(out, index.size + 16, 8);
    return out;
}

} // namespace MatroskaMovie
