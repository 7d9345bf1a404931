// Track entries, blocks and lacing, and the timing normalisation.
#include "MatroskaTestUtil.h"
#include "Support/MatroskaMedia.h"

#include <cmath>

using namespace velmora::test;
using W = EbmlWriter;
using F = MatroskaFixture;
using Bytes = EbmlWriter::Bytes;

namespace {

// The text `indexOutcome` gives for a film that is accepted. Success is compared as a string like
// any refusal, so both kinds of case fit in one table.
const std::string indexed = "indexed";

// The 24 video blocks of the first cluster belong to track 1, so `entries` must declare a track 1;
// a block for an undeclared number makes the film invalid, as `UnknownTrackBlock` shows. The extra
// `clusters` follow in the order given. Audio clusters may start again at 0 because their track
// has its own timeline, whereas extra video goes to 2000 ms, clear of the 24 frames that fill
// about the first 1001 ms.
Bytes filmWith(std::initializer_list<Bytes> entries, std::vector<Bytes> clusters = {}, const Bytes& info = F::info())
{
    std::vector<Bytes> parts{info, F::tracks(entries), F::cluster(0, F::videoBlocks(24))};
    parts.insert(parts.end(), clusters.begin(), clusters.end());
    return F::film(W::cat(parts));
}

// Puts `videoChildren` beside the 64 x 48 picture size and `extra` one level higher, beside the
// frame duration, so a case must choose the argument that matches the level its element belongs
// to. The duration of 41708333 ns is 1001/24000 s rounded down to a whole nanosecond.
Bytes videoWithChildren(const Bytes& videoChildren, const Bytes& extra = {})
{
    return F::videoEntry(1, W::cat({W::uint(0x23E383, 41708333), extra}),
                         W::cat({W::uint(0xB0, 64), W::uint(0xBA, 48), videoChildren}));
}

// `config` is written as given and is not derived from `rate` or `channels`, which lets a case
// make the two contradict each other. The bit depth is passed as 0.
Bytes aac(std::uint64_t number, double rate, std::uint64_t channels, Bytes config, const Bytes& extra = {})
{
    return F::audioTrack(number, "A_AAC", rate, channels, 0, W::cat({W::element(0x63A2, config), extra}));
}

// Consecutive AAC blocks of 1024 samples at 48 kHz with millisecond timestamps.
Bytes aacCluster(int count, std::uint64_t track = 2)
{
    // Rounding makes the steps uneven: the blocks start at 0, 21, 43 and 64 ms, although each
    // frame really lasts 21.33 ms. The cast to 16 bits limits `count` to 1536, whose last block
    // starts at 32747 ms.
    std::vector<Bytes> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(F::simpleBlock(track, static_cast<std::int16_t>(std::lround(i * 1024 / 48.0)), 0x80,
                                        Bytes(50, 1)));
    return F::cluster(0, blocks);
}

// The defaults give 2 bytes per sample and 8 samples per millisecond, so 16 bytes are 1 ms.
// `pcmBlock` and the byte counts in the cases rely on this, so changing the rate or depth here
// shifts their timing.
Bytes pcmTrack(std::uint64_t number = 2, const std::string& codec = "A_PCM/INT/LIT", std::uint64_t depth = 16,
               const Bytes& extra = {})
{
    return F::audioTrack(number, codec, 8000, 1, depth, extra);
}

// A 16-bit mono 8 kHz PCM block of the given length in milliseconds.
Bytes pcmBlock(std::int16_t at, int milliseconds, std::uint8_t flags = 0x80, std::uint64_t track = 2)
{
    return F::simpleBlock(track, at, flags, Bytes(static_cast<std::size_t>(milliseconds * 16), 0));
}

// One film and the exact outcome expected of it. `name` becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct TrackCase {
    const char* name;
    Bytes film;
    std::string expected;
};

class MatroskaTrackEntryTest : public testing::TestWithParam<TrackCase> {};

// The whole string is compared, so a film refused for another reason than the intended one fails
// the case.
TEST_P(MatroskaTrackEntryTest, Outcome)
{
    EXPECT_EQ(indexOutcome(GetParam().film), GetParam().expected);
}

// Holds no more than number, type and codec. Such a track counts towards the track limit and the
// check for duplicate numbers, but its blocks are skipped.
Bytes subtitle(std::uint64_t number)
{
    return W::element(0xAE, W::cat({W::uint(0xD7, number), W::uint(0x83, 17), W::text(0x86, "S_TEXT/UTF8")}));
}

