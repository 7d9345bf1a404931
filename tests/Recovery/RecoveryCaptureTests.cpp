/*
 * Opens, edits and replaces documents in an AppState whose recovery store lives in a temporary
 * folder, then reads the store back to see which versions were kept, in what order and with which
 * contents. A request either starts a capture, held in recoveryCaptureTask, or waits in
 * recoveryPendingReason behind a running capture or in recoveryDeferredVersion behind a closed
 * gate. Captures finish while the main loop runs, so a test has to pump the loop before it reads
 * the store. The histories are keyed by documentGeneration, which changes when another document
 * takes the place of the open one.
 */
#include "Playback/ReferenceVideo.h"
#include "Project/TemporaryMIDICopy.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Show/LiveShowSettings.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// Gives each test its own folder, store and AppState, so version counts start from zero. The tests
// reach straight into AppState's recovery members to see states that last just until the main loop
// runs again.
class RecoveryCaptureTest : public ::testing::Test {
protected:
    // An AppState built with false opens no store by itself, so the store is configured by hand.
    // The Recovery folder sits inside the test's own folder.
    void SetUp() override { app.configureProjectRecovery(dir.path() / "Recovery", false); }

    // The file name matters as well as the contents: an opened cue takes its name from it, so
    // "1m1.mid" gives a cue named "1m1". A second cue can be given another length, such as 8
    // quarter notes, to make its bytes differ from the default 16.
    fs::path writeCue(const std::string& name, double quarters = 16)
    {
        plainCueMidi({.quarterNotes = quarters}).write(dir.file(name));
        return dir.file(name);
    }

    // Watches the running capture and not a pending reason, so a test that queues a follow-up has
    // to wait for that as well. The assertion leaves just this helper: after a timeout the test is
    // marked as failed but its body goes on.
    void waitForCapture()
    {
        ASSERT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask; }));
    }

    // This session's versions of the open document, newest first.
    std::vector<ProjectRecoveryVersion> versions()
    {
        return app.recoveryStore->versions(app.documentGeneration, std::nullopt);
    }

    // Members are destroyed in reverse order, so app goes first and the folder its store writes to
    // is still there until then. Keep dir above app.
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(RecoveryCaptureTest, AnOpenedCueIsStoredWithItsMIDIBytesAsTheOnlyAsset)
{
    const fs::path file = writeCue("1m1.mid");
    ASSERT_TRUE(app.loadMIDI(file, false));
    waitForCapture();
    auto listed = versions();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].reason, ProjectRecoveryReason::opened);
    EXPECT_FALSE(listed[0].isShow);
    EXPECT_EQ(listed[0].title, app.cueName());

    // Loading the version through the store checks the whole round trip, from the open cue to disk
    // and back, and not just the entry in the list.
    const LoadedProjectRecovery loaded = app.recoveryStore->load(listed[0]);
    ASSERT_TRUE(loaded.snapshot.cue);
    // The stored cue must not point at the user's file, which may have moved or changed by the
    // time of a restore. The MIDI bytes travel in the version instead.
    EXPECT_FALSE(loaded.snapshot.cue->midiFilePath);
    EXPECT_FALSE(loaded.snapshot.cue->midiFileBookmarkData);
    ASSERT_EQ(loaded.snapshot.midiAssets.size(), 1u);
    // Two lookups lead to the bytes: midiAssets gives the asset's key for "track", and assets
    // gives the contents for that key. A cue on its own uses the fixed name "track", while the
    // cues of a show use their ids.
    EXPECT_EQ(loaded.assets.at(loaded.snapshot.midiAssets.at("track")), readFile(file));
    EXPECT_TRUE(loaded.snapshot.artworkAssets.empty());
    EXPECT_TRUE(loaded.snapshot.filmReferences.empty());
    EXPECT_FALSE(loaded.snapshot.sourceProject) << "a never-saved cue names no saved file";

    // An edit is captured by the next automatic request.
    app.setCueName("Main Title");
    // The flag is set by hand so that the automatic request has changes to protect. For a saved
    // document without changes such a request starts no capture.
    app.setHasUnsavedChanges(true);
    app.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
    waitForCapture();
    listed = versions();
    // One version from the opening and one from the edit. The edit adds to the history and does
    // not overwrite the first version, so listed[0] is now the edited cue.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].title, "Main Title");
    EXPECT_EQ(app.recoveryStore->load(listed[0]).snapshot.cue->cueName, "Main Title");
}

