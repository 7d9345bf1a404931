/*
 * Lets a second AppState record work in a shared store and end without finishing, then has the
 * test's own AppState offer, restore, refuse or discard what was left. A restore loads a version
 * into a temporary folder while the main loop runs, checks again that the open document may be
 * replaced, and then installs the copy as unsaved work. Before that last step a failure or refusal
 * has to leave the open document alone and remove the folder. The later tests cover the start-up
 * offer, the menu commands and the notice, which share the recovery browser, its entries and the
 * error fields.
 */
#include "CueModel/MIDIParser.h"
#include "Platform/FileSystem.h"
#include "Project/TemporaryMIDICopy.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveShowSettings.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/ImageBytes.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The restore and the recovery sheet's commands against a store that an earlier, crashed run of
// the app shares. Temporary folders go to a private TMPDIR, so what a restore leaves behind is seen.
class RecoveryRestoreTest : public ::testing::Test {
protected:
    // TMPDIR has to point at the private folder before anything asks for a temporary path, and the
    // folder has to exist by then.
    void SetUp() override
    {
        // The old value is copied into a string, since the pointer from getenv may no longer hold
        // after setenv.
        if (const char* previous = std::getenv("TMPDIR"))
            previousTemporary_ = previous;
        fs::create_directories(temporary());
        setenv("TMPDIR", temporary().c_str(), 1);
        app.configureProjectRecovery(root(), false);
    }

    void TearDown() override
    {
        // A variable that was not set before is removed again and not left empty, so later tests
        // in this process see the environment they would have had.
        if (previousTemporary_)
            setenv("TMPDIR", previousTemporary_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // The test's app and the crashed runs both use this folder. That is how one finds what the
    // other left.
    fs::path root() const { return dir.path() / "Recovery"; }
    fs::path temporary() const { return dir.path() / "tmp"; }

    // Lists the folders that restores have left in the private TMPDIR, known by their name prefix.
    // Other temporary files there are ignored.
    std::vector<fs::path> recoveredFolders() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temporary()))
            if (entry.path().filename().string().starts_with("Velmora-Recovered-"))
                found.push_back(entry.path());
        return found;
    }

    fs::path writeCue(const std::string& name, double quarters = 16)
    {
        plainCueMidi({.quarterNotes = quarters}).write(dir.file(name));
        return dir.file(name);
    }

    // Static and given the state, because both the test's app and a crashed run are waited for. It
    // also waits for a pending reason, so no follow-up capture is still to come when it returns.
    static void waitForCapture(AppState& state)
    {
        ASSERT_TRUE(runMainLoopUntil([&] { return !state.recoveryCaptureTask && !state.recoveryPendingReason; }));
    }

    // Another run of the app records `build`'s document and an edit of it, then ends without finishing.
    // Returns the pending versions the store now offers.
    std::vector<ProjectRecoveryVersion> crashedRun(const std::function<void(AppState&)>& build)
    {
        {
            // The document ends up with two versions: "opened" with the cue's first name, and
            // "automatic" with the name "Edited Cue". Waiting between them keeps the rename out of
            // the first.
            AppState crashed(false);
            crashed.configureProjectRecovery(root(), false);
            build(crashed);
            waitForCapture(crashed);
            crashed.setCueName("Edited Cue");
            crashed.setHasUnsavedChanges(true);
            crashed.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
            waitForCapture(crashed);
            // Nothing finishes the session: its lock simply goes, as when the process dies.
            crashed.recoveryStore.reset();
        }
        // Asked of the test's own store, which sees the session as abandoned once its lock is
        // gone. One document gives one pending entry, its newest version.
        return app.recoveryStore->pendingRecoveries();
    }

    // Starts a restore and runs the main loop until it reports. An empty result means that it
    // never did, while false means refused or failed. With confirm set, unsaved changes bring up a
    // question first.
    std::optional<bool> restore(const ProjectRecoveryVersion& version, bool confirm = false)
    {
        std::optional<bool> result;
        app.restoreRecoveryVersion(version, confirm, [&](bool restored) { result = restored; });
        // A fatal assertion cannot be used in a function that returns a value, so a timeout is
        // recorded here and the caller's comparison fails too.
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        return result;
    }

    // The folder is declared before app and so outlives it, which keeps the store's files in place
    // while app is destroyed.
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};

