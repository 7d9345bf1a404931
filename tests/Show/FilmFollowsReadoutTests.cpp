#include "Platform/FilmView.h"
#include "Playback/ConductorWindowController.h"
#include "Playback/ReferenceVideo.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "ShowEditor/ShowFrameRateSelection.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// Eight seconds of numbered pictures at 25 fps: the frame a player shows names the film time it stands at.
FilmFixtureSpec numberedFilm()
{
    FilmFixtureSpec spec;
    spec.name = "numbered-8s";
    spec.frames = 200;
    spec.width = 64;
    spec.height = 36;
    spec.audioTracks = 0;
    return spec;
}

class FilmFollowsReadoutTest : public ::testing::Test {
protected:
    fs::path writeCue(const std::string& name, std::vector<std::uint8_t> smpte = {})
    {
        plainCueMidi({.quarterNotes = 4, .smpte = std::move(smpte)}).write(dir.file(name)); // 2 s at 120 bpm
        return dir.file(name);
    }

    void attach(const fs::path& film)
    {
        bool done = false;
        app.attachReferenceVideo(film, VideoStorage::linked, [](double, AppState::FrameRate) { return true; },
                                 [&] { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }

    Uuid cueNamed(const std::string& name) { return cueIDNamed(*app.show(), name); }

    // The frame the readout names, and the frame each player of an open picture shows (-1: no picture).
    int readoutFrame() const { return static_cast<int>(std::floor(app.filmTime() * 25 + 1e-6)); }
    struct Shown {
        const char* where;
        ReferenceVideo::Role role;
    };
    std::vector<Shown> pictures() const
    {
        std::vector<Shown> shown{{"main window", ReferenceVideo::Role::main}};
        if (app.isDisplayOpen(false))
            shown.push_back({"conductor window", ReferenceVideo::Role::conductor});
        if (app.isDisplayOpen(true))
            shown.push_back({"audience window", ReferenceVideo::Role::audience});
        return shown;
    }
    int frameShown(ReferenceVideo::Role role) const
    {
        FilmPlayer* player = app.referenceVideo().item(role);
        return player ? frameNumberOf(player->currentFrame().image) : -1;
    }
    // Every open picture has a film and has come to rest where it was last sent (primed there).
    bool settled() const
    {
        if (!app.referenceVideo().url() || app.referenceVideo().isLoading())
            return false;
        for (const Shown& shown : pictures())
            if (!app.referenceVideo().item(shown.role) || !app.referenceVideo().isPrimed(shown.role))
                return false;
        return true;
    }

    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

// Whatever moves the film time or changes the film, the act or the cue, every open picture (the main window's,
// the conductor's and the audience's) comes to the frame the readout names, and the readout's time subject tells
// the views that time: each command, and the undo and redo of each, in turn.
TEST_F(FilmFollowsReadoutTest, EveryPictureShowsTheReadoutsFrameAfterEveryCommand)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", {0x01, 0, 0, 0, 0}), false));
    app.addShowCues({writeCue("B.mid"), writeCue("C.mid")});
    ASSERT_EQ(app.show()->activeAct()->cues.size(), 3u);
    const fs::path film = filmFixture(numberedFilm());
    attach(film);
    fs::copy_file(film, dir.file("copy.mov"));
    app.configureProjectRecovery(dir.file("Recovery"), false);
    const Uuid firstAct = app.show()->activeAct()->id;
    std::optional<Uuid> secondAct;

    struct Step {
        const char* command;
        std::function<void()> run;
        bool film = true; // a film is on the players afterwards
    };
    const std::vector<Step> steps{
        {"select the second cue and move into it",
         [&] {
             app.selectShowCue(cueNamed("B"));
             app.setPlayheadPosition(0.52);
         }},
        {"Remove From Show", [&] { app.removeShowCues({cueNamed("B")}, false); }},
        {"undo the removal", [&] { app.undo(); }},
        {"redo the removal", [&] { app.redo(); }},
        {"undo the removal again", [&] { app.undo(); }},
        {"Replace / Relink", [&] { attach(dir.file("copy.mov")); }},
        {"undo the replacement", [&] { app.undo(); }},
        {"redo the replacement", [&] { app.redo(); }},
        {"a manual rate", [&] { ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(24))); }},
        {"Match Film", [&] { ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::matchFilm())); }},
        {"open the conductor window", [&] { app.openDisplay(false, nullptr, false, false); }},
        {"open the audience window (the second window)", [&] { app.openDisplay(true, nullptr, false, false); }},
        {"select the third cue", [&] { app.selectShowCue(cueNamed("C")); }},
        {"add an act without a film", [&] { secondAct = app.addAct(); }, false},
        {"back to the first act", [&] { ASSERT_TRUE(app.selectAct(firstAct, false)); }},
        {"Restore Version",
         [&] {
             app.setHasUnsavedChanges(true);
             app.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, std::nullopt);
             ASSERT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask && !app.recoveryPendingReason; }));
             app.setPlayheadPosition(1.2); // away from where the version puts the film
             const auto versions = app.recoveryStore->versions(app.documentGeneration, std::nullopt);
             ASSERT_FALSE(versions.empty());
             std::optional<bool> restored;
             app.restoreRecoveryVersion(versions.front(), false, [&](bool done) { restored = done; });
             ASSERT_TRUE(runMainLoopUntil([&] { return restored.has_value(); }));
             ASSERT_EQ(restored, true);
             app.selectShowCue(cueNamed("C")); // and on into a cue of the restored show
             app.setPlayheadPosition(0.36);
         }},
        {"save, then open the show in place of itself",
         [&] {
             ASSERT_TRUE(app.writeShow(dir.file("Show.velmoraproj"), true)) << app.saveError().value_or("");
             ASSERT_TRUE(app.openProject(dir.file("Show.velmoraproj"))) << app.loadError().value_or("");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        step.run();
        if (::testing::Test::HasFatalFailure())
            return;
        if (!step.film) {
            ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().url(); }));
            for (const Shown& shown : pictures())
                EXPECT_EQ(app.referenceVideo().item(shown.role), nullptr) << shown.where << " shows no film";
            continue;
        }
        runMainLoopTurns(5); // what follows a change runs on the loop's next turns
        ASSERT_TRUE(runMainLoopUntil([&] { return settled(); }));
        EXPECT_EQ(app.filmTimePublisher().value(), app.filmTime()) << "the readout's time";
        for (const Shown& shown : pictures()) {
            EXPECT_EQ(frameShown(shown.role), readoutFrame()) << shown.where << " at film time " << app.filmTime();
            if (shown.role == ReferenceVideo::Role::main)
                continue;
            // The window shows that player's picture.
            const auto& window = shown.role == ReferenceVideo::Role::conductor ? app.conductorWindow : app.audienceWindow;
            const FilmView* view = window && window->window() ? window->window()->findChild<FilmView*>() : nullptr;
            ASSERT_TRUE(view) << shown.where;
            EXPECT_EQ(view->player(), app.referenceVideo().item(shown.role)) << shown.where;
        }
    }
    ASSERT_TRUE(secondAct);

    // Closing the show takes the film off every picture.
    app.closeProject();
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().url(); }));
    EXPECT_EQ(app.referenceVideo().player(), nullptr);
}