// The video track takes number 1, so the subtitles are numbered from 2 to stay distinct. The total
// is `subtitles` + 1: 63 reaches the limit of 64 tracks and 64 exceeds it.
Bytes manyTracks(int subtitles)
{
    std::vector<Bytes> entries{F::videoTrack(1)};
    for (int i = 0; i < subtitles; ++i)
        entries.push_back(subtitle(static_cast<std::uint64_t>(i + 2)));
    return F::film(W::cat({F::info(), W::element(0x1654AE6B, W::cat(entries)), F::cluster(0, F::videoBlocks(24))}));
}

// Only the picture size varies, so the outcome depends on it alone. 4096 x 16384, which is
// 67108864 pixels, is still accepted, while one more column or a width of zero is refused.
Bytes videoSized(std::uint64_t width, std::uint64_t height)
{
    return filmWith({F::videoEntry(1, W::uint(0x23E383, 41708333), W::cat({W::uint(0xB0, width), W::uint(0xBA, height)}))});
}

// Writes the entry out in full so that `config` is the only codec data in it. The two cases that
// use it break one condition each: a first byte of 0 instead of 1, and 6 bytes where the accepted
// films have 7.
Bytes avcConfig(Bytes config)
{
    return filmWith({W::element(0xAE, W::cat({W::uint(0xD7, 1), W::uint(0x83, 1), W::text(0x86, "V_MPEG4/ISO/AVC"),
                                             W::element(0x63A2, config), W::uint(0x23E383, 41708333),
                                             W::element(0xE0, W::cat({W::uint(0xB0, 64), W::uint(0xBA, 48)}))}))});
}

