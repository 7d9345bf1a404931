#include "Matroska/MatroskaMovie.h"
#include "MatroskaTestUtil.h"
#include "QuickTimeBoxReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velmora::test;
using Values = std::vector<std::uint64_t>;

namespace {

constexpr double frame = 1.0 / 24;     // 3,750 movie ticks
constexpr double aacFrame = 1024.0 / 48000;

MatroskaSample sample(std::uint64_t offset, std::uint32_t size, double time, double duration, bool sync = true)
{
    return {offset, size, time, duration, sync};
}

// A 24 fps video track; `times` in frames, in decode order, one sample of 100 bytes each.
MatroskaTrack videoTrack(const std::vector<double>& times, const std::vector<bool>& sync = {})
{
    MatroskaTrack track;
    track.kind = 1;
    track.codec = "V_MPEG4/ISO/AVC";
    track.defaultDuration = frame;
    track.width = track.displayWidth = 64;
    track.height = track.displayHeight = 48;
    for (std::size_t i = 0; i < times.size(); ++i)
        track.samples.push_back(sample(1000 + 100 * i, 100, times[i] * frame, frame, sync.empty() || sync[i]));
    return track;
}

// A 48 kHz AAC track of 1024-sample frames starting at `start` seconds.
MatroskaTrack aacTrack(int count, double start)
{
    MatroskaTrack track;
    track.kind = 2;
    track.codec = "A_AAC";
    track.sampleRate = 48000;
    track.channels = 2;
    for (int i = 0; i < count; ++i)
        track.samples.push_back(sample(5000 + 10 * static_cast<std::uint64_t>(i), 10, start + i * aacFrame, aacFrame));
    return track;
}

MatroskaIndex indexOf(std::vector<MatroskaTrack> tracks, std::uint64_t size = 100000)
{
    MatroskaIndex index;
    index.size = size;
    index.tracks = std::move(tracks);
    index.duration = 1;
    return index;
}

// The movie box of a written header.
std::vector<std::uint8_t> moovOf(const MatroskaIndex& index)
{
    const auto prefix = MatroskaMovie::header(index);
    return child(std::vector<std::uint8_t>(prefix.begin(), prefix.end() - 16), "moov").payload;
}

std::vector<std::uint8_t> stblOf(const std::vector<std::uint8_t>& trak)
{
    return child(child(child(trak, "mdia").payload, "minf").payload, "stbl").payload;
}

// The elst entries as (segment duration, media time) pairs; none when the track has no edit box.
std::vector<std::pair<std::uint64_t, std::uint64_t>> edits(const std::vector<std::uint8_t>& trak)
{
    const auto types = childTypes(trak);
    if (std::find(types.begin(), types.end(), "edts") == types.end())
        return {};
    const auto list = child(child(trak, "edts").payload, "elst").payload;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t i = 0; i < field(list, 4, 4); ++i) {
        EXPECT_EQ(field(list, 16 + 12 * i, 4), 0x00010000u);
        out.emplace_back(field(list, 8 + 12 * i, 4), field(list, 12 + 12 * i, 4));
    }
    return out;
}

// The chunk offsets of a sample table, from its "stco" (32-bit) or "co64" (64-bit) box.
Values chunkOffsetsOf(const std::vector<std::uint8_t>& stbl)
{
    const auto types = childTypes(stbl);
    const bool wide = std::find(types.begin(), types.end(), "co64") != types.end();
    const auto box = child(stbl, wide ? "co64" : "stco").payload;
    return fields(box, 8, field(box, 4, 4), wide ? 8 : 4);
}

// A run list read back as its (count, value) pairs.
Values runList(const std::vector<std::uint8_t>& box)
{
    return fields(box, 8, 2 * field(box, 4, 4));
}

using Edits = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
constexpr std::uint64_t empty = 0xFFFFFFFF;

} // namespace