private:
    std::optional<std::string> previousTemporary_;
};

TEST_F(RecoveryRestoreTest, ARestoredCueIsAnUnsavedCopyAndReplacesTheAbandonedWork)
{
    const auto pending = crashedRun([&](AppState& crashed) {
        ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false));
        // The count-in is part of the stored cue, so it must come back with it: 4 beats × 0.5 s =
        // 2 s, which puts the restored playhead at -2.0.
        crashed.setCountInBeats(4); // 4 beats of 0.5 s before the cue
    });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].reason, ProjectRecoveryReason::automatic);

    // Another cue is open when the restore begins, so the test can also check what becomes of the
    // document being replaced.
    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid"), false));
    waitForCapture(app);
    const Uuid before = app.documentGeneration;
    app.setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    app.setRecoveryEntries(pending);

    EXPECT_EQ(restore(pending[0]), true);
    EXPECT_EQ(app.cueName(), "Edited Cue");
    EXPECT_TRUE(app.hasUnsavedChanges());
    // The undo steps belonged to the document that was replaced. Applied to the restored one they
    // would change the wrong cue.
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_TRUE(app.redoStack().empty());
    EXPECT_FALSE(app.currentProjectBookmarkData);
    EXPECT_FALSE(app.isRestoringRecovery());
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt) << "the sheet closes";
    EXPECT_TRUE(app.recoveryEntries().empty());
    EXPECT_DOUBLE_EQ(app.playheadPosition(), -2.0) << "the playhead waits at the start of the count-in";
    EXPECT_DOUBLE_EQ(app.playheadTime, -2.0);

    ASSERT_TRUE(app.midiFileURL());
    ASSERT_TRUE(app.midiParser());
    const fs::path folder = app.midiFileURL()->parent_path();
    // The restored file takes its name from the key its asset is stored under, "track".
    EXPECT_EQ(app.midiFileURL()->filename(), "track.mid");
    ASSERT_TRUE(app.recoveredMedia);
    // The app keeps hold of the folder through recoveredMedia for as long as the document plays
    // from it.
    EXPECT_EQ(app.recoveredMedia->folder(), folder);
    EXPECT_TRUE(folder.filename().string().starts_with("Velmora-Recovered-"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask keeps the permission bits alone. 0700 means that other users of the machine cannot
    // look into the recovered work.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Its first own version is stored, which settles the history it came from.
    const auto own = app.recoveryStore->versions(app.documentGeneration, std::nullopt);
    ASSERT_EQ(own.size(), 1u);
    // The restored copy gets a history under its new document id, beginning with a checkpoint and
    // not with "opened".
    EXPECT_EQ(own[0].reason, ProjectRecoveryReason::checkpoint);
    EXPECT_TRUE(app.recoveryReplacements.empty());
    // The order matters: the abandoned history may go once the copy has a version of its own, or a
    // crash in between could lose both.
    EXPECT_TRUE(app.recoveryStore->pendingRecoveries().empty()) << "restored work is offered no more";
    EXPECT_TRUE(app.recoveryStore->versions(before, std::nullopt).empty()) << "the unsaved cue it replaced is closed";

    // Restoring again replaces the first restore's folder.
    EXPECT_EQ(restore(own[0]), true);
    // The new restore needs its own folder before the old document is let go, so two may exist for
    // a moment. One is left in the end.
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(folder); }));
    EXPECT_EQ(recoveredFolders().size(), 1u);
}