// Many cases sit right beside a limit, and a neighbouring case or a later test holds the other
// side. A codec delay of 2000000001 ns is refused as too long, while 2000000000 ns passes that
// check and `BlockTooEarly` fails only because its block starts at -100 ms. Audio that overlaps by
// 3 ms is refused, while `AudioIsMadeContinuousWithinTheTolerance` accepts 1 ms. When a limit
// moves, change both sides together.
std::vector<TrackCase> trackCases()
{
    // One message covers several causes: bad codec data, a frame duration of two seconds and a
    // picture size out of range. These cases therefore can't tell which of the checks refused the
    // film.
    const std::string videoData = refusal("video without valid codec data and a constant frame duration");
    // Codec data that agrees with 48 kHz stereo, so the cases using it get past the AAC check and
    // reach the condition they are about.
    const Bytes stereo48{0x11, 0x90};
    // The sizes in the block cases are chosen by arithmetic. A lace's first byte is the number of
    // frames less one, so `FixedLaceUneven` splits 10 bytes into three. `EbmlLaceNegativeSize`
    // starts at 2 and adds 0 - 63, giving -61. `EbmlLaceNothingLeft` spends all 4 bytes on its
    // first frame. `PaddingNotShorter` discards 100 ms from 1600 bytes, which is exactly 100 ms.
    // `DuplicateVideoTimes` sets a tick of 1000 ns, so its frames are only 10 microseconds apart.
    return {
        {"SixtyFourTracks", manyTracks(63), indexed},
        {"SixtyFifthTrack", manyTracks(64), refusal("more than 64 tracks")},
        {"DuplicateNumber", filmWith({F::videoTrack(1), subtitle(1)}), invalidData},
        {"NumberZero", filmWith({F::videoTrack(1), subtitle(0)}), invalidData},
        {"UnsupportedType", filmWith({F::videoTrack(1), W::element(0xAE, W::cat({W::uint(0xD7, 2), W::uint(0x83, 3)}))}),
         refusal("an unsupported track type")},
        {"Encoded", filmWith({F::videoTrack(1, W::element(0x6D80, {}))}), refusal("compressed or encrypted track headers")},
        {"VP9", filmWith({F::videoTrack(1, {}, 41708333), W::element(0xAE, W::cat({W::uint(0xD7, 2), W::uint(0x83, 1),
                                                                             W::text(0x86, "V_VP9")}))}),
         refusal("video codec V_VP9")},
        {"Opus", filmWith({F::videoTrack(), F::audioTrack(2, "A_OPUS", 48000, 2)}), refusal("audio codec A_OPUS")},
        {"LowerCaseCodec", filmWith({F::videoTrack(), F::audioTrack(2, "a_aac", 48000, 2)}), refusal("audio codec a_aac")},
        {"TwoSecondFrames", filmWith({F::videoTrack(1, {}, 2000000000)}), videoData},
        {"LargestPicture", videoSized(4096, 16384), indexed},
        {"PictureTooLarge", videoSized(4097, 16384), videoData},
        {"WidthZero", videoSized(0, 48), videoData},
        {"AvcFirstByte", avcConfig({0, 1, 2, 3, 4, 5, 6}), videoData},
        {"AvcTooShort", avcConfig({1, 1, 2, 3, 4, 5}), videoData},
        {"DisplayTooWide", filmWith({videoWithChildren(W::uint(0x54B0, 65536))}), invalidData},
        {"Interlaced", filmWith({videoWithChildren(W::uint(0x9A, 1))}), refusal("interlaced video")},
        {"Progressive", filmWith({videoWithChildren(W::uint(0x9A, 2))}), indexed},
        {"Stereoscopic", filmWith({videoWithChildren(W::uint(0x53B8, 1))}), refusal("stereoscopic video")},
        {"Cropped", filmWith({videoWithChildren(W::uint(0x54CC, 2))}), refusal("a cropped video track")},
        {"DisplayUnitInches", filmWith({videoWithChildren(W::uint(0x54B2, 1))}), refusal("non-pixel display dimensions")},
        {"DisplayUnitUnknownWithASize", filmWith({videoWithChildren(W::cat({W::uint(0x54B2, 3), W::uint(0x54B0, 100)}))}),
         refusal("non-pixel display dimensions")},
        {"DisplayUnitUnknownWithoutASize", filmWith({videoWithChildren(W::uint(0x54B2, 3))}), indexed},
        {"DisplayUnit4WithoutASize", filmWith({videoWithChildren(W::uint(0x54B2, 4))}), indexed},
        {"DisplayUnit4WithASize", filmWith({videoWithChildren(W::cat({W::uint(0x54B2, 4), W::uint(0x54BA, 90)}))}),
         refusal("non-pixel display dimensions")},
        {"Projection", filmWith({videoWithChildren(W::element(0x7670, {}))}), refusal("projected or rotated video")},
        {"ColourOutOfRange", filmWith({videoWithChildren(W::element(0x55B0, W::uint(0x55BB, 65536)))}), invalidData},
        {"TrackTimeScale", filmWith({F::videoTrack(1, W::float64(0x23314F, 2.0))}), refusal("a track-specific time scale")},
        {"TrackTimeScaleOne", filmWith({F::videoTrack(1, W::float32(0x23314F, 1.0F))}), indexed},
        {"VideoCodecDelay", filmWith({F::videoTrack(1, W::uint(0x56AA, 1000))}), refusal("this codec delay")},
        {"Resampled", filmWith({F::videoTrack(), F::audioTrack(2, "A_AAC", 24000, 2, 0, {})}), invalidData},
        {"OutputSampling", filmWith({F::videoTrack(), W::element(0xAE, W::cat({W::uint(0xD7, 2), W::uint(0x83, 2),
                                     W::text(0x86, "A_AAC"), W::element(0xE1, W::float64(0x78B5, 48000))}))}),
         refusal("resampled audio")},
        {"RateTooLow", filmWith({F::videoTrack(), pcmTrack(2), F::audioTrack(3, "A_PCM/INT/LIT", 7999, 1, 16)}), invalidData},
        {"FractionalRate", filmWith({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT", 44100.5, 1, 16)}), invalidData},
        {"NoChannels", filmWith({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT", 48000, 0, 16)}), invalidData},
        {"AacConfigSaysOtherRate", filmWith({F::videoTrack(), aac(2, 48000, 2, {0x12, 0x10})}),
         refusal("AAC other than standard AAC-LC")},
        {"AacAbove64k", filmWith({F::videoTrack(), aac(2, 88200, 2, {0x12, 0x10})}), refusal("AAC above 64 kHz")},
        {"AacHighEfficiency", filmWith({F::videoTrack(), aac(2, 48000, 2, {0x29, 0x90})}),
         refusal("AAC other than standard AAC-LC")},
        {"AacSevenOneNeedsEight", filmWith({F::videoTrack(), aac(2, 48000, 7, {0x11, 0xB8})}),
         refusal("AAC other than standard AAC-LC")},
        {"AacSevenOne", filmWith({F::videoTrack(), aac(2, 48000, 8, {0x11, 0xB8})}, {aacCluster(10)}), indexed},
        {"AacConfigTooShort", filmWith({F::videoTrack(), aac(2, 48000, 2, {0x11})}), invalidData},
        {"AacStereo", filmWith({F::videoTrack(), aac(2, 48000, 2, stereo48)}, {aacCluster(10)}), indexed},
        {"FloatPcm24", filmWith({F::videoTrack(), pcmTrack(2, "A_PCM/FLOAT/IEEE", 24)}), refusal("this PCM bit depth")},
        {"IntPcm8", filmWith({F::videoTrack(), pcmTrack(2, "A_PCM/INT/LIT", 8)}), refusal("this PCM bit depth")},
        {"BigPcm32", filmWith({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/BIG", 8000, 1, 32)},
                              {F::cluster(0, {F::simpleBlock(2, 0, 0x80, Bytes(400, 0))})}),
         indexed},
        {"PcmCodecDelay", filmWith({F::videoTrack(), pcmTrack(2, "A_PCM/INT/LIT", 16, W::uint(0x56AA, 500000000))}),
         refusal("this codec delay")},
        {"AacDelayTooLong", filmWith({F::videoTrack(), aac(2, 48000, 2, stereo48, W::uint(0x56AA, 2000000001))}),
         refusal("this codec delay")},
        {"LaceCountZero", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x82, {0, 4, 4, 4, 4})})}),
         refusal("laced video")},
        {"LacedVideo", filmWith({F::videoTrack()}, {F::cluster(2000, {F::simpleBlock(1, 0, 0x84, {1, 1, 2, 3, 4})})}),
         refusal("laced video")},
        {"FixedLaceUneven", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x84, W::cat({{2}, Bytes(10, 0)}))})}),
         invalidData},
        {"XiphLaceOverrun", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x82, {1, 255, 255})})}),
         invalidData},
        {"EbmlLaceUnknownSize", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x86, {1, 0xFF, 0, 0})})}),
         invalidData},
        {"EbmlLaceNegativeSize", filmWith({F::videoTrack(), pcmTrack()},
                                          {F::cluster(0, {F::simpleBlock(2, 0, 0x86, W::cat({{2, 0x82, 0x80}, Bytes(20, 0)}))})}),
         invalidData},
        {"EbmlLaceNothingLeft", filmWith({F::videoTrack(), pcmTrack()},
                                         {F::cluster(0, {F::simpleBlock(2, 0, 0x86, W::cat({{1, 0x84}, Bytes(4, 0)}))})}),
         invalidData},
        {"OddPcmSize", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x80, Bytes(3, 0))})}),
         invalidData},
        {"EmptyFrame", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::simpleBlock(2, 0, 0x80, {})})}), invalidData},
        {"ShortBlockHeader", filmWith({F::videoTrack()}, {F::cluster(0, {W::element(0xA3, {0x81, 0})})}), invalidData},
        {"UnknownTrackBlock", filmWith({F::videoTrack()}, {F::cluster(0, {F::simpleBlock(5, 0, 0x80, {1})})}), invalidData},
        {"SubtitleBlockIgnored", filmWith({F::videoTrack(), subtitle(3)}, {F::cluster(0, {F::simpleBlock(3, 0, 0x80, {1})})}),
         indexed},
        {"Invisible", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {pcmBlock(0, 10, 0x88)})}),
         refusal("invisible frames")},
        {"BlockTooEarly", filmWith({F::videoTrack(), aac(2, 48000, 2, stereo48, W::uint(0x56AA, 2000000000))},
                                   {F::cluster(0, {F::simpleBlock(2, -100, 0x80, {1})})}),
         invalidData},
        {"PaddingNotShorter", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(1600, 0),
                                                                                                 W::uint(0x75A2, 100000000))})}),
         invalidData},
        {"VideoDurationZero", filmWith({F::videoTrack()}, {F::cluster(2000, {F::blockGroup(1, 0, 0, Bytes(10, 0), W::uint(0x9B, 0))})}),
         invalidData},
        {"VideoPadding", filmWith({F::videoTrack()}, {F::cluster(2000, {F::blockGroup(1, 0, 0, Bytes(10, 0), W::uint(0x75A2, 1))})}),
         invalidData},
        {"BlockAfterPadding", filmWith({F::videoTrack(), pcmTrack()},
                                       {F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(1600, 0), W::sint(0x75A2, 10000000)),
                                                       pcmBlock(100, 100)})}),
         refusal("discard padding before the end of an audio track")},
        {"AudioOverlap3ms", filmWith({F::videoTrack(), pcmTrack()}, {F::cluster(0, {pcmBlock(0, 100), pcmBlock(97, 100)})}),
         refusal("overlapping audio timestamps in track 2")},
        {"DuplicateVideoTimes",
         F::film(W::cat({W::element(0x1549A966, W::uint(0x2AD7B1, 1000)), F::tracks({F::videoTrack()}),
                         F::cluster(0, {F::simpleBlock(1, 0, 0x80, {1}), F::simpleBlock(1, 10, 0x80, {1})})})),
         refusal("duplicate video timestamps")},
        {"FirstFrameNotKey", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                                             F::cluster(0, {F::simpleBlock(1, 0, 0, Bytes(10, 0)), F::simpleBlock(1, 42, 0x80, Bytes(10, 0))})})),
         refusal("video without a supported frame rate and initial keyframe")},
    };
}

