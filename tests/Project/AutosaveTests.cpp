/*
 * Drives AppState::performAutosave through its outcomes: a silent skip, a real save and a failure.
 * The fixture saves a cue into a temporary package through a scripted save panel and then edits
 * it, so the name on disk and the name in memory differ until an autosave succeeds. The tests then
 * read the returned flag, the unsaved-changes and needs-attention flags, the save error and the
 * package itself. The attention flag links one attempt to the next: once a failure has raised it,
 * further failures stay quiet.
 */
#include "Platform/FileWrapper.h"
#include "Playback/ReferenceVideo.h"
#include "Project/VelmoraDocument.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Ends in a blank line because the reason for the failure follows it in the same message.
const std::string failurePrefix = "Autosave failed. Your edits remain open. Use Save As to save a copy.\n\n";

class AutosaveTest : public ::testing::Test {
protected:
    // A cue saved at `package`, then edited.
    void saveThenEdit(const fs::path& package)
    {
        // A failed ASSERT here leaves only this helper, not the test that called it. The panel's
        // answer has to be queued before saveAsProject asks for it.
        const auto midi = dir.file("Cue.mid");
        MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 4).write(midi);
        ASSERT_TRUE(app.loadMIDI(midi, false));
        ui->answerSavePanel(package);
        ASSERT_TRUE(app.saveAsProject());
        edit("After save");
    }

    void edit(const std::string& name)
    {
        // The changed flag is raised by hand, so an autosave has something to save whether or not
        // setCueName raises it.
        app.setCueName(name);
        app.setHasUnsavedChanges(true);
    }

    // The cue name in the package on disk.
    std::string savedCueName(const fs::path& package) const
    {
        // Reads the package afresh on each call, so a comparison with app.cueName() proves what
        // was written and not what is in memory. A project without a cue name gives an empty
        // string.
        return VelmoraDocument(FileWrapper::read(package, VelmoraDocument::maximumProjectBytes)).project.cueName.value_or("");
    }

    // Members are destroyed in reverse order: the app goes first, while the scripted panels and
    // the folder still exist.
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

TEST_F(AutosaveTest, AnyBusyStateSkipsTheAttemptUntouchedAndTheNextAttemptSaves)
{
    struct Case {
        const char* name;
        // Called with true to enter the busy state and false to leave it. The first row inverts
        // the value because its busy state is autosave being disabled.
        std::function<void(AppState&, bool)> set;
    };
    const std::vector<Case> cases{
        {"switched off", [](AppState& s, bool on) { s.setAutosaveEnabled(!on); }},
        {"playing", [](AppState& s, bool on) { s.setIsPlaying(on); }},
        {"exporting", [](AppState& s, bool on) { s.setIsExporting(on); }},
        {"export sheet open", [](AppState& s, bool on) { s.setExportSheetPresented(on); }},
        {"show being saved", [](AppState& s, bool on) { s.setIsSavingShow(on); }},
        {"film loading", [](AppState& s, bool on) { s.referenceVideo().setIsLoading(on); }},
    };
    const fs::path package = dir.file("Cue.velmoraproj");
    saveThenEdit(package);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const bool attention : {false, true}) {
            // A name unique to the pass keeps the disk checks meaningful: during "playing 1" the
            // package still holds "switched off 2", so a save that slipped through would show.
            edit(std::string(row.name) + (attention ? " 2" : " 1"));
            app.setAutosaveNeedsAttention(attention);
            row.set(app, true);
            EXPECT_FALSE(app.performAutosave());
            EXPECT_FALSE(app.performAutosave());
            EXPECT_TRUE(app.hasUnsavedChanges());
            EXPECT_EQ(app.autosaveNeedsAttention(), attention); // a skip changes nothing at all
            EXPECT_FALSE(app.saveError());
            EXPECT_NE(savedCueName(package), app.cueName());

            row.set(app, false);
            // Leaving the busy state is enough for the next attempt to save. Success also lowers
            // the attention flag on the pass that began with it raised.
            EXPECT_TRUE(app.performAutosave());
            EXPECT_FALSE(app.hasUnsavedChanges());
            EXPECT_FALSE(app.autosaveNeedsAttention());
            EXPECT_EQ(savedCueName(package), app.cueName());
            EXPECT_FALSE(app.performAutosave()); // nothing changed since
        }
    }
}

