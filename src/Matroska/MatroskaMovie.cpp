#include "Matroska/MatroskaMovie.h"

#include "Matroska/OpeningStages.h"

#include "Platform/Error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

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

// Boxes are written in place into one buffer: a box is opened with a size to be filled in when it is closed,
// so no box's contents are copied into the box around it.
std::size_t openBox(Bytes& out, std::string_view type)
{
    const std::size_t at = out.size();
    put(out, 0, 4);
    putType(out, type);
    return at;
}

void closeBox(Bytes& out, std::size_t at)
{
    const std::uint64_t size = out.size() - at;
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
}

// Room for `count` bytes at the end of `out`, written through the pointer answered.
std::uint8_t* grow(Bytes& out, std::size_t count)
{
    const std::size_t at = out.size();
    out.resize(at + count);
    return out.data() + at;
}

void store(std::uint8_t*& at, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where a track's chunk offsets were written, so the movie's own length can be added to them afterwards.
struct ChunkTable {
    std::size_t at = 0; // the first entry
    std::size_t count = 0;
    int width = 4;
};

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
// the base, so the movie box has one length whatever its base; the reader reads half the bytes per chunk.
// `offsets` gives offset(i) for i below count; the table written is noted in `tables` when there is one.
template <typename Offset>
void writeChunkOffsets(Bytes& out, std::size_t count, const Offset& offset, std::uint64_t base,
                       std::vector<ChunkTable>* tables)
{
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < count; ++i)
        last = std::max(last, offset(i));
    const int width = last + maxPrefix <= maxTicks ? 4 : 8;
    const std::size_t box = openBox(out, width == 4 ? "stco" : "co64");
    put(out, 0, 4);
    put(out, count, 4);
    if (tables)
        tables->push_back({out.size(), count, width});
    std::uint8_t* at = grow(out, static_cast<std::size_t>(width) * count);
    for (std::size_t i = 0; i < count; ++i)
        store(at, base + offset(i), width);
    closeBox(out, box);
}

// The sample tables of a PCM track ("stts", "stsz", "stsc" and the chunk offsets). Each Matroska block is one
// sample whose duration is its frame count, so the reader takes a block as one packet rather than cutting it
// into pieces of at most 1024 frames, and blocks that lie end to end (a decoded region) share one chunk. A long
// film's tables thus stay a few bytes long and its reader's index holds one entry per block.
void writePcmTables(Bytes& out, const MatroskaTrack& track, std::uint64_t base, std::vector<ChunkTable>* tables)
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
    append(out, atom("stts", pack(u(0, 4), runs(frames))));
    append(out, atom("stsz", sizes));
    append(out, atom("stsc", pack(u(0, 4), u(entries, 4), chunks)));
    writeChunkOffsets(out, offsets.size(), [&](std::size_t i) { return offsets[i]; }, base, tables);
}

} // namespace

std::uint32_t ticks(double seconds, double timescale)
{
    const double value = std::round(seconds * timescale);
    if (!(value >= 0 && value <= static_cast<double>(maxTicks)))
        throw outOfRange();
    return static_cast<std::uint32_t>(value);
}

namespace {

// The run list of `values` written at the end of `out`.
void writeRuns(Bytes& out, const std::vector<std::uint32_t>& values)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        count += i == 0 || values[i] != values[i - 1] ? 1 : 0;
    std::uint8_t* at = grow(out, 4 + 8 * count);
    store(at, count, 4);
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i + 1;
        while (j < values.size() && values[j] == values[i])
            ++j;
        store(at, j - i, 4);
        store(at, values[i], 4);
        i = j;
    }
}

} // namespace