// `trackCases` runs when the tests are registered, so every film is built before the first test
// starts. The lambda replaces the default numeric suffix, which makes a failure name its case.
INSTANTIATE_TEST_SUITE_P(Tracks, MatroskaTrackEntryTest, testing::ValuesIn(trackCases()),
                         [](const testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

TEST(MatroskaTrackTest, TrackFieldsAreRead)
{
    // Four different values, so that a mix-up between two fields would show in the checks below.
    const Bytes colour = W::element(0x55B0, W::cat({W::uint(0x55B1, 1), W::uint(0x55B9, 2), W::uint(0x55BA, 16),
                                                    W::uint(0x55BB, 9)}));
    // The name is built with an explicit length of 9 to keep its two trailing zero bytes, which
    // the reader must drop. The ten AAC blocks give the audio track samples whose times can reveal
    // the codec delay.
    const MatroskaIndex index = indexBytes(filmWith(
        {videoWithChildren(W::cat({W::uint(0x54B0, 128), colour}), W::cat({W::text(0x536E, std::string("Picture\0\0", 9)), W::uint(0xB9, 0)})),
         aac(2, 48000, 2, {0x11, 0x90}, W::uint(0x56AA, 500000000))},
        {aacCluster(10)}));
    // Tracks are expected in the order of their entries, so position 0 is the video and position 1
    // the audio.
    const MatroskaTrack& video = index.tracks[0];
    EXPECT_EQ(video.name, "Picture");
    EXPECT_FALSE(video.enabled);
    EXPECT_EQ(video.codec, "V_MPEG4/ISO/AVC");
    EXPECT_EQ(video.configuration.size(), 7u);
    EXPECT_EQ(video.displayWidth, 128);
    // Only a display width was written, so the height falls back to the 48 rows of the picture.
    EXPECT_EQ(video.displayHeight, 48);
    EXPECT_EQ(video.matrix, 1u);
    EXPECT_TRUE(video.fullRange);
    EXPECT_EQ(video.transfer, 16u);
    EXPECT_EQ(video.primaries, 9u);
    const MatroskaTrack& audio = index.tracks[1];
    // No enabled flag was written for this track, so this checks the default.
    EXPECT_TRUE(audio.enabled);
    EXPECT_DOUBLE_EQ(audio.codecDelay, 0.5);
    // The codec delay moves every frame 0.5 s earlier; frames are 1024 samples long and continuous.
    ASSERT_EQ(audio.samples.size(), 10u);
    // The stored times are whole milliseconds, yet the expected ones are exact multiples of
    // 1024/48000 s. Block 1, stored at 21 ms, must come out at -0.5 + 0.021333 = -0.478667 s. The
    // times are compared with a small tolerance to allow for rounding in the additions.
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        EXPECT_NEAR(audio.samples[i].time, -0.5 + static_cast<double>(i) * 1024 / 48000, 1e-12);
        EXPECT_DOUBLE_EQ(audio.samples[i].duration, 1024.0 / 48000);
    }
}

TEST(MatroskaTrackTest, ACodecIDPaddedWithZeroBytesIsReadToItsFirstZero)
{
    // Seven bytes starting with 1, which is enough for the codec data check to pass; with less,
    // the film would be refused before the codec name could be examined.
    const Bytes avcC{1, 0x64, 0, 0x0A, 0xFF, 0xE1, 0};
    // The explicit length of 16 keeps the zero byte after the 15 characters. Without it the string
    // would end at the zero and the test would have no padding to read.
    const Bytes padded = W::element(0xAE, W::cat({W::uint(0xD7, 1), W::uint(0x83, 1),
                                                  W::text(0x86, std::string("V_MPEG4/ISO/AVC\0", 16)),
                                                  W::element(0x63A2, avcC), W::uint(0x23E383, 41708333),
                                                  W::element(0xE0, W::cat({W::uint(0xB0, 64), W::uint(0xBA, 48)}))}));
    const MatroskaIndex index = indexBytes(F::film(W::cat({F::info(), F::tracks({padded}), F::cluster(0, F::videoBlocks(24))})));
    ASSERT_EQ(index.tracks.size(), 1u);
    EXPECT_EQ(index.tracks[0].codec, "V_MPEG4/ISO/AVC");
    // The blocks must still be collected for the track, so the trimmed name has to be the one used
    // to recognise the codec.
    EXPECT_EQ(index.tracks[0].samples.size(), 24u);
}

TEST(MatroskaTrackTest, VideoSnapsToTheExactNtscGrid)
{
    const MatroskaIndex index = indexBytes(filmWith({F::videoTrack()}));
    const MatroskaTrack& video = index.tracks[0];
    // Written as the reciprocal of the rate because the checks below demand bit-for-bit equality.
    // Another form, such as 1001 / 24000.0, might differ in the last bit.
    const double unit = 1 / (24000.0 / 1001);
    EXPECT_EQ(video.defaultDuration, unit);
    ASSERT_EQ(video.samples.size(), 24u);
    // Each time must equal its index times the unit. Adding up durations instead would gather
    // rounding errors and fail the exact comparison.
    for (std::size_t j = 0; j < 24; ++j) {
        EXPECT_EQ(video.samples[j].time, static_cast<double>(j) * unit);
        EXPECT_EQ(video.samples[j].duration, unit);
        EXPECT_EQ(video.samples[j].size, 100u);
    }
}

TEST(MatroskaTrackTest, OneFramePerSecondIsTheSlowestRate)
{
    // Whole seconds as times, matching the declared 1000000000 ns. The table's `TwoSecondFrames`
    // covers a duration that is too long.
    std::vector<Bytes> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(F::simpleBlock(1, static_cast<std::int16_t>(i * 1000), 0x80, Bytes(10, 0)));
    const MatroskaIndex index =
        indexBytes(F::film(W::cat({F::info(), F::tracks({F::videoTrack(1, {}, 1000000000)}), F::cluster(0, blocks)})));
    EXPECT_EQ(index.tracks[0].defaultDuration, 1.0);
    // The last frame starts at 2 s and counts with its full second, so the film lasts 3 s and not
    // 2.
    EXPECT_EQ(index.duration, 3.0);
}

TEST(MatroskaTrackTest, ReorderedFramesAreNormalisedInTimeOrder)
{
    // Display order 0 3 1 2 4 in file order, as B-frames are stored.
    const std::vector<int> order{0, 3, 1, 2, 4};
    // The times in file order are 0, 125, 42, 83 and 167 ms. Each block also has its own size,
    // from 10 to 14 bytes, which identifies it after indexing.
    std::vector<Bytes> blocks;
    for (std::size_t i = 0; i < order.size(); ++i)
        blocks.push_back(F::simpleBlock(1, static_cast<std::int16_t>(std::lround(order[i] * 1001.0 / 24)),
                                        i == 0 ? 0x80 : 0, Bytes(10 + i, 0)));
    const MatroskaIndex index = indexBytes(F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), F::cluster(0, blocks)})));
    const auto& samples = index.tracks[0].samples;
    const double unit = 1 / (24000.0 / 1001);
    // Samples stay in file order while their times follow display order. The second sample has
    // size 11 and time 3 * `unit`. Sorting the list by time would break the size check, and
    // numbering the times by file position would break the time check.
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(samples[i].size, 10 + i);
        EXPECT_EQ(samples[i].time, order[i] * unit);
    }
    // Only the first block carries the 0x80 flag, so this shows that `sync` comes from the block
    // and is not assumed.
    EXPECT_TRUE(samples[0].sync);
    EXPECT_FALSE(samples[1].sync);
}

