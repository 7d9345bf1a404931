/*
 * Reads generated films through FilmReader and checks the pictures, times, audio packets, start
 * timecode and frame rate that come back. A film is described by a spec, built on disk by
 * filmFixture, opened as an asset and handed to a reader. Pictures carry their own frame number,
 * which frameNumberOf reads back, so order and seeking are judged from the image itself as well as
 * from its reported time. The parameterised tests repeat at 23.976, 25 and 29.97 frames a second;
 * the rest build their own films, and the last loads FilmInfo without a reader.
 */
#include "Platform/FilmReader.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace velmora::test;

namespace {

class FilmReaderRates : public ::testing::TestWithParam<AVRational> {
protected:
    // Shared ownership lets one test give the same asset to two readers, as the audio test does.
    std::shared_ptr<FilmMediaAsset> asset = FilmMediaAsset::open(filmFixture(standardFilm(GetParam())));
    // Seconds per frame, the inverse of the rate: 24000/1001 gives 1001/24000, about 0.0417.
    double frameDuration = av_q2d(av_inv_q(GetParam()));
};

} // namespace

TEST_P(FilmReaderRates, ReadsEveryFrameInOrderWithItsTime)
{
    FilmReader reader(asset);
    EXPECT_EQ(reader.info().frameRateRational.num, GetParam().num);
    EXPECT_EQ(reader.info().frameRateRational.den, GetParam().den);
    // Doubles as the frame number expected next, so a skipped or repeated picture stops the test
    // at once.
    int count = 0;
    while (auto frame = reader.nextFrame()) {
        ASSERT_EQ(frame->image.format(), QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(frameNumberOf(frame->image), count);
        // Multiplying from zero keeps rounding errors from adding up over the film.
        EXPECT_NEAR(frame->time, count * frameDuration, 1e-9);
        EXPECT_NEAR(frame->duration, frameDuration, 1e-9);
        ++count;
    }
    // The loop also ends if the reader gives up early, so the total has to be checked separately.
    EXPECT_EQ(count, 96);
}

TEST_P(FilmReaderRates, SeeksToTheFrameShownAtATime)
{
    FilmReader reader(asset);
    // Seeding from the rate repeats the same targets on each run, so a failure can be reproduced.
    std::mt19937 random(GetParam().num);
    for (int i = 0; i < 20; ++i) {
        const int target = std::uniform_int_distribution<int>(0, 95)(random);
        // Half a frame in still shows that frame.
        reader.seek((target + (i % 2 ? 0.5 : 0.0)) * frameDuration);
        // The first frame after a seek is the one containing the time, not the one after it: at 25
        // fps, 3.82 s is 95.5 frames and must give frame 95.
        const auto frame = reader.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frameNumberOf(frame->image), target);
    }
}

TEST_P(FilmReaderRates, GivesThePacketsOfTheChosenAudioTrack)
{
    FilmReader reader(asset, 1);
    EXPECT_EQ(reader.info().audioTracks, (std::vector<std::string>{"Track 1", "Track 2"}));
    ASSERT_TRUE(reader.audioParameters());
    EXPECT_EQ(reader.audioParameters()->sample_rate, 48000);
    const AVRational timeBase = reader.audioTimeBase();
    double covered = 0;
    int packets = 0;
    while (auto packet = reader.nextAudioPacket()) {
        // The reader takes a track index, while packets carry the container's stream index;
        // audioStreams maps one to the other.
        EXPECT_EQ(packet->packet->stream_index, reader.info().audioStreams[1]);
        // End of the latest packet in seconds; its duration is in time base ticks and needs
        // converting. After the loop this is where the audio ends.
        covered = packet->time + packet->packet->duration * av_q2d(timeBase);
        ++packets;
    }
    EXPECT_GT(packets, 0);
    EXPECT_NEAR(covered, reader.info().duration, 0.05);
    // Without a track chosen, the reader offers neither audio parameters nor packets, even though
    // the film has two tracks.
    FilmReader silent(asset);
    EXPECT_FALSE(silent.audioParameters());
    EXPECT_FALSE(silent.nextAudioPacket());
}

