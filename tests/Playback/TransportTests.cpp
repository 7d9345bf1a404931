/*
 * Drives AppState's transport through start, tick, jump, stop, rewind and toggle, and checks the
 * playhead, the click audio and the reference film against the host clock. Most tests share one
 * simulated clock: advancing it renders click samples into an in-memory device, and firing the
 * display clock by hand hands the same time to AppState. A run is anchored at playbackHostStart, a
 * short lead after the start call, and positions follow as start position plus host time elapsed
 * since that anchor. The film tests at the end use the app's own host clock and wait on the main
 * loop instead.
 */
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/PlaybackDisplayLinkDriver.h"
#include "State/AppState.h"

#include "CueModel/CueTimingFixture.h"
#include "FrameClockRig.h"
#include "Playback/ReferenceVideo.h"
#include "Support/ClickEngineRig.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using velmora::test::ClickEngineRig;
using velmora::test::FrameClockRig;
using velmora::test::plainCue;
using velmora::test::punchAt;
using velmora::test::runMainLoopUntil;

namespace {

// NaN compares unequal to everything, itself included, so a plain "same value" check would not
// stop it from being taken as a new position.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The state with its click engine on the in-memory device and its frame clock fired by hand, both
// on one simulated host clock; the step throttle reads a wall clock the test sets.
class TransportTest : public ::testing::Test {
protected:
    // All hooks are in place before the cue is set and before a test can start playback, so no run
    // begins on the real clock or the real display.
    TransportTest()
    {
        // The app takes over the engine, while the rig keeps the device it plays into, which is
        // where the tests read the samples back.
        app.audioEngineStorage = std::move(clicks.engine);
        app.transportHostClock = [this] { return clicks.now; };
        app.transportWallClock = [this] { return wall; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        app.setMidiParser(plainCue()); // 120 bpm 4/4, 8 s of music
    }

    // Moves the shared clock and then delivers a display tick at the new time. Calling
    // clicks.advance alone moves the audio and leaves the playhead without a tick.
    void tick(double seconds) { frames.tick(clicks, seconds); }

    // Host time of the first sounding sample at or after `fromHost` (a click's own first sample may be
    // silent, so within two samples of its start); none when the device is silent.
    std::optional<double> firstClickHost(double fromHost)
    {
        // Walks the recorded segments in order and converts a sample's index to host time, so
        // frame 480 at 48000 Hz lies 10 ms after the segment's first frame. Samples are
        // interleaved, and the first channel alone decides whether a frame sounds.
        for (const auto& segment : clicks.device->segments()) {
            const auto channels = static_cast<std::size_t>(segment.channels);
            for (std::size_t frame = 0; frame < segment.frames(); ++frame) {
                const double host = segment.firstFrameHost + static_cast<double>(frame) / segment.sampleRate;
                // The small tolerance keeps a sample that falls exactly on fromHost from being
                // lost to rounding.
                if (host >= fromHost - 1e-9 && segment.samples[frame * channels] != 0.0f)
                    return host;
            }
        }
        return std::nullopt;
    }

    // The app's hooks point into the members above it. Being declared last, it is destroyed first,
    // while the clock and the frame rig still exist.
    ClickEngineRig clicks;
    FrameClockRig frames;
    double wall = 100;
    AppState app{false};
};

TEST_F(TransportTest, StartPlaysTheClicksFromTheLeadTimeAhead)
{
    app.setPlayheadPosition(1.0);
    const double started = clicks.now;
    app.setIsPlaying(true);
    EXPECT_DOUBLE_EQ(app.playbackHostStart, started + AudioPlaybackEngine::transportLeadTime);
    EXPECT_EQ(app.playbackStartPosition, 1.0);
    ASSERT_TRUE(app.playbackDisplayLinkDriver);
    clicks.advance(0.3);
    const auto first = firstClickHost(started);
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, started + 0.04, 2.0 / 48000); // the beat at 1.0 s
    // Searching from 0.1 s later skips the remaining samples of the first click.
    EXPECT_FALSE(firstClickHost(*first + 0.1).has_value()); // next beat at 1.5 s has not sounded yet
}

TEST_F(TransportTest, TicksDeriveThePlayheadFromTheHostClock)
{
    std::vector<double> sent;
    auto subscription = app.playheadPublisher().subscribe([&](double v) { sent.push_back(v); });
    app.setIsPlaying(true);
    const double start = app.playbackHostStart;
    // Drops whatever subscribing and starting sent, so the count below covers ticks alone.
    sent.clear();

    tick(0.02); // before the lead has elapsed: nothing moves
    EXPECT_EQ(app.playheadPosition(), 0.0);
    EXPECT_TRUE(sent.empty());

    // 0.52 s after the start call, less the 0.04 s lead, puts the playhead at 0.48 s; the next
    // tick takes it to 1.48 s.
    tick(0.5);
    EXPECT_NEAR(app.playheadPosition(), clicks.now - start, 1e-12);
    tick(1.0);
    EXPECT_NEAR(app.playheadPosition(), clicks.now - start, 1e-12);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(app.playheadTime, app.playheadPosition());
    EXPECT_EQ(app.playbackHostStart, start); // ticks never restart the clock
}

// The first tick reaches 0.26 s into the last half second. The second would reach 0.56 s, which is
// 0.06 s too far, so the playhead has to be held at the end and not at the computed time.
TEST_F(TransportTest, ReachingTheEndStopsExactlyThereInTheSameTick)
{
    const double end = app.totalVideoDuration();
    app.setPlayheadPosition(end - 0.5);
    app.setIsPlaying(true);
    tick(0.3);
    EXPECT_TRUE(app.isPlaying());
    tick(0.3);
    EXPECT_FALSE(app.isPlaying());
    EXPECT_EQ(app.playheadPosition(), end);
    EXPECT_FALSE(app.playbackDisplayLinkDriver);
    frames.display().fire(clicks.now + 1); // the stopped run's clock no longer ticks
    EXPECT_EQ(frames.runMain(), 0);
}

TEST_F(TransportTest, TicksOfAFinishedRunAreDropped)
{
    app.setIsPlaying(true);
    clicks.advance(0.5);
    frames.display().fire(clicks.now); // delivery queued, then the run ends and another starts
    app.setIsPlaying(false);
    app.setPlayheadPosition(2.0);
    app.setIsPlaying(true);
    // Delivers the tick left over from the first run while the second is already playing; it must
    // not move the new run's playhead.
    frames.runMain();
    EXPECT_EQ(app.playheadPosition(), 2.0);
    tick(0.5);
    // 2.0 s plus the 0.5 s tick, less the 0.04 s lead.
    EXPECT_NEAR(app.playheadPosition(), 2.46, 1e-9);
}

TEST_F(TransportTest, JumpWhilePlayingRestartsClicksAheadButTheSameValueDoesNot)
{
    app.setIsPlaying(true);
    tick(1.0);
    const double before = app.playbackHostStart;
    // Setting the position it already has must not count as a jump, because a restart would move
    // the anchor and interrupt the clicks.
    app.setPlayheadPosition(app.playheadPosition());
    EXPECT_EQ(app.playbackHostStart, before);

    const double jumpedAt = clicks.now;
    app.setPlayheadPosition(4.0);
    EXPECT_DOUBLE_EQ(app.playbackHostStart, jumpedAt + 0.04);
    EXPECT_EQ(app.playbackStartPosition, 4.0);
    clicks.advance(0.3);
    // Searching from the moment of the jump leaves out the clicks of the stretch played before it.
    const auto first = firstClickHost(jumpedAt);
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, jumpedAt + 0.04, 2.0 / 48000); // the beat at 4.0 s
}