TEST(MatroskaTrackTest, OffGridVideoTakesDurationsFromItsNeighbours)
{
    // With a declared 40 ms per frame, 100 ms falls between the grid positions 80 and 120, so the
    // track can't be snapped and its stored times must be kept.
    std::vector<Bytes> blocks;
    for (const int ms : {0, 40, 100, 140})
        blocks.push_back(F::simpleBlock(1, static_cast<std::int16_t>(ms), 0x80, Bytes(10, 0)));
    const MatroskaIndex index =
        indexBytes(F::film(W::cat({F::info(), F::tracks({F::videoTrack(1, {}, 40000000)}), F::cluster(0, blocks)})));
    // A duration is the distance to the next start: 40 - 0, 100 - 40 and 140 - 100. The last frame
    // has no successor and is expected to last 40 ms.
    const auto& samples = index.tracks[0].samples;
    EXPECT_DOUBLE_EQ(samples[0].duration, 0.04);
    EXPECT_DOUBLE_EQ(samples[1].duration, 0.06);
    EXPECT_DOUBLE_EQ(samples[2].duration, 0.04);
    EXPECT_DOUBLE_EQ(samples[3].duration, 0.04);
    EXPECT_DOUBLE_EQ(samples[2].time, 0.1);
    // The declared rate is still reported as exactly 25 frames per second, even though the samples
    // don't follow it.
    EXPECT_EQ(index.tracks[0].defaultDuration, 1 / 25.0);
}