TEST_F(RecoveryRestoreTest, ARestoredShowInstallsTheSelectedCueAndFollowsTheShow)
{
    // Declared out here because the id is set inside the crashed run and compared after that run's
    // state is gone.
    Uuid selected;
    const std::string artwork = pngBytes(8, 8);
    const auto pending = crashedRun([&](AppState& crashed) {
        ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false));
        crashed.addShowCues({writeCue("1m2.mid", 8)});
        ASSERT_TRUE(crashed.show());
        selected = crashed.show()->acts[0].cues.back().id;
        // Selecting the second cue makes it the working one, so the rename in crashedRun goes to
        // it and not to the first.
        crashed.selectShowCue(selected);
        crashed.setIsClickMuted(true);
        // Card artwork imported into the show and never saved into a package.
        crashed.modifyShow([&](std::optional<ShowProject>& show) {
            // The image exists in memory alone, as embedded artwork with its bytes. It can come
            // back after a crash just if the version stored those bytes with the show.
            LiveShowSettings settings;
            LiveRunItem item;
            item.artwork = LiveCardArtwork();
            item.artwork->storage = VideoStorage::embedded;
            item.artwork->importedData = artwork;
            settings.items.push_back(item);
            show->liveSettings = settings;
        });
    });
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(pending[0].isShow);

    EXPECT_EQ(restore(pending[0]), true);
    ASSERT_TRUE(app.show());
    EXPECT_EQ(app.show()->allCues().size(), 2u);
    // Both cues have their MIDI loaded again, not just the one that is showing.
    EXPECT_EQ(app.cueParsers.size(), 2u);
    ASSERT_TRUE(app.recoveredMedia);
    for (const auto& [id, url] : app.cueMIDIURLs) {
        EXPECT_EQ(url.parent_path(), app.recoveredMedia->folder());
        // Cue ids serve as file names here, as they do for the stored assets, so two cues with the
        // same name cannot collide.
        EXPECT_EQ(url.filename(), id.toString() + ".mid");
    }
    for (const ShowCue& cue : app.show()->allCues()) {
        if (cue.id == selected) {
            EXPECT_EQ(cue.name, "Edited Cue") << "the working cue's edit came back with the show";
        }
    }
    // The show stands at film time 0, with the cue placed there loaded from the restored files.
    ASSERT_NE(app.selectedShowCue(), nullptr);
    // The working parser is the very one held for the selected cue, so the app and the show do not
    // work from two separate copies.
    EXPECT_EQ(app.midiParser(), app.cueParsers.at(app.selectedShowCue()->id));
    ASSERT_TRUE(app.midiFileURL());
    EXPECT_EQ(app.midiFileURL()->parent_path(), app.recoveredMedia->folder());
    EXPECT_TRUE(app.isShowPlayback());
    EXPECT_TRUE(app.isClickMuted());
    EXPECT_TRUE(app.hasUnsavedChanges());
    ASSERT_TRUE(app.show()->liveSettings);
    ASSERT_EQ(app.show()->liveSettings->items.size(), 1u);
    EXPECT_EQ(app.show()->liveSettings->items[0].artwork->importedData, artwork) << "the card image came back";
}

