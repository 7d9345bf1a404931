/*
 * Checks where single playhead steps land in an AppState, by second, bar, beat, count-in and film
 * frame, and how stepping behaves during playback. The fixture loads a plain cue and gives the
 * state clocks that are plain numbers, so their time moves only when a test changes them.
 * stepFrom() covers steps while stopped: it sets a position, steps once and returns where the
 * playhead landed. The throttle, arrow-key and film tests call the state directly, because there
 * the outcome depends on what happened before the step.
 */
#include "State/AppState.h"

#include "CueModel/CueTimingFixture.h"
#include "FrameClockRig.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using velmora::test::FrameClockRig;
using velmora::test::plainCue;
using velmora::test::punchAt;

namespace {

// A 120 bpm 4/4 cue of 8 s (downbeats 0, 2, 4, 6) whose clocks are simulated.
class SteppingTest : public ::testing::Test {
protected:
    SteppingTest()
    {
        app.transportHostClock = [this] { return host; };
        app.transportWallClock = [this] { return wall; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        app.setMidiParser(plainCue());
    }

    double stepFrom(double position, bool forward)
    {
        app.setPlayheadPosition(position);
        forward ? app.stepPlayheadForward() : app.stepPlayheadBackward();
        EXPECT_FALSE(app.isPlayheadStepping);
        return app.playheadPosition();
    }

    FrameClockRig frames;
    double host = 500;
    double wall = 100;
    // Declared last because its callbacks reach frames, host and wall through the fixture: it is
    // destroyed before them.
    AppState app{false};
};

TEST_F(SteppingTest, SecondsStepToWholeSecondsWithinTheCue)
{
    app.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
    app.setActivePunches({punchAt(-3.2)}); // rewind start -4
    struct Case {
        double from;
        bool forward;
        double expected;
    };
    // A position within a hair of a whole second counts as on it: 2.0000004 steps back to 1, while
    // 2.4 steps back to 2. The limits are the rewind start, -4, and the cue length, 8, where a
    // further step stays put.
    const std::vector<Case> cases{
        {2.0000004, false, 1}, {2.0000004, true, 3}, {2.4, false, 2}, {2.4, true, 3},
        {-3.5, false, -4},     {-4, false, -4},      {7.9999999, true, 8}, {8, true, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepFrom(c.from, c.forward), c.expected) << c.from << (c.forward ? " forward" : " back");
}

TEST_F(SteppingTest, WithoutAMIDIFileSecondsRunUpToSixty)
{
    app.setMidiParser(nullptr);
    EXPECT_EQ(stepFrom(59.5, true), 60);
    EXPECT_EQ(stepFrom(60, true), 60);
    EXPECT_EQ(stepFrom(0, false), 0);
}

TEST_F(SteppingTest, BeatsAndBarsStepPastTheOneMillisecondTolerance)
{
    EXPECT_EQ(stepFrom(2.0005, false), 0); // bars: the bar before, not the one just passed
    // Half a millisecond before the downbeat at 2 counts as being on it, so the step goes on to 4.
    EXPECT_EQ(stepFrom(1.9995, true), 4);
    app.setSnapToBarsInBarsAndBeats(false);
    EXPECT_EQ(stepFrom(1.0005, false), 0.5);
    EXPECT_EQ(stepFrom(1.0, true), 1.5);
    EXPECT_EQ(stepFrom(7.6, true), 8); // past the last beat: the cue length
}

TEST_F(SteppingTest, BackwardFromTheCueEntersTheCountInThenTheRewindStart)
{
    app.setCountInBeats(6); // 3 s at 120 bpm in 4/4: beats -3 ... -0.5
    app.setActivePunches({punchAt(-3.2)});
    const auto bars = app.countInNavigationStamps(true);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.front(), -3.0); // starts at the count-in start even when that beat is no downbeat
    EXPECT_EQ(stepFrom(0, false), bars.back());
    // The step back from the count-in start lands on the rewind start, and one step forward from
    // there returns to -3.
    EXPECT_EQ(stepFrom(-3.0, false), -4);
    EXPECT_EQ(stepFrom(-4, true), -3.0);
    EXPECT_EQ(app.countInNavigationStamps(false).size(), 6u);
    app.setCountInBeats(0);
    EXPECT_TRUE(app.countInNavigationStamps(true).empty());
}

TEST_F(SteppingTest, StepsWhilePlayingAreThrottled)
{
    app.setPlayheadPosition(1.0);
    app.setIsPlaying(true);
    app.stepPlayheadForward();
    EXPECT_EQ(app.playheadPosition(), 2.0);
    // 0.11 s after the accepted step is too soon, 0.12 s is enough. The refused step does not
    // restart the wait, or the further 0.01 s would not do.
    wall += 0.11;
    app.stepPlayheadForward();
    EXPECT_EQ(app.playheadPosition(), 2.0);
    wall += 0.01;
    app.stepPlayheadForward();
    EXPECT_EQ(app.playheadPosition(), 4.0);
}

TEST_F(SteppingTest, ArrowKeysPauseWhileHeldAndResumeOnTheLastRelease)
{
    app.setPlayheadPosition(2.0);
    app.setIsPlaying(true);
    app.handleArrowKeyDown(AppState::rightArrowKeyCode);
    EXPECT_FALSE(app.isPlaying());
    EXPECT_TRUE(app.pausedForArrowScrub);
    EXPECT_EQ(app.playheadPosition(), 4.0);
    app.handleArrowKeyDown(AppState::rightArrowKeyCode); // not throttled: playback is paused
    EXPECT_EQ(app.playheadPosition(), 6.0);
    app.handleArrowKeyDown(AppState::leftArrowKeyCode);
    EXPECT_EQ(app.playheadPosition(), 4.0);
    // The left key is still held, so this release must not resume playback.
    app.handleArrowKeyUp(AppState::rightArrowKeyCode);
    EXPECT_FALSE(app.isPlaying());
    app.handleArrowKeyUp(49); // another key changes nothing
    app.handleArrowKeyDown(49);
    EXPECT_FALSE(app.isPlaying());
    app.handleArrowKeyUp(AppState::leftArrowKeyCode);
    EXPECT_TRUE(app.isPlaying());
    EXPECT_FALSE(app.pausedForArrowScrub);
    EXPECT_EQ(app.playbackStartPosition, 4.0);

    app.setIsPlaying(false); // not playing at the press: the release leaves it stopped
    app.handleArrowKeyDown(AppState::leftArrowKeyCode);
    app.handleArrowKeyUp(AppState::leftArrowKeyCode);
    EXPECT_FALSE(app.isPlaying());
}

TEST_F(SteppingTest, ShowPlaybackStepsOneFilmFrame)
{
    ShowProject show;
    show.acts.push_back(ShowAct{});
    show.acts[0].frameRate = 29.97;
    app.setShow(show);
    app.setIsShowPlayback(true);
    // The seek hook below only records its times, so this stays at 10 and both steps start from
    // there.
    app.showPosition = 10;
    std::vector<double> seeks;
    app.showPlaybackHooks.seekFilm = [&](double time) { seeks.push_back(time); };
    app.stepPlayheadForward();
    app.stepPlayheadBackward();
    ASSERT_EQ(seeks.size(), 2u);
    // A rate of 29.97 is taken as exactly 30000/1001 frames per second; a step of 1/29.97 s would
    // differ by about 3e-8 s, more than this comparison allows.
    EXPECT_DOUBLE_EQ(seeks[0], 10 + 1001.0 / 30000);
    EXPECT_DOUBLE_EQ(seeks[1], 10 - 1001.0 / 30000);
}

} // namespace