Bytes runs(const std::vector<std::uint32_t>& values)
{
    Bytes out;
    writeRuns(out, values);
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

namespace {

// One track box at the end of `out`; the chunk offsets written are noted in `tables` when there is one.
void writeTrack(Bytes& out, const MatroskaTrack& track, std::uint32_t id, std::uint64_t base,
                std::vector<ChunkTable>* tables, const CancelCheck& cancelled = {})
{
    // Each step walks every sample once: a two-hour film's take a few milliseconds each.
    const auto stopIfCancelled = [&] {
        if (cancelled && cancelled())
            throw Error::cancelled();
        OpeningStages::unit(OpeningStage::header);
    };
    stopIfCancelled();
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
    std::uint32_t next = ticks(sum, timescale);
    std::uint64_t shift = 0;
    std::uint64_t compositionEnd = 0;
    for (std::size_t i = 0; i < n; ++i) {
        decode[i] = next; // the ticks of the sum so far, as the sample before found them
        sum += samples[i].duration;
        next = ticks(sum, timescale);
        presentation[i] = ticks(samples[i].time - minTime, timescale);
        if (next <= decode[i])
            throw MatroskaFailure::invalidData(); // two samples on one decode tick
        deltas[i] = next - decode[i];
        if (presentation[i] < decode[i])
            shift = std::max<std::uint64_t>(shift, decode[i] - presentation[i]);
        compositionEnd = std::max<std::uint64_t>(compositionEnd, std::uint64_t{presentation[i]} + deltas[i]);
    }
    stopIfCancelled();
    const std::uint32_t trackDuration = ticks(trackEnd, movieTimescale);
    std::uint64_t mediaDuration = next;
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

    const std::size_t trak = openBox(out, "trak");
    append(out, trackHeader(track, id, trackDuration));
    if (!wholeMedia)
        append(out, editBox(list));
    const std::size_t mdia = openBox(out, "mdia");
    // The media's duration is checked once its tables are written (a fault in them is reported first).
    const std::size_t mdhd = out.size();
    append(out, mediaHeader(static_cast<std::uint32_t>(timescale), 0));
    append(out, handler(track));
    const std::size_t minf = openBox(out, "minf");
    append(out, video ? atom("vmhd", pack(u(0x00000001, 4), u(0, 8))) : atom("smhd", pack(u(0, 4), u(0, 4))));
    append(out, dataInformation());
    const std::size_t stbl = openBox(out, "stbl");
    append(out, atom("stsd", pack(u(0, 4), u(1, 4), sampleDescription(track))));
    if (pcm) {
        writePcmTables(out, track, base, tables);
    } else {
        const std::size_t stts = openBox(out, "stts");
        put(out, 0, 4);
        writeRuns(out, deltas);
        closeBox(out, stts);
        stopIfCancelled();
        const std::size_t stsz = openBox(out, "stsz");
        std::uint8_t* at = grow(out, 12 + 4 * n);
        store(at, 0, 4);
        store(at, 0, 4);
        store(at, n, 4);
        for (const MatroskaSample& sample : samples)
            store(at, sample.size, 4);
        closeBox(out, stsz);
        stopIfCancelled();
        append(out, atom("stsc", pack(u(0, 4), u(1, 4), u(1, 4), u(1, 4), u(1, 4))));
        writeChunkOffsets(out, n, [&](std::size_t i) { return samples[i].offset; }, base, tables);
    }
    if (track.codec == "A_AAC") {
        Bytes roll;
        putType(roll, "roll");
        append(out, atom("sgpd", pack(u(0x01000000, 4), roll, u(2, 4), u(1, 4), u(0xFFFF, 2))));
        append(out, atom("sbgp", pack(u(0, 4), roll, u(1, 4), u(n, 4), u(1, 4))));
    }
    stopIfCancelled();
    if (video) {
        std::vector<std::uint32_t>& offsets = presentation; // each presentation tick becomes its offset
        for (std::size_t i = 0; i < n; ++i)
            offsets[i] = checked(presentation[i] + shift - decode[i]);
        const std::size_t ctts = openBox(out, "ctts");
        put(out, 0, 4);
        writeRuns(out, offsets);
        closeBox(out, ctts);
        stopIfCancelled();
        std::size_t count = 0;
        for (const MatroskaSample& sample : samples)
            count += sample.sync ? 1 : 0;
        const std::size_t stss = openBox(out, "stss");
        std::uint8_t* at = grow(out, 8 + 4 * count);
        store(at, 0, 4);
        store(at, count, 4);
        for (std::size_t i = 0; i < n; ++i)
            if (samples[i].sync)
                store(at, i + 1, 4);
        closeBox(out, stss);
    }
    closeBox(out, stbl);
    std::uint8_t* duration = out.data() + mdhd + 24;
    store(duration, checked(mediaDuration), 4);
    closeBox(out, minf);
    closeBox(out, mdia);
    closeBox(out, trak);
}

// The movie box at the end of `out`.
void writeMovie(Bytes& out, const MatroskaIndex& index, std::uint64_t base, std::vector<ChunkTable>* tables,
                const CancelCheck& cancelled = {})
{
    const std::size_t moov = openBox(out, "moov");
    append(out, movieHeader(ticks(index.duration, movieTimescale), index.tracks.size()));
    for (std::size_t i = 0; i < index.tracks.size(); ++i)
        writeTrack(out, index.tracks[i], static_cast<std::uint32_t>(i + 1), base, tables, cancelled);
    closeBox(out, moov);
}

// The bytes a track's tables take, roughly: enough room that the movie box is written without moving.
std::size_t expectedSize(const MatroskaIndex& index)
{
    std::size_t size = 4096;
    for (const MatroskaTrack& track : index.tracks)
        size += 1024 + track.configuration.size() + 24 * track.samples.size();
    return size;
}

} // namespace

Bytes track(const MatroskaTrack& track, std::uint32_t id, std::uint64_t base)
{
    Bytes out;
    writeTrack(out, track, id, base, nullptr);
    return out;
}

Bytes movie(const MatroskaIndex& index, std::uint64_t base)
{
    Bytes out;
    out.reserve(expectedSize(index));
    writeMovie(out, index, base, nullptr);
    return out;
}

Bytes header(const MatroskaIndex& index, const CancelCheck& cancelled)
{
    // The movie box is written once with its chunk offsets from the payload's start; its length does not
    // depend on them, so the prefix's length is then known and added to each.
    Bytes out;
    out.reserve(expectedSize(index));
    Bytes fileType;
    putType(fileType, "qt  ");
    put(fileType, 0, 4);
    putType(fileType, "qt  ");
    append(out, atom("ftyp", fileType));
    std::vector<ChunkTable> tables;
    writeMovie(out, index, 0, &tables, cancelled);
    if (cancelled && cancelled())
        throw Error::cancelled();
    const std::uint64_t base = out.size() + 16;
    if (base > maxPrefix)
        throw MatroskaFailure::unsupported("an excessively large frame index");
    for (const ChunkTable& table : tables) {
        const auto width = static_cast<std::size_t>(table.width);
        for (std::size_t i = 0; i < table.count; ++i) {
            std::uint8_t* entry = out.data() + table.at + i * width;
            std::uint64_t value = 0;
            for (std::size_t k = 0; k < width; ++k)
                value = (value << 8) | entry[k];
            store(entry, value + base, table.width);
        }
    }
    put(out, 1, 4);
    putType(out, "mdat");
    put(out, index.size + 16, 8);
    return out;
}

} // namespace MatroskaMovie