TEST(MatroskaTrackTest, AudioIsMadeContinuousWithinTheTolerance)
{
    // The second block starts 1 ms before the first one ends and is moved to 100 ms. It then ends
    // at 200 ms, so the third, at 310 ms, leaves a gap of 110 ms, which is no rounding error and
    // must not be closed.
    const MatroskaIndex snapped = indexBytes(filmWith({F::videoTrack(), pcmTrack()},
                                                      {F::cluster(0, {pcmBlock(0, 100), pcmBlock(99, 100), pcmBlock(310, 100)})}));
    const auto& samples = snapped.tracks[1].samples;
    EXPECT_DOUBLE_EQ(samples[1].time, 0.1);
    EXPECT_DOUBLE_EQ(samples[2].time, 0.31); // a gap stays
    EXPECT_DOUBLE_EQ(samples[2].duration, 0.1);
}

TEST(MatroskaTrackTest, LacesSplitBlocksIntoFrames)
{
    // Xiph: 255 + 255 + 10 = 520 bytes, then 300, then what remains (200).
    const Bytes xiph = W::cat({{2, 255, 255, 10, 255, 45}, Bytes(1020, 0)});
    // EBML: 400, then 400 - 100 = 300, then what remains (320).
    const Bytes ebml = W::cat({{2, 0x41, 0x90, 0x5F, 0x9B}, Bytes(1020, 0)});
    // Fixed: three frames of 340.
    const Bytes fixed = W::cat({{2}, Bytes(1020, 0)});
    // Each block carries 1020 bytes, or 510 samples, and lasts 63.75 ms. Starting them 64 ms apart
    // leaves gaps of 0.25 ms and no overlap. The flags 0x82, 0x86 and 0x84 select Xiph, EBML and
    // fixed lacing in turn.
    const MatroskaIndex index = indexBytes(filmWith(
        {F::videoTrack(), pcmTrack()},
        {F::cluster(0, {F::simpleBlock(2, 0, 0x82, xiph), F::simpleBlock(2, 64, 0x86, ebml), F::simpleBlock(2, 128, 0x84, fixed)})}));
    const auto& samples = index.tracks[1].samples;
    ASSERT_EQ(samples.size(), 9u);
    // The sizes in each group of three add up to 1020, so no byte of a block is lost or counted
    // twice.
    const std::vector<std::uint32_t> sizes{520, 300, 200, 400, 300, 320, 340, 340, 340};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(samples[i].size, sizes[i]) << i;
    // Frames of one block follow each other in the file and on the timeline.
    EXPECT_EQ(samples[1].offset, samples[0].offset + 520);
    EXPECT_EQ(samples[2].offset, samples[1].offset + 300);
    // The 520 bytes before this frame are 260 samples, so it starts at 32.5 ms. A laced frame has
    // no timestamp of its own and takes its time from the frames ahead of it.
    EXPECT_DOUBLE_EQ(samples[1].time, 520 / 2 / 8000.0);
    EXPECT_EQ(samples[4].offset, samples[3].offset + 400);
}