TEST_F(TransportTest, UnusablePlayheadValuesChangeAndSendNothing)
{
    app.setPlayheadPosition(1.5);
    int sent = 0;
    auto subscription = app.playheadPublisher().subscribe([&](double) { ++sent; });
    // Subscribing may itself deliver the current value, so counting starts here.
    sent = 0;
    for (double bad : {nan, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        app.setPlayheadPosition(bad);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(app.playheadPosition(), 1.5);
    EXPECT_EQ(app.playheadTime, 1.5);
}

TEST_F(TransportTest, MovingThePausedPlayheadSendsTheFilmTime)
{
    std::vector<double> filmTimes;
    auto subscription = app.filmTimePublisher().subscribe([&](double v) { filmTimes.push_back(v); });
    filmTimes.clear();
    app.setPlayheadPosition(3.25);
    ASSERT_EQ(filmTimes.size(), 1u);
    EXPECT_EQ(filmTimes[0], 3.25);
    app.setIsPlaying(true);
    // While playing, the film runs by itself from the shared anchor, so ticks leave this publisher
    // quiet.
    tick(0.5);
    EXPECT_EQ(filmTimes.size(), 1u); // not on every tick
}

TEST_F(TransportTest, ToggleNeedsSomethingToPlayButAlwaysStops)
{
    app.setMidiParser(nullptr);
    app.togglePlayback();
    EXPECT_FALSE(app.isPlaying());

    app.setMidiParser(plainCue());
    app.togglePlayback();
    EXPECT_TRUE(app.isPlaying());
    // With the cue gone there is nothing left to play, yet the toggle must still be able to end
    // the running transport.
    app.setMidiParser(nullptr);
    app.togglePlayback();
    EXPECT_FALSE(app.isPlaying());

    ShowProject empty;
    empty.acts.push_back(ShowAct{});
    app.setShow(empty);
    app.setIsShowPlayback(true);
    app.togglePlayback();
    EXPECT_FALSE(app.isPlaying()); // an act without cues and no film
    // A default cue is enough to make the show playable, even though no MIDI cue is loaded.
    app.modifyShow([](auto& show) { show->acts[0].cues.push_back(ShowCue{}); });
    app.togglePlayback();
    EXPECT_TRUE(app.isPlaying());
}

TEST_F(TransportTest, StopAndRewindGoesToTheWholeSecondBeforeCountInAndEvents)
{
    // The count-in reaches back to -2 s and the punch to -3.2 s. The earlier one wins and is
    // rounded down to -4, not towards zero to -3, so the punch is still ahead of the playhead.
    app.setActivePunches({punchAt(-3.2)});
    app.setCountInBeats(4); // 2 s at 120 bpm
    app.setIsPlaying(true);
    tick(1.0);
    app.stopAndRewind();
    EXPECT_FALSE(app.isPlaying());
    EXPECT_FALSE(app.isPlayheadStepping);
    EXPECT_EQ(app.playheadPosition(), -4.0);

    // With neither count-in nor early events the rewind target is zero.
    app.setActivePunches({});
    app.setCountInBeats(0);
    app.setPlayheadPosition(3);
    app.stopAndRewind();
    EXPECT_EQ(app.playheadPosition(), 0.0);
}

TEST_F(TransportTest, AChangedClickMapReachesTheRunningEngineWithinOneTick)
{
    app.setIsPlaying(true);
    tick(0.5);
    const auto before = app.scheduledClickMapKey;
    const double start = app.playbackHostStart;
    app.setCountInBeats(4); // an input of the click map that no observer hands over
    tick(0.5);
    EXPECT_NE(app.scheduledClickMapKey, before);
    EXPECT_EQ(app.scheduledClickMapKey, app.cachedClickMapKey);
    EXPECT_EQ(app.playbackHostStart, start);
    // The engine kept its clock: the beat at 1.5 s sounds on time.
    clicks.advance(0.6);
    // The clock now stands 1.6 s after the start call, or 1.56 s into the music. Searching from
    // 1.4 s passes over the beat at 1.0 s and finds the one at 1.5 s.
    const auto beat = firstClickHost(start + 1.4);
    ASSERT_TRUE(beat);
    EXPECT_NEAR(*beat, start + 1.5, 2.0 / 48000);
}

TEST_F(TransportTest, ShowPlaybackHandsTicksToTheShowAndForcesTheAccent)
{
    ShowProject show;
    show.acts.push_back(ShowAct{});
    show.acts[0].cues.push_back(ShowCue{});
    app.setShow(show);
    app.setIsShowPlayback(true);
    app.setAccentDownbeat(false);
    // The show's own position, not the cue's playhead, becomes the film time at which the run
    // starts.
    app.showPosition = 12;
    int rebuilt = 0;
    std::vector<std::pair<double, std::optional<double>>> advanced;
    app.showPlaybackHooks.rebuildShowClicks = [&] { ++rebuilt; };
    app.showPlaybackHooks.advanceShow = [&](double film, std::optional<double> host) { advanced.push_back({film, host}); };
    // Far beyond 12.46 s, so the tick below cannot run into the end of the show.
    app.showPlaybackHooks.showDuration = [] { return 100.0; };

    app.setIsPlaying(true);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(app.audioEngine().accentDownbeat());
    EXPECT_EQ(app.playbackFilmStart, 12.0);
    tick(0.5);
    ASSERT_EQ(advanced.size(), 1u);
    EXPECT_NEAR(advanced[0].first, 12.0 + clicks.now - app.playbackHostStart, 1e-12);
    EXPECT_EQ(advanced[0].second, clicks.now);

    // The forced accent belongs to the show run alone; a cue run afterwards takes the user's
    // setting again.
    app.setIsPlaying(false);
    app.setIsShowPlayback(false);
    app.setIsPlaying(true);
    EXPECT_FALSE(app.audioEngine().accentDownbeat());
}

TEST_F(TransportTest, VolumeAndMuteGoToTheEngineAtStart)
{
    app.setClickVolume(0.25f);
    app.setIsClickMuted(true);
    app.setIsPlaying(true);
    EXPECT_FLOAT_EQ(app.audioEngine().volume(), 0.25f);
    EXPECT_TRUE(app.audioEngine().isMuted());
    // Changes the running engine and leaves the stored setting at 0.25.
    app.updateEngineVolumeDirectly(0.5f);
    EXPECT_FLOAT_EQ(app.audioEngine().volume(), 0.5f);
    EXPECT_FLOAT_EQ(app.clickVolume(), 0.25f);
}

// The transport and a loaded reference film on the app's own host clock.
class TransportFilmTest : public ::testing::Test {
protected:
    TransportFilmTest()
    {
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        app.setMidiParser(plainCue());
    }
    // The load answers through a callback, and the optional tells "no answer yet" from "failed". A
    // film that is installed may still not be primed, hence the second wait. A failed ASSERT here
    // leaves this helper, not the calling test.
    void loadFilm()
    {
        std::optional<bool> installed;
        app.referenceVideo().load(velmora::test::filmFixture({}), 0.0f, 0, [] { return true; },
                                  [&](bool result) { installed = result; });
        ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
        ASSERT_TRUE(*installed) << app.referenceVideo().error().value_or("");
        ASSERT_TRUE(runMainLoopUntil([&] { return app.referenceVideo().isPrimed(ReferenceVideo::Role::main); }));
    }

    FrameClockRig frames;
    AppState app{false};
};

TEST_F(TransportFilmTest, TheFilmStartsWithTheClicksAndStopsWithTheTransport)
{
    loadFilm();
    app.setPlayheadPosition(0.5);
    app.setIsPlaying(true);
    auto& film = app.referenceVideo();
    EXPECT_TRUE(film.desiredPlaying());
    const auto recovery = film.playbackRecovery(ReferenceVideo::Role::main);
    ASSERT_TRUE(recovery && recovery->anchorHost);
    EXPECT_EQ(*recovery->anchorHost, app.playbackHostStart); // film and clicks share the start

    app.setIsPlaying(false);
    EXPECT_FALSE(film.desiredPlaying());
}

// The act stays empty throughout, so the attached film is what makes the second toggle start.
TEST_F(TransportFilmTest, AShowWithoutCuesPlaysWhenAFilmIsAttached)
{
    ShowProject show;
    show.acts.push_back(ShowAct{});
    app.setShow(show);
    app.setIsShowPlayback(true);
    app.togglePlayback();
    EXPECT_FALSE(app.isPlaying());
    loadFilm();
    app.togglePlayback();
    EXPECT_TRUE(app.isPlaying());
}

} // namespace
