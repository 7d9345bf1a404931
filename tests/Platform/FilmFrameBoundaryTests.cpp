#include "Platform/FilmPlayer.h"
#include "Platform/FilmView.h"
#include "Platform/FrameGrid.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MainLoopWait.h"
#include "Support/PlayerWaiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <string>
#include <vector>

using namespace velmora::test;

namespace {

// Times around the starts of three frames in a row, in order: the frame each lies in by the timeline's count.
struct Moment {
    double time;
    std::int64_t frame;
};
std::vector<Moment> momentsAround(std::int64_t first, AVRational rate)
{
    std::vector<Moment> moments;
    for (std::int64_t frame = first; frame < first + 3; ++frame) {
        const double start = FrameGrid::start(frame, rate);
        for (double time : {start - 2 * FrameGrid::tolerance, std::nextafter(start, 0.0),
                            start - FrameGrid::tolerance / 2, start, std::nextafter(start, 1e300), start + 1e-6})
            moments.push_back({time, FrameGrid::frameAt(time, rate)});
    }
    return moments;
}

// A few frames of film whose pictures start 1 h 59 min in (a QuickTime track that starts there), each picture
// carrying its number.
FilmFixtureSpec lateFilm(AVRational rate, std::int64_t& firstFrame)
{
    firstFrame = std::llround(7140 * av_q2d(rate));
    FilmFixtureSpec spec;
    spec.name = "late-boundaries";
    spec.rate = rate;
    spec.frames = 10;
    spec.keyInterval = 5;
    spec.audioTracks = 0;
    spec.pictureDelay = static_cast<int>(firstFrame);
    return spec;
}

int paintedNumber(FilmView& view)
{
    const QImage painted = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return frameNumberOf(painted.copy(view.pictureRect().toAlignedRect()));
}

const AVRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {60000, 1001}, {60, 1}};

} // namespace

// Paused, a seek to a time at, just before or just after a frame's start shows the frame the timeline names
// there; 1 h 59 min into the film, where film seconds have lost precision.
TEST(FilmFrameBoundary, ASeekShowsTheFrameTheTimelineNamesAtEveryBoundary)
{
    for (AVRational rate : rates) {
        SCOPED_TRACE(std::to_string(av_q2d(rate)) + " fps");
        std::int64_t firstFrame = 0;
        FilmPlayer::Options options;
        options.audible = false;
        FilmPlayer player(FilmMediaAsset::open(filmFixture(lateFilm(rate, firstFrame))), options);
        for (const Moment& moment : momentsAround(firstFrame + 2, rate)) {
            SCOPED_TRACE("at " + std::to_string(moment.time - FrameGrid::start(moment.frame, rate)) + " s into frame "
                         + std::to_string(moment.frame));
            std::promise<bool> seeked;
            player.seek(moment.time, [&](bool finished) { seeked.set_value(finished); });
            ASSERT_EQ(outcome(seeked), 1);
            EXPECT_EQ(frameNumberOf(player.currentFrame().image), moment.frame - firstFrame);
        }
    }
}

// Playing, each tick presents the timeline's film time and the view paints the frame the timeline names at it:
// the player's own sum of anchor and host seconds never decides the frame at a boundary.
TEST(FilmFrameBoundary, APlayingViewPaintsTheFrameTheTimelineNamesOnEveryTick)
{
    for (AVRational rate : rates) {
        SCOPED_TRACE(std::to_string(av_q2d(rate)) + " fps");
        std::int64_t firstFrame = 0;
        // Host seconds as a machine up for days counts them, the film started 1 h 59 min in.
        const double hostStart = 312345.678901;
        std::atomic<double> now{hostStart};
        FilmPlayer::Options options;
        options.audible = false;
        options.clock = [&] { return now.load(); };
        FilmPlayer player(FilmMediaAsset::open(filmFixture(lateFilm(rate, firstFrame))), options);
        PlayerWaiter waiter(player);
        const double filmStart = FrameGrid::start(firstFrame, rate);
        std::promise<bool> seeked;
        player.seek(filmStart, [&](bool finished) { seeked.set_value(finished); });
        ASSERT_EQ(outcome(seeked), 1);
        FilmView view;
        view.setClock([&] { return now.load(); });
        view.resize(160, 90);
        view.setPlayer(&player);
        player.setRate(1, filmStart, hostStart);
        const double frameLength = 1 / av_q2d(rate);
        ASSERT_TRUE(waiter.until([&] { return player.pictureReady(hostStart + 5.5 * frameLength); }));
        for (const Moment& moment : momentsAround(firstFrame + 1, rate)) {
            SCOPED_TRACE("at " + std::to_string(moment.time - FrameGrid::start(moment.frame, rate)) + " s into frame "
                         + std::to_string(moment.frame));
            now = hostStart + (moment.time - filmStart);
            player.present(moment.time);
            EXPECT_EQ(paintedNumber(view), moment.frame - firstFrame);
        }
    }
}
