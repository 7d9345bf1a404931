/*
 * Checks how the playback driver turns frames offered by a display link and a fallback timer into
 * ticks on the main loop. The FrameClockTest cases fire fake sources by hand at chosen host times,
 * then call runMain() so the queued deliveries reach the handler, which records each interval in
 * ticks. Because firing and delivering are separate steps, a test can put a stop, a release or
 * more frames between them. The last three tests use a real thread, the platform's screen and the
 * app's main loop instead.
 */
#include "Playback/PlaybackDisplayLinkDriver.h"

#include "FrameClockRig.h"
#include "Support/MainLoopWait.h"

#include "Platform/HostClock.h"
#include "Platform/MainQueue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <future>
#include <vector>

using velmora::test::FrameClockRig;

namespace {

class FrameClockTest : public ::testing::Test {
protected:
    void startRun(bool useDisplayLink = true)
    {
        driver->start(useDisplayLink, [this](double interval) { ticks.push_back(interval); });
    }

    FrameClockRig rig;
    // Built from the rig's environment, whose callbacks point back at rig, so rig must be declared
    // first: it is then made before the driver and destroyed after it.
    std::shared_ptr<PlaybackDisplayLinkDriver> driver = rig.makeDriver();
    std::vector<double> ticks;
};

TEST_F(FrameClockTest, FirstTickReportsHalfAFrameThenTheTimeBetweenFrames)
{
    startRun();
    rig.display().fire(10.0);
    rig.runMain();
    rig.display().fire(10.0 + 1.0 / 60);
    rig.runMain();
    ASSERT_EQ(ticks.size(), 2u);
    // The first frame has no earlier one to measure from, so its interval is half of 1/60 s, which
    // is 1/120.
    EXPECT_NEAR(ticks[0], 1.0 / 120, 1e-12);
    EXPECT_NEAR(ticks[1], 1.0 / 60, 1e-12);
}

TEST_F(FrameClockTest, TimerIsSilentWhileTheDisplayLinkTicksAndTakesOverAfterAGap)
{
    startRun();
    rig.display().fire(8.0);
    rig.runMain();
    // Both offers come less than 0.1 s after the display frame at 8.0 and queue nothing. At 8.125
    // the gap is long enough, and the interval counts from that display frame: 8.125 - 8.0 =
    // 0.125.
    rig.timer().fire(8.05);
    rig.timer().fire(8.0999);
    EXPECT_EQ(rig.runMain(), 0);
    rig.timer().fire(8.125);
    EXPECT_EQ(rig.runMain(), 1);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1], 0.125, 1e-12);
}

TEST_F(FrameClockTest, TimerAloneRunsWhenTheDisplayLinkCannotBeMade)
{
    rig.displayLinkFails = true;
    startRun();
    ASSERT_EQ(rig.made(), 1u);
    rig.timer().fire(5.0);
    rig.runMain();
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(FrameClockTest, FramesWaitingForTheMainThreadAreCoalescedIntoOneTick)
{
    startRun();
    rig.display().fire(1.0);
    rig.runMain();
    rig.display().fire(1.1);
    rig.display().fire(1.2);
    rig.display().fire(1.15); // older than the newest: ignored
    // The frame at 1.1 queues a delivery and the one at 1.2 finds it still waiting. That single
    // tick covers the time up to the newest frame: 1.2 - 1.0 = 0.2.
    EXPECT_EQ(rig.mainBlocks.size(), 1u);
    rig.runMain();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1], 0.2, 1e-12);
}

TEST_F(FrameClockTest, RepeatedOlderOrUnusableFramesAddNoTick)
{
    startRun();
    rig.display().fire(2.0);
    rig.runMain();
    rig.display().fire(2.0);
    rig.runMain();
    rig.display().fire(1.9);
    rig.display().fire(std::numeric_limits<double>::quiet_NaN());
    rig.display().fire(std::numeric_limits<double>::infinity());
    rig.runMain();
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(FrameClockTest, StopDropsQueuedDeliveriesAndFramesOfTheOldRun)
{
    startRun();
    rig.display().fire(3.0);
    auto oldTimer = rig.sources.back();
    driver->stop();
    EXPECT_FALSE(rig.display().running);
    EXPECT_FALSE(oldTimer->running);
    rig.runMain();
    EXPECT_TRUE(ticks.empty());

    startRun();
    oldTimer->fire(3.5); // a late frame carrying the finished run's generation
    EXPECT_EQ(rig.runMain(), 0);
    rig.timer().fire(3.5);
    rig.runMain();
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(FrameClockTest, ReleasedDriverStopsAndItsQueuedDeliveryDoesNothing)
{
    startRun();
    rig.display().fire(3.0);
    auto& display = rig.display();
    driver.reset();
    EXPECT_FALSE(display.running);
    // The block sits in the rig's list and still runs, so it has to cope with a driver that no
    // longer exists.
    EXPECT_EQ(rig.runMain(), 1);
    EXPECT_TRUE(ticks.empty());
}

TEST_F(FrameClockTest, WithoutTheDisplayLinkNoClockRuns)
{
    startRun(false);
    // The timer backs up a display link that fails or falls silent; it does not step in when the
    // link is not asked for.
    EXPECT_EQ(rig.made(), 0u);
    EXPECT_TRUE(rig.mainBlocks.empty());
}

TEST_F(FrameClockTest, TickHandlerMayStopTheRun)
{
    driver->start(true, [this](double interval) {
        ticks.push_back(interval);
        driver->stop();
    });
    rig.display().fire(4.0);
    rig.runMain();
    rig.display().fire(4.1);
    rig.runMain();
    EXPECT_EQ(ticks.size(), 1u);
}

TEST(TickingThreadTest, ReportsHostTimesAheadAndStopsPromptly)
{
    TickingThread thread(0.001, 0.5);
    const double started = HostClock::now();
    std::promise<double> first;
    bool delivered = false;
    thread.start([&](double hostTime) {
        // A promise takes one value and a second set_value would throw, so later ticks must skip
        // it.
        if (!delivered) {
            delivered = true;
            first.set_value(hostTime);
        }
    });
    auto frame = first.get_future();
    ASSERT_EQ(frame.wait_for(velmora::test::waitLimit), std::future_status::ready);
    EXPECT_GE(frame.get(), started + 0.5); // half a second past a time before the tick, however late it came
    thread.stop();
}

TEST(DisplayLinkTest, FollowsTheScreenAtAUsableRate)
{
    const double rate = DisplayLink::activeRefreshRate();
    EXPECT_GE(rate, 1.0);
    EXPECT_TRUE(std::isfinite(rate));
    EXPECT_NE(DisplayLink::createWithActiveDisplays(), nullptr); // the offscreen platform has a screen
}

TEST(FrameClockOnTheAppsThreads, TicksArriveOnTheMainThreadUntilStopped)
{
    auto driver = std::make_shared<PlaybackDisplayLinkDriver>();
    std::vector<double> ticks;
    bool offMain = false;
    driver->start(true, [&](double interval) {
        offMain = offMain || !MainQueue::isMainThread();
        ticks.push_back(interval);
    });
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return ticks.size() >= 3; }));
    driver->stop();
    // Counted after stop(): a delivery still queued at this point may run in processEvents() but
    // must not add a tick.
    const std::size_t stopped = ticks.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.size(), stopped);
    EXPECT_FALSE(offMain);
    for (double interval : ticks)
        EXPECT_GT(interval, 0.0);
}

} // namespace