INSTANTIATE_TEST_SUITE_P(Rates, FilmReaderRates,
                         ::testing::Values(AVRational{24000, 1001}, AVRational{25, 1}, AVRational{30000, 1001}),
                         [](const auto& info) { return std::to_string(info.param.num) + "_" + std::to_string(info.param.den); });

TEST(FilmReader, ReadsTheStartTimecode)
{
    const struct {
        AVRational rate;
        double frames;
        bool dropFrame;
    } cases[] = {
        {{24000, 1001}, 86400, false},  // 01:00:00:00
        {{25, 1}, 900000, false},       // 10:00:00:00
        {{30000, 1001}, 107890, true},  // 00:59:59;28: an hour of drop-frame counting is 107,892 frames
    };
    for (const auto& item : cases) {
        FilmReader reader(FilmMediaAsset::open(filmFixture(standardFilm(item.rate))));
        const auto start = reader.startTimecode();
        ASSERT_TRUE(start);
        const double duration = av_q2d(av_inv_q(item.rate));
        // The start is in real seconds, not the label's: 86,400 frames at 24000/1001 last 3603.6
        // s, though the label reads one hour.
        EXPECT_NEAR(start->seconds, item.frames * duration, 1e-6);
        EXPECT_NEAR(start->frameRate, av_q2d(item.rate), 1e-9);
        EXPECT_EQ(start->dropFrame, item.dropFrame);
    }
    FilmFixtureSpec plain = standardFilm({25, 1});
    plain.name = "no-timecode";
    plain.timecode.clear();
    EXPECT_FALSE(FilmReader(FilmMediaAsset::open(filmFixture(plain))).startTimecode());
}

TEST(FilmReader, ToneMapsAnHDRFilm)
{
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "hdr";
    spec.hdr = true;
    spec.frames = 12;
    spec.timecode.clear();
    FilmReader reader(FilmMediaAsset::open(filmFixture(spec)));
    EXPECT_TRUE(reader.info().isHDR);
    const auto frame = reader.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.size(), QSize(160, 90));
    // Frame 0 is all black: after tone mapping it is still dark, not a PQ-coded grey.
    EXPECT_LT(qGray(frame->image.pixel(80, 45)), 40);
}

// A film's rate is the rate it was made at: its pictures' own length where they are all one length, and the most
// common length where they differ (a phone's film), never the average over the film; a cut by stream copy keeps
// the film's rate.
TEST(FilmInfo, AFilmsRateIsTheRateItWasMadeAt)
{
    FilmFixtureSpec variableFast = variableRateFilm();
    variableFast.name = "variable-rate-30";
    variableFast.rate = {30000, 1001};
    struct Case {
        const char* what;
        std::filesystem::path film;
        AVRational rate;
    };
    // Kept because it is used twice, as a film in its own right and as the source of the stream
    // copy.
    const auto standard = filmFixture(standardFilm({24000, 1001}));
    for (const Case& c : {Case{"23.976", standard, {24000, 1001}},
                          Case{"25", filmFixture(standardFilm({25, 1})), {25, 1}},
                          Case{"cut by stream copy", streamCopyTrim(standard, 1.3), {24000, 1001}},
                          Case{"variable at 25", filmFixture(variableRateFilm()), {25, 1}},
                          Case{"variable at 29.97", filmFixture(variableFast), {30000, 1001}}}) {
        SCOPED_TRACE(c.what);
        const FilmInfo info = FilmInfo::load(*FilmMediaAsset::open(c.film));
        // Compares the values of the fractions, so an unreduced 50/2 would equal 25/1.
        EXPECT_EQ(av_cmp_q(info.frameRateRational, c.rate), 0)
            << info.frameRateRational.num << "/" << info.frameRateRational.den;
        EXPECT_DOUBLE_EQ(info.frameRate, av_q2d(c.rate));
    }
}