// While a capture runs there is room for one follow-up, not a queue. Here the opening and three
// more requests end in two versions: "opened", then "checkpoint".
TEST_F(RecoveryCaptureTest, RequestsDuringACaptureLeaveOneFollowUpWithTheLastReason)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    // The main loop does not run between this line and the wait below, so the opening's capture is
    // still in flight for all three requests.
    ASSERT_TRUE(app.recoveryCaptureTask) << "opening starts a capture";
    app.setCueName("Changed");
    app.recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    app.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt); // dropped
    app.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, std::nullopt);
    EXPECT_EQ(app.recoveryPendingReason, ProjectRecoveryReason::checkpoint);
    // Both must be empty: a reason still pending means that a second capture is yet to come, even
    // when the first has ended.
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask && !app.recoveryPendingReason; }));
    waitForCapture();
    const auto listed = versions();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].reason, ProjectRecoveryReason::checkpoint);
    EXPECT_EQ(listed[1].reason, ProjectRecoveryReason::opened);
}

// Closes the gate in five ways, one after the other, and asks for a version each time. A request
// made then starts nothing but is remembered, so the work is recorded once the gate is open again.
TEST_F(RecoveryCaptureTest, NothingIsRecordedWhileTheGateIsClosed)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    waitForCapture();
    app.setCueName("Changed while the gate was closed");
    app.setHasUnsavedChanges(true);
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    // Each setter both closes and reopens the gate, so a case can be added here without touching
    // the loop.
    const std::vector<Case> cases{
        {"playing", [&](bool on) { app.setIsPlaying(on); }},
        {"export sheet", [&](bool on) { app.setExportSheetPresented(on); }},
        {"saving a show", [&](bool on) { app.setIsSavingShow(on); }},
        {"restoring another document", [&](bool on) { app.setIsRestoringRecovery(on); }},
        {"edit gesture",
         [&](bool on) {
             // The gesture is begun and ended through static calls and not through app. One left
             // open would keep the gate closed for the cases after it.
             if (on)
                 EditingGesture::begin([] { EditingGesture::end(true); });
             else
                 EditingGesture::end(false);
         }},
    };
    for (const Case& c : cases) {
        c.set(true);
        app.recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
        // Checked before the gate reopens, when a capture started by mistake would already show as
        // a task.
        EXPECT_FALSE(app.recoveryCaptureTask) << c.name;
        c.set(false);
    }
    // Still just the opening's version: the main loop has not run since the first request, so the
    // remembered one has had no chance to be stored.
    EXPECT_EQ(versions().size(), 1u);
    // None was lost: the last request made while the gate was closed is recorded once it opens.
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.recoveryDeferredVersion && !app.recoveryCaptureTask; }));
    // Five refused requests add one version, not five, because the deferred slot holds a single
    // request: 1 from the opening plus 1 makes 2.
    ASSERT_EQ(versions().size(), 2u);
    EXPECT_EQ(versions().front().reason, ProjectRecoveryReason::saved);

    // During a restore only the restored document may be recorded.
    app.setIsRestoringRecovery(true);
    EXPECT_TRUE(app.recoveryCaptureAllowed(app.documentGeneration));
    // A random id stands for any document other than the open one. The gate compares ids during a
    // restore, so the document being replaced cannot slip a version in.
    EXPECT_FALSE(app.recoveryCaptureAllowed(Uuid::random()));
    app.setIsRestoringRecovery(false);

    // A saved document without changes needs no automatic version.
    app.setHasUnsavedChanges(false);
    // With a bookmark the cue counts as a saved project. Together with the cleared flag above,
    // this leaves the automatic request nothing to protect.
    app.currentProjectBookmarkData = "saved";
    app.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
    EXPECT_FALSE(app.recoveryCaptureTask);
}