TEST(MatroskaMovie, ThePrefixIsAMovieWhoseChunkOffsetsPointPastIt)
{
    MatroskaTrack video = videoTrack({0, 1, 2});
    video.name = "Picture";
    const MatroskaIndex index = indexOf({video, aacTrack(3, 0)}, 123456);
    const auto prefix = MatroskaMovie::header(index);

    const auto boxes = readBoxes(std::vector<std::uint8_t>(prefix.begin(), prefix.end() - 16));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[0].payload, (std::vector<std::uint8_t>{'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '}));
    EXPECT_EQ(boxes[1].type, "moov");
    // The media-data box starts with a 64-bit size covering its head and the payload.
    EXPECT_EQ(field(prefix, prefix.size() - 16, 4), 1u);
    EXPECT_EQ(std::string(prefix.end() - 12, prefix.end() - 8), "mdat");
    EXPECT_EQ(field(prefix, prefix.size() - 8, 8), 123456u + 16);

    const auto& moov = boxes[1].payload;
    EXPECT_EQ(childTypes(moov), (std::vector<std::string>{"mvhd", "trak", "trak"}));
    EXPECT_EQ(field(child(moov, "mvhd").payload, 12, 4), 90000u);
    EXPECT_EQ(field(child(moov, "mvhd").payload, 96, 4), 3u); // next track ID
    const std::size_t base = prefix.size();
    for (int t = 0; t < 2; ++t) {
        const auto trak = child(moov, "trak", t).payload;
        // Both tracks show their whole media from its start: no edit list.
        EXPECT_EQ(childTypes(trak), (std::vector<std::string>{"tkhd", "mdia"}));
        EXPECT_EQ(field(child(trak, "tkhd").payload, 12, 4), static_cast<std::uint64_t>(t + 1));
        const auto stbl = stblOf(trak);
        Values expected;
        for (std::size_t i = 0; i < 3; ++i)
            expected.push_back(base + index.tracks[t].samples[i].offset);
        EXPECT_EQ(chunkOffsetsOf(stbl), expected);
        const auto hdlr = child(child(trak, "mdia").payload, "hdlr").payload;
        EXPECT_EQ(std::string(hdlr.begin() + 24, hdlr.end()), t == 0 ? std::string("Picture", 8) : std::string("Audio", 6));
    }
    EXPECT_EQ(childTypes(stblOf(child(moov, "trak", 0).payload)),
              (std::vector<std::string>{"stsd", "stts", "stsz", "stsc", "stco", "ctts", "stss"}));
    EXPECT_EQ(childTypes(stblOf(child(moov, "trak", 1).payload)),
              (std::vector<std::string>{"stsd", "stts", "stsz", "stsc", "stco", "sgpd", "sbgp"}));
    const auto stbl = stblOf(child(moov, "trak", 1).payload);
    EXPECT_EQ(child(stbl, "sgpd").payload,
              (std::vector<std::uint8_t>{1, 0, 0, 0, 'r', 'o', 'l', 'l', 0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF}));
    EXPECT_EQ(fields(child(stbl, "sbgp").payload, 8, 3), (Values{1, 3, 1}));
    EXPECT_EQ(fields(child(stbl, "stsz").payload, 4, 5), (Values{0, 3, 10, 10, 10}));
    // The audio media runs on the sample rate.
    EXPECT_EQ(field(child(child(child(moov, "trak", 1).payload, "mdia").payload, "mdhd").payload, 12, 4), 48000u);
}

// Offsets are written in 32 bits while every chunk would lie in the first 4 GiB with the largest prefix
// (256 MiB); one chunk beyond that makes the track's offsets 64-bit. Either way the prefix has one length.
TEST(MatroskaMovie, ChunkOffsetsAreThirtyTwoBitsWhileTheyFit)
{
    const std::uint64_t lastNarrow = 4294967295ull - 268435456ull;
    for (const std::uint64_t last : {lastNarrow, lastNarrow + 1}) {
        SCOPED_TRACE(last);
        MatroskaTrack video = videoTrack({0, 1});
        video.samples[1].offset = last;
        const MatroskaIndex index = indexOf({video, aacTrack(2, 0)}, last + 100);
        const std::uint64_t base = MatroskaMovie::header(index).size();
        const auto moov = moovOf(index);
        const auto videoTable = stblOf(child(moov, "trak", 0).payload);
        const auto types = childTypes(videoTable);
        EXPECT_EQ(std::count(types.begin(), types.end(), last == lastNarrow ? "stco" : "co64"), 1);
        EXPECT_EQ(chunkOffsetsOf(videoTable), (Values{base + 1000, base + last}));
        EXPECT_EQ(chunkOffsetsOf(stblOf(child(moov, "trak", 1).payload)), (Values{base + 5000, base + 5010}));
    }
}

