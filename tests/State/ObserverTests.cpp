/*
 * Checks the side effects that AppState setters run besides storing a value: advancing the click
 * revision, rescheduling a running cue, forwarding volume, mute and accent to the audio engine,
 * raising the conductor window and renewing the import token. The flags installingShowCue and
 * isRestoringPreferences hold some of these back during bulk writes. The engine is made on first
 * need, so a null audioEngineStorage shows that a setter did not reach it.
 */
#include "CueModel/CueTimingFixture.h"
#include "Platform/WindowLevel.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/ConductorWindowController.h"
#include "State/AppState.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using velmora::test::plainCue;

class ObserverTest : public ::testing::Test {
protected:
    AppState state{false};
};

TEST_F(ObserverTest, EveryClickSettingWriteAdvancesTheRevisionOnce)
{
    struct Case {
        const char* what;
        std::function<void(AppState&)> write;
    };
    // The first write stores the value already there, since the revision counts writes and not
    // differences. The last one creates the optional event list before appending to it.
    const Case cases[] = {
        {"equal click-out bar", [](AppState& s) { s.setClickOutBar(s.clickOutBar()); }},
        {"click-out beat", [](AppState& s) { s.setClickOutBeat(3); }},
        {"click-out switch", [](AppState& s) { s.setClickOutEnabled(true); }},
        {"pulse", [](AppState& s) { s.setClickPulse(ClickPulse::eighth); }},
        {"append in place",
         [](AppState& s) { s.modifyClickEvents([](auto& events) { events.emplace().emplace_back(2, 1, ClickEvent::Kind::clickIn); }); }},
    };
    for (const auto& c : cases) {
        const auto before = state.clickRevision;
        c.write(state);
        EXPECT_EQ(state.clickRevision, before + 1) << c.what;
    }
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.hasUnsavedChanges());
}

TEST_F(ObserverTest, RevisionWrapsAtItsLargestValue)
{
    // The counter is an unsigned 64-bit integer, so adding one to its maximum gives 0 by
    // definition.
    state.clickRevision = std::numeric_limits<std::uint64_t>::max();
    state.refreshClickOut();
    EXPECT_EQ(state.clickRevision, 0u);
}

TEST_F(ObserverTest, RunningCueGetsItsRebuiltClicks)
{
    state.setMidiParser(plainCue());
    state.setClickOutBar(3); // not playing: only the revision moves
    EXPECT_TRUE(state.scheduledClickMapKey.empty());

    state.setIsPlaying(true); // playback hands the engine the current clicks
    const auto started = state.scheduledClickMapKey;
    // With this flag up, the write leaves the schedule of the running cue as it was.
    state.installingShowCue = true;
    state.setClickOutBar(4);
    EXPECT_EQ(state.scheduledClickMapKey, started);
    state.installingShowCue = false;

    // Writes bar 4 a second time; with the flag down the scheduled key changes and matches the
    // freshly cached one.
    state.setClickOutBar(4);
    EXPECT_NE(state.scheduledClickMapKey, started);
    EXPECT_EQ(state.scheduledClickMapKey, state.cachedClickMapKey);
    EXPECT_NE(state.audioEngineStorage, nullptr);
}

TEST_F(ObserverTest, VolumeIgnoresShowCueInstallsButNotPreferenceRestores)
{
    state.isRestoringPreferences = true;
    state.setClickVolume(0.25f);
    EXPECT_EQ(state.clickVolume(), 0.25f);
    EXPECT_EQ(state.audioEngineStorage, nullptr); // no engine is made for it
    state.isRestoringPreferences = false;

    // Unlike a preference restore, a cue install still passes the volume on, and that creates the
    // engine.
    state.installingShowCue = true;
    state.setClickVolume(0.5f);
    ASSERT_NE(state.audioEngineStorage, nullptr);
    EXPECT_EQ(state.audioEngineStorage->volume(), 0.5f);
}

TEST_F(ObserverTest, MuteAndAccentRespectBothBulkWrites)
{
    // Each pass raises exactly one of the two flags; both values are stored, but either flag keeps
    // the engine from being made.
    for (bool restoring : {true, false}) {
        AppState other(false);
        other.isRestoringPreferences = restoring;
        other.installingShowCue = !restoring;
        other.setIsClickMuted(true);
        other.setAccentDownbeat(false);
        EXPECT_TRUE(other.isClickMuted());
        EXPECT_FALSE(other.accentDownbeat());
        EXPECT_EQ(other.audioEngineStorage, nullptr) << (restoring ? "restoring" : "installing");
    }

    state.setIsClickMuted(true);
    ASSERT_NE(state.audioEngineStorage, nullptr);
    EXPECT_TRUE(state.audioEngineStorage->isMuted());
    // Show playback forces the accent when playback starts; the observer passes the setting on.
    state.setIsShowPlayback(true);
    state.setAccentDownbeat(false);
    EXPECT_FALSE(state.audioEngineStorage->accentDownbeat());
    state.setAccentDownbeat(true);
    EXPECT_TRUE(state.audioEngineStorage->accentDownbeat());
}

TEST_F(ObserverTest, KeepOnTopRaisesOnlyTheConductorWindow)
{
    state.setConductorKeepOnTop(true); // no window open: only stored
    EXPECT_TRUE(state.conductorKeepOnTop());

    state.conductorWindow =
        std::make_shared<ConductorWindowController>(state, nullptr, false, false, ReferenceVideo::Output::conductor);
    state.audienceWindow =
        std::make_shared<ConductorWindowController>(state, nullptr, false, false, ReferenceVideo::Output::audience);
    // These references end with their windows: conductor dangles after the delete below and must
    // not be read again.
    QWidget& conductor = *state.conductorWindow->window();
    QWidget& audience = *state.audienceWindow->window();
    state.setConductorKeepOnTop(true);
    EXPECT_EQ(windowLevel(conductor), WindowLevel::floating);
    EXPECT_EQ(windowLevel(audience), WindowLevel::normal);
    state.setConductorKeepOnTop(false);
    EXPECT_EQ(windowLevel(conductor), WindowLevel::normal);

    delete state.conductorWindow->window(); // a controller whose window has gone
    EXPECT_EQ(state.conductorWindow->window(), nullptr);
    // The controller is still set but returns a null window, so the setter has to check the window
    // and not just the controller.
    state.setConductorKeepOnTop(true);
    EXPECT_EQ(windowLevel(audience), WindowLevel::normal);
}

TEST_F(ObserverTest, SavingAShowRenewsTheImportToken)
{
    const auto start = state.importGeneration;
    state.setIsSavingShow(false);
    EXPECT_EQ(state.importGeneration, start);
    state.setIsSavingShow(true);
    const auto first = state.importGeneration;
    EXPECT_NE(first, start);
    // A write of true renews the token even when a save is already marked as running.
    state.setIsSavingShow(true);
    EXPECT_NE(state.importGeneration, first);
}

} // namespace