TEST_F(RecoveryCaptureTest, AShowIsStoredWithTheWorkingCueWrittenBackAndEveryCueFile)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    // Adding a cue turns the single open cue into a show, which then holds two cues: the one
    // already open and this shorter one.
    app.addShowCues({writeCue("1m2.mid", 8)});
    ASSERT_TRUE(app.show());
    waitForCapture();
    const ShowCue* working = app.selectedShowCue();
    ASSERT_NE(working, nullptr);
    // The id is copied out because it is needed later to find the same cue in the show loaded from
    // the store.
    const Uuid workingID = working->id;
    // The new name lives in the app's working state and not yet in the show's own cue. The capture
    // has to merge the two in its copy, as the last loop of this test confirms.
    app.setCueName("Edited Cue");
    app.setIsClickMuted(true);

    // Two flags keep a failed checkpoint apart from one that never reports: the wait ends on
    // finished, and stored then tells how it went.
    bool stored = false, finished = false;
    app.recordRecoveryCheckpoint(std::nullopt, [&](bool ok) {
        stored = ok;
        finished = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return finished; }));
    EXPECT_TRUE(stored);

    const auto listed = versions();
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(listed[0].isShow);
    EXPECT_EQ(listed[0].reason, ProjectRecoveryReason::checkpoint);
    const LoadedProjectRecovery loaded = app.recoveryStore->load(listed[0]);
    ASSERT_TRUE(loaded.snapshot.show);
    const ShowProject show = ShowProject::fromJSON(*loaded.snapshot.show);
    EXPECT_EQ(show.clickMuted, true);
    ASSERT_EQ(show.allCues().size(), 2u);
    for (const ShowCue& cue : show.allCues()) {
        // In a show the assets are named by cue id. The bytes are compared with what each cue's
        // parser holds, so a mix-up between the two cues would show.
        EXPECT_EQ(loaded.assets.at(loaded.snapshot.midiAssets.at(cue.id.toString())),
                  app.cueParsers.at(cue.id)->sourceData());
        EXPECT_FALSE(cue.project.midiFilePath);
        if (cue.id == workingID) {
            EXPECT_EQ(cue.name, "Edited Cue");
            EXPECT_GE(cue.duration, 0.01);
        }
    }
    for (const ShowCue& cue : app.show()->allCues())
        EXPECT_NE(cue.name, "Edited Cue") << "taking the copy leaves the open show as it was";
}

TEST_F(RecoveryCaptureTest, AFailedCaptureIsReportedOnceAndTheNextSuccessClearsIt)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    app.addShowCues({writeCue("1m2.mid", 8)});
    waitForCapture();
    // The counts below are relative to this one, so the test does not depend on how many versions
    // opening the cue and adding another have left.
    const std::size_t before = versions().size();
    // A cue whose MIDI file is not loaded cannot be kept: the store refuses a show without its bytes.
    // (Card artwork that cannot be read no longer fails a version: it is left out.)
    const auto second = app.cueParsers.find(app.show()->activeAct()->cues.back().id);
    ASSERT_NE(second, app.cueParsers.end());
    // The map entry stays but its parser becomes null, so the cue has no bytes to store. The
    // parser is kept aside to be put back for the successful capture at the end.
    const AppState::ParserRef parser = std::exchange(second->second, nullptr);
    app.recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    waitForCapture();
    const std::string text = "Save the project to protect your changes. The recovered version could not be read because it is "
                             "damaged or not in the right format. Choose an earlier version.";
    // The same text reaches three places. The notice can be dismissed on its own, while the two
    // errors stay until a capture succeeds.
    EXPECT_EQ(app.recoveryError(), text);
    EXPECT_EQ(app.recoveryStorageError(), text);
    EXPECT_EQ(app.recoveryNotice(), text);
    EXPECT_EQ(versions().size(), before) << "a failed capture writes no version";

    app.setRecoveryNotice(std::nullopt); // dismissed
    // The parser is still missing, so this request fails with the same text as before. That repeat
    // is what must stay quiet.
    app.recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    waitForCapture();
    EXPECT_EQ(app.recoveryNotice(), std::nullopt) << "the same failure is not announced twice";

    app.cueParsers[app.show()->activeAct()->cues.back().id] = parser;
    app.recordRecoveryVersion(ProjectRecoveryReason::saved, std::nullopt);
    waitForCapture();
    EXPECT_EQ(app.recoveryError(), std::nullopt);
    EXPECT_EQ(app.recoveryStorageError(), std::nullopt);
    // Exactly one more than at the start: the two failed captures left nothing behind, and the
    // successful one added its version.
    EXPECT_EQ(versions().size(), before + 1);
}