TEST(MatroskaMovie, VideoEditsPlaceTheFirstFrameAndSkipTheCompositionShift)
{
    struct Case {
        const char* name;
        double start;
        Edits expected;
    };
    // Three frames each; the media edit covers the track from its first shown instant. A track shown whole from
    // its first tick needs no edit.
    const Case cases[] = {
        {"StartsAtZero", 0, {}},
        {"StartsLate", 0.5, {{45000, empty}, {11250, 0}}},
        {"StartsEarly", -0.04, {{11250 - 3600, 3600}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        MatroskaTrack video = videoTrack({0, 1, 2});
        for (MatroskaSample& s : video.samples)
            s.time += item.start;
        EXPECT_EQ(edits(child(moovOf(indexOf({video})), "trak").payload), item.expected);
    }
}

TEST(MatroskaMovie, BFramesGetCompositionOffsetsAfterAShift)
{
    // I P B B in decode order, shown as I B B P.
    const auto trak = child(moovOf(indexOf({videoTrack({0, 3, 1, 2}, {true, false, false, false})})), "trak").payload;
    const auto stbl = stblOf(trak);
    // Decode ticks 0, 3750, 7500, 11250; presentation 0, 11250, 3750, 7500; the B-frames need a shift of 3750.
    EXPECT_EQ(runList(child(stbl, "stts").payload), (Values{4, 3750}));
    EXPECT_EQ(runList(child(stbl, "ctts").payload), (Values{1, 3750, 1, 11250, 2, 0}));
    EXPECT_EQ(fields(child(stbl, "stss").payload, 4, 2), (Values{1, 1}));
    EXPECT_EQ(edits(trak), (Edits{{15000, 3750}}));
    // The media lasts to the last composition end: 11,250 + 3,750 + the shift.
    EXPECT_EQ(field(child(child(trak, "mdia").payload, "mdhd").payload, 16, 4), 18750u);
}

TEST(MatroskaMovie, AudioEditsFollowDelayGapsAndPadding)
{
    struct Case {
        const char* name;
        MatroskaTrack track;
        Edits expected;
    };
    const std::uint64_t frameTicks = 1920; // 1024 samples at 48 kHz in 90 kHz ticks
    MatroskaTrack delayed = aacTrack(4, -aacFrame / 2);
    delayed.endPadding = 0.001;
    MatroskaTrack gap = aacTrack(4, 0);
    gap.samples[2].time += 0.1;
    gap.samples[3].time += 0.1;
    MatroskaTrack jitter = aacTrack(4, 0);
    jitter.samples[2].time += 0.4 / 48000;
    jitter.samples[3].time += 0.4 / 48000;
    const Case cases[] = {
        // The codec delay of half a frame is skipped in sample ticks; the last edit ends before the padding.
        {"CodecDelayAndPadding", delayed, {{4 * frameTicks - frameTicks / 2 - 90, 512}}},
        // A gap of 0.1 s is an empty edit between two media edits.
        {"Gap", gap, {{2 * frameTicks, 0}, {9000, empty}, {2 * frameTicks, 2048}}},
        // Less than half a sample period apart is still one run, one tick longer than the media.
        {"Jitter", jitter, {{4 * frameTicks + 1, 0}}},
        // One run over the whole media from its start needs no edit.
        {"Whole", aacTrack(4, 0), {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(edits(child(moovOf(indexOf({videoTrack({0}), item.track})), "trak", 1).payload), item.expected);
    }
}

// A PCM track's sample is a whole block, lasting its frame count; blocks that lie end to end (a decoded region)
// share one chunk, while the blocks of a Matroska file, with block headers between them, are a chunk each.
TEST(MatroskaMovie, PCMTracksAreOneSamplePerBlockInChunksOfAdjacentBlocks)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frames;
        std::uint64_t gap; // bytes between two blocks
        Values stts;       // run list
        Values stsz;       // default size, count, then the table
        Values stsc;       // entry count, then first chunk, samples per chunk, description
        Values chunks;     // chunk offsets past the prefix
    };
    const Case cases[] = {
        {"DecodedRegion", {1000, 1000, 1000, 1000}, 0, {1, 4, 1000}, {4000, 4}, {1, 1, 4, 1}, {2000}},
        {"DecodedRegionOfTwoBlockSizes", {1000, 1000, 500, 1000}, 0, {3, 2, 1000, 1, 500, 1, 1000},
         {0, 4, 4000, 4000, 2000, 4000}, {1, 1, 4, 1}, {2000}},
        {"MatroskaBlocks", {1000, 1000, 500, 1000}, 12, {3, 2, 1000, 1, 500, 1, 1000},
         {0, 4, 4000, 4000, 2000, 4000}, {1, 1, 1, 1}, {2000, 6012, 10024, 12036}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        MatroskaTrack pcm;
        pcm.kind = 2;
        pcm.codec = "A_PCM/INT/LIT";
        pcm.sampleRate = 48000;
        pcm.channels = 2;
        pcm.bitDepth = 16;
        double time = 0;
        std::uint64_t offset = 2000;
        for (const std::uint32_t frames : item.frames) {
            pcm.samples.push_back(sample(offset, frames * 4, time, frames / 48000.0));
            time += frames / 48000.0;
            offset += frames * 4 + item.gap;
        }
        const MatroskaIndex index = indexOf({videoTrack({0}), pcm});
        const std::uint64_t base = MatroskaMovie::header(index).size();
        const auto stbl = stblOf(child(moovOf(index), "trak", 1).payload);
        EXPECT_EQ(childTypes(stbl), (std::vector<std::string>{"stsd", "stts", "stsz", "stsc", "stco"}));
        EXPECT_EQ(runList(child(stbl, "stts").payload), Values(item.stts.begin() + 1, item.stts.end()));
        EXPECT_EQ(field(child(stbl, "stts").payload, 4, 4), item.stts[0]);
        const auto stsz = child(stbl, "stsz").payload;
        EXPECT_EQ(fields(stsz, 4, (stsz.size() - 4) / 4), item.stsz);
        const auto stsc = child(stbl, "stsc").payload;
        EXPECT_EQ(fields(stsc, 4, (stsc.size() - 4) / 4), item.stsc);
        Values expected;
        for (const std::uint64_t chunk : item.chunks)
            expected.push_back(base + chunk);
        EXPECT_EQ(chunkOffsetsOf(stbl), expected);
    }
}

TEST(MatroskaMovie, RefusesWhatAMovieCannotHold)
{
    MatroskaTrack sameTick = aacTrack(3, 0);
    sameTick.samples[1].duration = 1e-7; // rounds to the decode tick of the next sample
    MatroskaTrack late = videoTrack({0, 1});
    late.samples[1].time = 14 * 3600;
    MatroskaTrack longPCM;
    longPCM.kind = 2;
    longPCM.codec = "A_PCM/INT/LIT";
    longPCM.sampleRate = 48000;
    longPCM.bitDepth = 8;
    longPCM.samples = {sample(0, 0xFFFFFFFF, 0, 1), sample(0, 0xFFFFFFFF, 1, 1)};
    MatroskaTrack padded = aacTrack(2, 0);
    padded.samples[1].time = 1;
    padded.endPadding = 0.03; // the last run would end before it starts
    struct Case {
        const char* name;
        MatroskaTrack track;
        std::string failure;
    };
    const Case cases[] = {
        {"SharedDecodeTick", sameTick, invalidData},
        {"TimeBeyondTheTicks", late, refusal("a track duration outside the supported range")},
        {"LongPCM", longPCM, refusal("an excessively long PCM track")},
        {"EmptyAudioRun", padded, invalidData},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(failureOf([&] { MatroskaMovie::header(indexOf({videoTrack({0}), item.track})); }), item.failure);
    }
}

TEST(MatroskaMovie, TicksRoundHalvesAwayFromZeroWithinThirtyTwoBits)
{
    EXPECT_EQ(MatroskaMovie::ticks(1.5, 1), 2u);
    EXPECT_EQ(MatroskaMovie::ticks(2.5, 1), 3u);
    EXPECT_EQ(MatroskaMovie::ticks(0.04, 90000), 3600u);
    EXPECT_EQ(MatroskaMovie::ticks(4294967295, 1), 4294967295u);
    for (const double seconds : {4294967295.5, -1.0, std::nan("")})
        EXPECT_EQ(failureOf([&] { MatroskaMovie::ticks(seconds, 1); }),
                  refusal("a track duration outside the supported range"));
}