TEST_F(AutosaveTest, ANeverSavedProjectIsLeftAloneSilently)
{
    const auto midi = dir.file("Cue.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).track(1).note(60, 0, 4).write(midi);
    ASSERT_TRUE(app.loadMIDI(midi, false));
    edit("Unsaved");
    EXPECT_FALSE(app.performAutosave());
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.saveError());
    EXPECT_FALSE(app.autosaveNeedsAttention());
    EXPECT_TRUE(ui->savePanels.empty());
}

TEST_F(AutosaveTest, AMovedProjectReportsOnceAndRecoversAfterSaveAs)
{
    fs::create_directory(dir.file("Work"));
    const fs::path package = dir.file("Work/Cue.velmoraproj");
    saveThenEdit(package);
    // Renaming the parent folder leaves the package whole but removes its remembered path.
    fs::rename(dir.file("Work"), dir.file("Archive"));

    EXPECT_FALSE(app.performAutosave());
    ASSERT_TRUE(app.saveError());
    EXPECT_EQ(*app.saveError(), failurePrefix + "The saved project location is no longer available. "
                                    "The file “Cue.velmoraproj” could not be found. Check that it still exists, "
                                    "then try again.");
    EXPECT_TRUE(app.autosaveNeedsAttention());
    EXPECT_TRUE(app.hasUnsavedChanges());

    app.setSaveError(std::nullopt); // the alert was dismissed
    // With the attention flag up, repeated attempts fail without setting saveError again, so a
    // dismissed alert does not come back on every firing.
    EXPECT_FALSE(app.performAutosave());
    EXPECT_FALSE(app.performAutosave());
    EXPECT_FALSE(app.saveError());
    EXPECT_TRUE(app.autosaveNeedsAttention());

    // Save As clears the changed flag, so the next firings skip until the next edit.
    const fs::path reachable = dir.file("Cue again.velmoraproj");
    ui->answerSavePanel(reachable);
    ASSERT_TRUE(app.saveAsProject());
    EXPECT_FALSE(app.performAutosave());
    edit("Edited again");
    EXPECT_TRUE(app.performAutosave());
    EXPECT_FALSE(app.autosaveNeedsAttention());
    EXPECT_FALSE(app.saveError());
    EXPECT_EQ(savedCueName(reachable), "Edited again");
}

TEST_F(AutosaveTest, TheFirstFailureShowsTheSaveReasonBelowTheSentence)
{
    const fs::path package = dir.file("Cue.velmoraproj");
    saveThenEdit(package);
    // Nothing to write: the save fails before it leaves a reason of its own.
    app.setMidiParser(nullptr);
    app.setSaveError(std::nullopt);
    EXPECT_FALSE(app.performAutosave());
    // Comparing the optional directly is enough, as an empty one is unequal to any string.
    EXPECT_EQ(app.saveError(), failurePrefix + "The project could not be saved because no MIDI file is open.");

    // A remembered location that is not a bookmark of ours.
    app.setAutosaveNeedsAttention(false);
    // The attention flag had to be lowered first, or this second failure would be silent. The
    // parser is still null, yet the location is the expected reason, so the location must be
    // judged before the MIDI.
    app.currentProjectBookmarkData = std::string("not a bookmark");
    app.setSaveError(std::nullopt);
    EXPECT_FALSE(app.performAutosave());
    ASSERT_TRUE(app.saveError());
    // rfind from position 0 is a starts-with test. The detail after the location sentence is left
    // open.
    EXPECT_EQ(app.saveError()->rfind(failurePrefix + "The saved project location is no longer available. ", 0), 0u);
}

} // namespace