TEST(MatroskaTrackTest, TwoMillionFramesAreTheLimit)
{
    // Fixed-laced blocks of 256 one-sample frames, 32 ms each, in clusters of 30 s.
    const Bytes laced = F::simpleBlock(2, 0, 0x84, W::cat({{255}, Bytes(512, 0)}));
    std::vector<Bytes> clusters;
    // 2000000 / 256 is 7812 after integer division, and one more block makes 7813 * 256 = 2000128
    // audio frames, just over the limit.
    const int blocks = 2000000 / 256 + 1;
    // A block's time within its cluster is a signed 16-bit number. With 900 blocks the last one
    // starts at 899 * 32 = 28768 ms, below the maximum of 32767, so a larger group could overflow.
    for (int start = 0; start < blocks; start += 900) {
        std::vector<Bytes> group;
        for (int i = 0; i < 900 && start + i < blocks; ++i) {
            // Copies the finished block and patches its time rather than encoding 7813 blocks.
            // Bytes 4 and 5 are the big-endian time, after one byte of element ID, two of size and
            // one of track number. A payload small enough for a one-byte size would move them.
            Bytes block = laced;
            const auto at = static_cast<std::uint16_t>(i * 32);
            block[4] = static_cast<std::uint8_t>(at >> 8);
            block[5] = static_cast<std::uint8_t>(at);
            group.push_back(std::move(block));
        }
        clusters.push_back(F::cluster(static_cast<std::uint64_t>(start) * 32, group));
    }
    EXPECT_EQ(indexOutcome(filmWith({F::videoTrack(), pcmTrack()}, clusters)),
              refusal("an index larger than two million frames"));
}