// Five restores in a row are turned down, each for another reason, and the open cue has to survive
// all of them. The last restore then succeeds, which shows that the refusals did not use up the
// version.
TEST_F(RecoveryRestoreTest, ARefusedRestoreChangesNothing)
{
    const auto pending = crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid"), false));
    waitForCapture(app);
    const Uuid document = app.documentGeneration;

    // Playback is already running, so the restore is refused before anything loads.
    app.setIsPlaying(true);
    EXPECT_EQ(restore(pending[0]), false);
    EXPECT_FALSE(app.isRestoringRecovery());
    app.setIsPlaying(false);

    {
        // A field holding an invalid entry refuses to commit.
        auto field = DocumentEditing::observeCommitRequests([] { return false; });
        // The observer lives until the closing brace. Past that, the restores below are no longer
        // held back by it.
        EXPECT_EQ(restore(pending[0]), false);
        EXPECT_EQ(ui->beeps, 1);
        EXPECT_FALSE(app.isRestoringRecovery());
    }

    // Another document opened while the version loads: its result is dropped without a word.
    std::optional<bool> result;
    // Called directly and not through the helper, because the test has to act between the start of
    // the load and its end.
    app.restoreRecoveryVersion(pending[0], false, [&](bool restored) { result = restored; });
    EXPECT_TRUE(app.isRestoringRecovery());
    ASSERT_TRUE(app.loadMIDI(writeCue("3m1.mid"), false));
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    // The name comes from "3m1.mid", the cue opened in the meantime. The version that finished
    // loading later did not overwrite it.
    EXPECT_EQ(app.cueName(), "3m1");
    EXPECT_EQ(app.recoveryError(), std::nullopt);
    // The dropped version had its files written out already or on the way, so the cleanup is
    // waited for.
    EXPECT_TRUE(runMainLoopUntil([&] { return recoveredFolders().empty(); }));
    EXPECT_NE(app.documentGeneration, document);

    // Playback started while the version loads drops it the same way.
    result.reset();
    app.restoreRecoveryVersion(pending[0], false, [&](bool restored) { result = restored; });
    // This restore had passed its first check when playback began. The refusal therefore comes
    // from the second check, made after loading.
    app.setIsPlaying(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    app.setIsPlaying(false);
    EXPECT_EQ(result, false);
    EXPECT_EQ(app.cueName(), "3m1");
    EXPECT_EQ(app.recoveryError(), std::nullopt);
    EXPECT_TRUE(runMainLoopUntil([&] { return recoveredFolders().empty(); }));

    // With unsaved changes the user is asked; "Cancel" keeps the open cue and removes the loaded files.
    app.setHasUnsavedChanges(true);
    // The answer is lined up before the call, since the question appears while the restore is
    // running.
    ui->answerAlert("Cancel");
    EXPECT_EQ(restore(pending[0], true), false);
    EXPECT_EQ(ui->alerts.back().title, "Save changes before replacing this project?");
    EXPECT_EQ(app.cueName(), "3m1");
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_TRUE(runMainLoopUntil([&] { return recoveredFolders().empty(); }));

    ui->answerAlert("Discard Changes");
    EXPECT_EQ(restore(pending[0], true), true);
    // "Edited Cue" is the name given in the crashed run, so this is the version from the store and
    // not the cue that was open.
    EXPECT_EQ(app.cueName(), "Edited Cue");
}

TEST_F(RecoveryRestoreTest, AnAlteredVersionIsRefusedAndItsEarlierVersionsAreOffered)
{
    const auto pending = crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    ASSERT_EQ(pending.size(), 1u);
    const ProjectRecoveryVersion damaged = pending[0];
    // Each version is a file named by its id, inside the folder of its session and document.
    const fs::path file =
        app.recoveryStore->documentFolder(damaged.sessionID, damaged.documentID) / (damaged.id.toString() + ".json");
    ASSERT_TRUE(fs::exists(file));
    // The new contents are still well-formed JSON, so the refusal does not rest on a parse error.
    // The index and the other version are left as they were.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"version\":1}";

    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid"), false));
    app.setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    app.setRecoveryEntries(pending);
    EXPECT_EQ(restore(damaged), false);
    ASSERT_TRUE(app.recoveryError());
    EXPECT_TRUE(app.recoveryError()->starts_with("This version could not be restored. ")) << *app.recoveryError();
    EXPECT_EQ(app.recoveryFailedVersion(), damaged);
    // The crashed run stored two versions. With the newest one damaged, the one from the opening
    // is left to offer.
    ASSERT_EQ(app.recoveryEarlierVersions().size(), 1u);
    EXPECT_EQ(app.recoveryEarlierVersions()[0].reason, ProjectRecoveryReason::opened);
    EXPECT_EQ(app.cueName(), "2m1") << "the open cue is untouched";
    EXPECT_TRUE(recoveredFolders().empty());

    // The sheet turns to the earlier versions of the failed project.
    app.showEarlierRecoveryVersions();
    // The sheet remembers which project the rows belong to, and the failure fields are cleared so
    // that the old error does not stand above the new list.
    EXPECT_EQ(app.recoveryEarlierDocument(), damaged);
    ASSERT_EQ(app.recoveryEntries().size(), 1u);
    EXPECT_EQ(app.recoveryEntries()[0].reason, ProjectRecoveryReason::opened);
    EXPECT_EQ(app.recoveryFailedVersion(), std::nullopt);
    EXPECT_TRUE(app.recoveryEarlierVersions().empty());
    EXPECT_EQ(app.recoveryError(), std::nullopt);

    // The earlier version opens.
    EXPECT_EQ(restore(app.recoveryEntries()[0]), true);
    // This version was captured before the rename, so the cue is back under its first name and not
    // as "Edited Cue".
    EXPECT_EQ(app.cueName(), "1m1");
}

TEST_F(RecoveryRestoreTest, TheStartUpOfferWaitsForOtherDialogsAndIsMadeOnce)
{
    QDialog modal;
    // The modality has to be set before the dialog is shown, as a change on a visible window has
    // no effect until it is shown again.
    modal.setWindowModality(Qt::ApplicationModal);
    struct Blocker {
        const char* name;
        std::function<void(bool)> set;
    };
    const std::vector<Blocker> blockers{
        {"settings", [&](bool on) { app.setShowAppSettings(on); }},
        {"overlap review", [&](bool on) { app.setShowOverlapReview(on); }},
        {"export sheet", [&](bool on) { app.setExportSheetPresented(on); }},
        {"playing", [&](bool on) { app.setIsPlaying(on); }},
        {"modal window", [&](bool on) { on ? modal.show() : modal.hide(); }},
    };
    // There must be something to offer before the loop starts. With an empty store the closed
    // browser would prove nothing about the blockers.
    const auto pending = crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    ASSERT_EQ(pending.size(), 1u);
    for (const Blocker& blocker : blockers) {
        blocker.set(true);
        app.presentRecoveryIfNeeded();
        EXPECT_EQ(app.recoveryBrowser(), std::nullopt) << blocker.name;
        // A blocked attempt must not count as the one offer of this launch, or the user would
        // never see it.
        EXPECT_FALSE(app.recoveryStartupPresented) << blocker.name;
        blocker.set(false);
    }
    app.presentRecoveryIfNeeded();
    EXPECT_EQ(app.recoveryBrowser(), ProjectRecoveryBrowser::abandoned);
    EXPECT_EQ(app.recoveryEntries(), pending);
    EXPECT_TRUE(app.recoveryStartupPresented);

    app.setRecoveryBrowser(std::nullopt); // "Not Now"
    app.presentRecoveryIfNeeded();
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt) << "offered once per launch";
}