TEST_F(RecoveryCaptureTest, ReplacingTheDocumentClosesItsHistoryAndClearsTheBrowser)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    waitForCapture();
    const Uuid first = app.documentGeneration;
    app.setRecoveryBrowser(ProjectRecoveryBrowser::history);
    // The browser, its rows and the media folder are filled as if a restore had just been made, so
    // that clearing them can be seen.
    app.setRecoveryEntries(versions());
    app.recoveredMedia = TemporaryMIDICopy::makeFolder("Recovered");
    // The path is copied now because opening the next cue empties recoveredMedia, and the folder's
    // removal is checked after that.
    const fs::path media = app.recoveredMedia->folder();

    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid"), false));
    EXPECT_NE(app.documentGeneration, first);
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
    EXPECT_TRUE(app.recoveryEntries().empty());
    EXPECT_FALSE(app.recoveredMedia);
    // The folder may outlive the call that let go of it, so its removal is waited for and not
    // expected at once.
    EXPECT_TRUE(runMainLoopUntil([&] { return !fs::exists(media); }));
    waitForCapture();
    // The unsaved first cue was closed, so its history is gone.
    EXPECT_TRUE(app.recoveryStore->versions(first, std::nullopt).empty());
}

// Each way of opening a document leaves exactly one "Opened" version, and it is the first: an
// opening whose film is still loading records it once the film has loaded, never drops it.
TEST_F(RecoveryCaptureTest, EveryOpeningHasExactlyOneOpenedVersionAndItComesFirst)
{
    const fs::path cue = writeCue("1m1.mid");
    const fs::path linkedFilm = filmFixture(standardFilm({25, 1}));
    // A separate copy gives the imported film a path of its own, distinct from that of the linked
    // one.
    const fs::path importedFilm = dir.file("Imported.mov");
    fs::copy_file(linkedFilm, importedFilm);

    // Documents made elsewhere: a cue project, and shows with no film, a linked and an imported one.
    const fs::path project = dir.file("Cue.velmoraproj");
    const fs::path plainShow = dir.file("Plain.velmoraproj");
    const fs::path linkedFirst = dir.file("Linked First.velmoraproj");
    const fs::path importedFirst = dir.file("Imported First.velmoraproj");
    {
        // The maker has no recovery store, so writing the documents leaves no versions. It is gone
        // before the first opening below.
        AppState maker(false);
        ASSERT_TRUE(maker.loadMIDI(cue, false));
        ASSERT_TRUE(maker.writeProject(project, true)) << maker.saveError().value_or("");
        maker.ensureShow();
        ASSERT_TRUE(maker.writeShow(plainShow, true)) << maker.saveError().value_or("");
        // Attaches a film to the selected act and waits until it has loaded. Both conditions are
        // needed, since the callback alone does not show that loading is over.
        auto attach = [&](const fs::path& film, VideoStorage storage) {
            bool done = false;
            maker.attachReferenceVideo(film, storage, nullptr, [&] { done = true; });
            ASSERT_TRUE(runMainLoopUntil([&] { return done && !maker.referenceVideo().isLoading(); }));
        };
        attach(linkedFilm, VideoStorage::linked);
        const Uuid first = maker.show()->activeAct()->id;
        const std::optional<Uuid> second = maker.addAct();
        ASSERT_TRUE(second);
        attach(importedFilm, VideoStorage::embedded);
        // A show opens on the act that was selected when it was written. The first act is selected
        // again for "Linked First" and the second for "Imported First", each time waiting for its
        // film before writing.
        ASSERT_TRUE(maker.selectAct(first, false));
        ASSERT_TRUE(runMainLoopUntil([&] { return !maker.referenceVideo().isLoading(); }));
        ASSERT_TRUE(maker.writeShow(linkedFirst, true)) << maker.saveError().value_or("");
        ASSERT_TRUE(maker.selectAct(*second, false));
        ASSERT_TRUE(runMainLoopUntil([&] { return !maker.referenceVideo().isLoading(); }));
        ASSERT_TRUE(maker.writeShow(importedFirst, true)) << maker.saveError().value_or("");
        ASSERT_EQ(maker.show()->acts[1].video->storage, VideoStorage::embedded);
    }

    struct Opening {
        const char* name;
        std::function<bool(AppState&)> open;
        bool film;
    };
    const std::vector<Opening> openings{
        {"a MIDI file", [&](AppState& state) { return state.loadMIDI(cue, false); }, false},
        {"a cue project", [&](AppState& state) { return state.openProject(project); }, false},
        {"a show without films", [&](AppState& state) { return state.openProject(plainShow); }, false},
        {"a show opening on its linked film", [&](AppState& state) { return state.openProject(linkedFirst); }, true},
        {"a show opening on its imported film", [&](AppState& state) { return state.openProject(importedFirst); }, true},
    };
    int round = 0;
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.name);
        AppState state(false);
        // Every round gets its own folder, "Recovery 1" to "Recovery 5", so the history read at
        // the end belongs to that opening alone.
        state.configureProjectRecovery(dir.path() / ("Recovery " + std::to_string(++round)), false);
        ASSERT_TRUE(opening.open(state)) << state.loadError().value_or("");
        if (opening.film) {
            // The film may be ready already or still on its way; either is fine here. What matters
            // is that the opening's version survives the wait.
            EXPECT_TRUE(state.referenceVideo().isLoading() || state.referenceVideo().duration() > 0);
        }
        // A version put off by a loading film sits in the deferred slot, so waiting for the film
        // and the capture task alone could end too early.
        ASSERT_TRUE(runMainLoopUntil([&] {
            return !state.referenceVideo().isLoading() && !state.recoveryDeferredVersion && !state.recoveryCaptureTask &&
                   !state.recoveryPendingReason;
        }));
        if (opening.film) {
            EXPECT_GT(state.referenceVideo().duration(), 0) << "the film loaded";
        }
        // Edits after the opening only add later versions.
        if (state.show())
            state.modifyShow([](std::optional<ShowProject>& show) { show->name = "Edited"; });
        else
            state.setCueName("Edited");
        state.setHasUnsavedChanges(true);
        state.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
        ASSERT_TRUE(runMainLoopUntil([&] { return !state.recoveryCaptureTask; }));

        const auto listed = state.recoveryStore->versions(state.documentGeneration, std::nullopt); // newest first
        ASSERT_FALSE(listed.empty());
        // The list runs from newest to oldest, so the last entry is the first version recorded.
        // The count that follows rules out a second "opened" version made when the film finished
        // loading.
        EXPECT_EQ(listed.back().reason, ProjectRecoveryReason::opened);
        EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                                [](const ProjectRecoveryVersion& v) { return v.reason == ProjectRecoveryReason::opened; }),
                  1);
        EXPECT_EQ(listed.front().reason, ProjectRecoveryReason::automatic);
    }
}