TEST(MatroskaTrackTest, FirstCompressedFrameMustAgreeWithTheTrackEntry)
{
    // Real encoder output, because the reader has to look into the frames here. Each packet lasts
    // 32 ms, which the spacing below and the expected durations both use.
    const auto packets = encodeAudioPackets("ac3", 48000, 2, 4);
    std::vector<Bytes> blocks;
    for (std::size_t i = 0; i < packets.size(); ++i)
        blocks.push_back(F::simpleBlock(2, static_cast<std::int16_t>(i * 32), 0x80, packets[i]));
    // Captures `blocks` by reference, so the last check sees the block that is appended after the
    // lambda was made.
    const auto withEntry = [&](double rate, std::uint64_t channels) {
        return filmWith({F::videoTrack(), F::audioTrack(2, "A_AC3", rate, channels)}, {F::cluster(0, blocks)});
    };
    const std::string disagrees = refusal("audio whose decoded format disagrees with its metadata");
    // The packets are 48 kHz stereo. The two refused entries differ from them in one property
    // each, so rate and channel count are shown to be checked separately.
    EXPECT_EQ(indexOutcome(withEntry(44100, 2)), disagrees);
    EXPECT_EQ(indexOutcome(withEntry(48000, 6)), disagrees);
    const MatroskaIndex index = indexBytes(withEntry(48000, 2));
    const MatroskaTrack& audio = index.tracks[1];
    // The entry states only a number of channels, so the mask has to be worked out; the two lowest
    // bits stand for left and right.
    EXPECT_EQ(audio.channelMask, 3u);
    ASSERT_EQ(audio.samples.size(), 4u);
    EXPECT_DOUBLE_EQ(audio.samples[3].time, 0.096);
    EXPECT_DOUBLE_EQ(audio.samples[3].duration, 0.032);
    // A frame that cannot be measured is invalid data.
    blocks.push_back(F::simpleBlock(2, 128, 0x80, Bytes(100, 0x55)));
    // The appended block follows at 4 * 32 = 128 ms and the entry is the one accepted above, so
    // only its contents can cause the failure.
    EXPECT_EQ(indexOutcome(withEntry(48000, 2)), invalidData);
}

} // namespace