// A history held by another copy of the app does not keep the window from starting: the offer is given
// up for this launch and the notice says why.
TEST_F(RecoveryRestoreTest, AHistoryHeldElsewhereGivesTheNoticeInsteadOfTheOffer)
{
    crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    // The lock belongs to the open file and not to the process, so a second descriptor in this
    // process holds off the store just as another copy of the app would.
    FileSystem::FileDescriptor other(::open((root() / ".transaction.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    app.presentRecoveryIfNeeded();
    ::flock(other.get(), LOCK_UN);
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
    // Unlike an open dialog, a held history does use up the offer, so start-up does not keep
    // trying.
    EXPECT_TRUE(app.recoveryStartupPresented);
    EXPECT_EQ(app.recoveryNotice(), "Save the project to protect your changes. The recovery history is in use by "
                                    "another copy of Velmora. Try again in a moment.");
}

TEST_F(RecoveryRestoreTest, WithNothingLeftOverTheOfferOpensNothingAndIsNotRepeated)
{
    app.presentRecoveryIfNeeded();
    EXPECT_TRUE(app.recoveryStartupPresented);
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
    // Abandoned work now exists, but the empty first look already counted as the offer. This
    // launch does not look again.
    crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    app.presentRecoveryIfNeeded();
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
}

TEST_F(RecoveryRestoreTest, UnreadableHistoryIsReportedInTheOfferEvenWithNothingToList)
{
    // Follows the store's own layout, with a document folder inside a session folder, so the
    // damaged index is found in the ordinary search.
    const fs::path damaged = root() / "Sessions" / Uuid::random().toString() / "Documents" / Uuid::random().toString();
    fs::create_directories(damaged);
    std::ofstream(damaged / "index.json") << "not an index";
    app.presentRecoveryIfNeeded();
    // The browser opens with no rows because it is the place where the error is shown. Staying
    // closed would hide the fact that some history could not be read.
    EXPECT_EQ(app.recoveryBrowser(), ProjectRecoveryBrowser::abandoned);
    EXPECT_TRUE(app.recoveryEntries().empty());
    EXPECT_EQ(app.recoveryError(), std::string(ProjectRecoveryStore::unreadableHistoryText));
    EXPECT_TRUE(fs::exists(damaged / "index.json")) << "its files are kept";
}

TEST_F(RecoveryRestoreTest, TheMenuCommandsListProjectsAndTheOpenDocumentsVersions)
{
    app.showProjectVersions();
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt) << "no document, no history";

    // The crashed run's versions sit in the same store. The history below must leave them out, and
    // the list of recoverable projects must show nothing else.
    const auto pending = crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid"), false));
    waitForCapture(app);
    app.setCueName("Renamed");
    app.setHasUnsavedChanges(true);
    app.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
    waitForCapture(app);

    app.showProjectVersions();
    EXPECT_EQ(app.recoveryBrowser(), ProjectRecoveryBrowser::history);
    // Two versions of the open cue, one from its opening and one from the rename.
    ASSERT_EQ(app.recoveryEntries().size(), 2u);
    EXPECT_EQ(app.recoveryEntries()[0].reason, ProjectRecoveryReason::automatic) << "newest first";
    EXPECT_EQ(app.recoveryEntries()[1].reason, ProjectRecoveryReason::opened);

    // A failed restore's fields from before are cleared by every opening command.
    app.setRecoveryFailedVersion(pending[0]);
    // These fields are filled as a failed restore would leave them, to see that opening the list
    // clears them.
    app.setRecoveryEarlierVersions(pending);
    app.showRecoverableProjects();
    EXPECT_EQ(app.recoveryBrowser(), ProjectRecoveryBrowser::abandoned);
    EXPECT_EQ(app.recoveryEntries(), pending);
    EXPECT_EQ(app.recoveryFailedVersion(), std::nullopt);
    EXPECT_TRUE(app.recoveryEarlierVersions().empty());

    {
        // A field that refuses to commit stops the menu command as it stops a restore: a beep, and
        // the browser stays closed.
        auto field = DocumentEditing::observeCommitRequests([] { return false; });
        app.setRecoveryBrowser(std::nullopt);
        app.showRecoverableProjects();
        EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
        EXPECT_EQ(ui->beeps, 1);
    }
}

TEST_F(RecoveryRestoreTest, DiscardingAsksFirstAndTakesTheProjectOutOfTheOffer)
{
    const auto pending = crashedRun([&](AppState& crashed) { ASSERT_TRUE(crashed.loadMIDI(writeCue("1m1.mid"), false)); });
    ASSERT_EQ(pending.size(), 1u);
    app.showRecoverableProjects();
    ASSERT_EQ(app.recoveryEntries().size(), 1u);

    ui->answerAlert("Cancel");
    app.discardRecoveryVersion(pending[0]);
    ASSERT_EQ(ui->alerts.size(), 1u);
    // The title names the project as its pending version does, with the name given in the crashed
    // run.
    EXPECT_EQ(ui->alerts[0].title, "Discard Recovery for \u201cEdited Cue\u201d?");
    EXPECT_EQ(ui->alerts[0].message, "The saved project will not change.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Cancel", "Discard Recovery"}));
    EXPECT_EQ(app.recoveryEntries().size(), 1u);
    // The row in the sheet and the history on disk are separate, so "Cancel" has to leave both.
    EXPECT_EQ(app.recoveryStore->pendingRecoveries().size(), 1u);

    ui->answerAlert("Discard Recovery");
    app.discardRecoveryVersion(pending[0]);
    EXPECT_TRUE(app.recoveryEntries().empty());
    EXPECT_TRUE(app.recoveryStore->pendingRecoveries().empty());

    // Without a store only the row goes.
    app.setRecoveryEntries(pending);
    // The rows were put back by hand and the store is gone, so there is no history to discard. The
    // command still has to clear the row and not fail.
    app.recoveryStore.reset();
    ui->answerAlert("Discard Recovery");
    app.discardRecoveryVersion(pending[0]);
    EXPECT_TRUE(app.recoveryEntries().empty());
}

TEST_F(RecoveryRestoreTest, TheNoticeWaitsForAnOpenDocumentAndAFreeWindow)
{
    EXPECT_FALSE(app.canPresentRecoveryNotice()) << "nothing open";
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    EXPECT_TRUE(app.canPresentRecoveryNotice());
    // Each setter blocks the notice and frees it again, so every entry is tried with the others
    // out of the way.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> blockers{
        {"sheet", [&](bool on) { app.setRecoveryBrowser(on ? std::optional(ProjectRecoveryBrowser::history) : std::nullopt); }},
        {"settings", [&](bool on) { app.setShowAppSettings(on); }},
        {"overlap review", [&](bool on) { app.setShowOverlapReview(on); }},
        {"playing", [&](bool on) { app.setIsPlaying(on); }},
        {"restoring", [&](bool on) { app.setIsRestoringRecovery(on); }},
    };
    for (const auto& [name, set] : blockers) {
        set(true);
        EXPECT_FALSE(app.canPresentRecoveryNotice()) << name;
        set(false);
        // Checked after each release too, so a blocker that fails to let go is reported under its
        // own name and not under the next one.
        EXPECT_TRUE(app.canPresentRecoveryNotice()) << name;
    }
}

} // namespace
