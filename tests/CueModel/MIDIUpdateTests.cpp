/*
 * Takes a MIDI update through the application state: a file is chosen or previewed, the resulting
 * plan waits for review, and applying it installs parser, file, markers and events as one undo
 * step. The fixture keeps the temporary folder inside its own directory, so tests can tell exactly
 * when a revision file exists. Many tests compare parser pointers, which shows whether the cue was
 * really replaced. Later tests repeat this within a show, where a plan and its undo step belong to
 * one cue, and through the review sheet, which is driven by key presses and clicks.
 */
#include "Platform/Error.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/DiskFaults.h"
#include "CueModel/LockedEvents.h"
#include "CueModel/MIDIUpdateView.h"
#include "Controls/WorkbenchButtons.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <cstdlib>
#include <filesystem>

using velmora::test::lockedFlutter;
using velmora::test::lockedPunch;
using velmora::test::lockedStreamer;
using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

constexpr auto music = VisualTimingLock::music;

// A state with an open cue (4/4, 120 BPM, 16 bars, a marker "Old") and its temporary folder of its own.
class MIDIUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TMPDIR");
        // The value is copied before setenv below, which may invalidate the pointer.
        previousTemporary = previous ? std::optional<std::string>(previous) : std::nullopt;
        std::filesystem::create_directory(temporary());
        ::setenv("TMPDIR", temporary().c_str(), 1);
        // The cue is written beside the temporary folder and not into it, so that folder stays
        // empty until an update is applied.
        ASSERT_TRUE(app.loadMIDI(writeCue("open.mid", 120, 4, 16, "Old"), false));
        // Kept as a pointer for identity checks: an unchanged cue must still hold this very
        // object.
        oldParser = app.midiParser();
    }
    void TearDown() override
    {
        previousTemporary ? ::setenv("TMPDIR", previousTemporary->c_str(), 1) : ::unsetenv("TMPDIR");
    }

    std::filesystem::path temporary() const { return dir.file("tmp"); }
    // Show cues can only be switched to once their MIDI is analysed: all of them read the open cue's file.
    void cacheCues(const std::vector<Uuid>& ids)
    {
        // The parser and the path are both needed, and both come from the open cue. Call this
        // while that cue is still open.
        for (const Uuid& id : ids) {
            app.cueParsers[id] = oldParser;
            app.cueMIDIURLs[id] = *app.midiFileURL();
        }
    }
    std::vector<std::filesystem::path> temporaryFiles() const
    {
        // Lists direct entries only. An applied update shows up as its private folder, not as the
        // file in it.
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(temporary()))
            files.push_back(entry.path());
        return files;
    }

    // A cue at `bpm`: 4/4, then numerator/4 from bar 5 on, `bars` bars long, with a marker.
    std::filesystem::path writeCue(const std::string& name, double bpm, int numerator, int bars,
                                   const std::string& marker = "New")
    {
        MidiBuilder midi;
        midi.tempo(bpm).timeSignature(4, 4);
        // Beat 16 is the start of bar 5, after four bars of 4/4.
        if (numerator != 4)
            midi.timeSignature(numerator, 4, 16);
        // The note stops one beat before the final bar line, and the cue is rounded up to it: 16
        // bars of 4/4 end the note at beat 63 and the cue at 64.
        midi.track(1).note(60, 0, bars * 4.0 - 1).marker(marker, 2);
        midi.write(dir.file(name));
        return dir.file(name);
    }

    // Only computes a plan. It neither makes it pending nor touches the cue, so a test decides
    // what happens with it.
    MIDIUpdatePlan plan(const std::filesystem::path& url) { return app.previewMIDIUpdate(url); }

    // Members are destroyed in reverse order, so this folder outlives the state, whose revision
    // files lie inside it.
    TempDir dir;
    std::optional<std::string> previousTemporary;
    ScopedUserInteraction ui;
    AppState app{false};
    AppState::ParserRef oldParser;
};

} // namespace

TEST_F(MIDIUpdateTest, ChoosingPutsThePlanUpForReview)
{
    app.setActiveStreamers({lockedStreamer(1, music)});
    const auto slower = writeCue("slower.mid", 60, 4, 8);
    // The answer has to be queued before the command runs, because the panel is answered while
    // chooseMIDIUpdate() is under way.
    ui->answerOpenPanel({slower});
    app.chooseMIDIUpdate();

    ASSERT_EQ(ui->openPanels.size(), 1u);
    EXPECT_EQ(ui->openPanels[0].title, "Update Cue MIDI");
    EXPECT_EQ(ui->openPanels[0].prompt, "Review Update");
    EXPECT_FALSE(ui->openPanels[0].allowsMultipleSelection);
    EXPECT_FALSE(ui->openPanels[0].canChooseDirectories);
    EXPECT_NE(std::find(ui->openPanels[0].fileExtensions.begin(), ui->openPanels[0].fileExtensions.end(), "mid"),
              ui->openPanels[0].fileExtensions.end());

    ASSERT_TRUE(app.pendingMIDIUpdate());
    const MIDIUpdatePlan& pending = *app.pendingMIDIUpdate();
    EXPECT_EQ(pending.url, slower);
    EXPECT_EQ(pending.generation, app.documentGeneration);
    // There is no cue to name outside a show; the generation alone ties the plan to the document.
    EXPECT_FALSE(pending.cueID);
    ASSERT_EQ(pending.changes.size(), 1u);
    // One second is two beats at 120 BPM, and those two beats last 2 s at 60.
    EXPECT_DOUBLE_EQ(pending.changes[0].after, 2);
    // Planning changes nothing and keeps no working copy.
    EXPECT_EQ(app.midiParser(), oldParser);
    EXPECT_EQ(app.activeStreamers()[0].punchTime, 1);
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(MIDIUpdateTest, ChoosingDoesNothingWhilePlayingExportingOrWithoutACue)
{
    // The situations are 0 playing, 1 exporting and 2 no MIDI loaded. Each gets a fresh state, so
    // one flag cannot cover for another.
    for (int situation = 0; situation < 3; ++situation) {
        AppState state(false);
        if (situation < 2) {
            ASSERT_TRUE(state.loadMIDI(dir.file("open.mid"), false));
        }
        if (situation == 0)
            state.setIsPlaying(true);
        if (situation == 1)
            state.setIsExporting(true);
        state.chooseMIDIUpdate();
        EXPECT_TRUE(ui->openPanels.empty()) << situation;
        EXPECT_EQ(ui->beeps, 0);
    }
    // The direct call has no panel to hold back, so without a cue it reports the problem by
    // throwing.
    EXPECT_THROW(AppState(false).previewMIDIUpdate(dir.file("open.mid")), Error);

    // An editing field that refuses to commit stops the command with one beep.
    {
        // The observer lasts as long as the returned object, so the end of the block lets the next
        // command through.
        auto refusing = DocumentEditing::observeCommitRequests([] { return false; });
        app.chooseMIDIUpdate();
        EXPECT_TRUE(ui->openPanels.empty());
        EXPECT_EQ(ui->beeps, 1);
    }

    // A cancelled panel leaves everything as it was.
    app.chooseMIDIUpdate();
    // The count rises to one, which also shows that the refusing field no longer blocks the
    // command.
    EXPECT_EQ(ui->openPanels.size(), 1u);
    EXPECT_FALSE(app.pendingMIDIUpdate());
    EXPECT_FALSE(app.loadError());
}

TEST_F(MIDIUpdateTest, RefusalsSayTheCueWasNotChangedAndLeaveNoFile)
{
    const auto threeFour = writeCue("three-four.mid", 120, 3, 16);
    std::filesystem::create_directory(dir.file("folder.mid"));
    velmora::test::writeFile(dir.file("broken.mid"), "not a MIDI file");
    struct Case {
        std::filesystem::path chosen;
        std::function<void()> prepare;
        std::string expected;
    };
    const Case cases[] = {
        {threeFour, [&] { app.setClickEvents(std::vector{ClickEvent(5, 4, ClickEvent::Kind::clickIn)}); },
         "The cue was not changed. Click In at bar 5, beat 4 is outside the new meter. Move that click event before "
         "updating MIDI."},
        {threeFour,
         [&] {
             // The cases share one state and run in order. Clicks are checked before punches, so
             // the click event left by the case before would give its message here.
             app.setClickEvents(std::nullopt);
             app.setStartingBar(3);
             // 9.5 s is 19 beats: four bars of four and three beats more. With a starting bar of
             // 3, file bar 5 is shown as bar 7.
             app.setActivePunches({lockedPunch(9.5, music)}); // bar 5, beat 4
         },
         "The cue was not changed. An event at bar 7, beat 4 is outside the new meter. Move it or lock it to Picture "
         "before updating MIDI."},
        {dir.file("missing.mid"), {}, "The cue was not changed. " + Error::noSuchFile(dir.file("missing.mid")).message()},
        {dir.file("folder.mid"), {}, "The cue was not changed. " + Error::notRegularFile(dir.file("folder.mid")).message()},
    };
    // A plan is already waiting, so that the loop can see whether a refusal clears or replaces it.
    auto previous = std::make_optional(plan(dir.file("open.mid")));
    app.setPendingMIDIUpdate(previous);
    for (const Case& c : cases) {
        // An empty function would throw when called. The cases without one fail on the file
        // itself, whatever events are set.
        if (c.prepare)
            c.prepare();
        ui->answerOpenPanel({c.chosen});
        app.chooseMIDIUpdate();
        EXPECT_EQ(app.loadError(), c.expected);
        // A refused choice keeps the plan under review.
        EXPECT_EQ(app.pendingMIDIUpdate()->id, previous->id);
        EXPECT_EQ(app.midiParser(), oldParser);
        EXPECT_TRUE(temporaryFiles().empty());
    }

    // A file that is no MIDI file is named as the user chose it, never as the working copy.
    ui->answerOpenPanel({dir.file("broken.mid")});
    app.chooseMIDIUpdate();
    ASSERT_TRUE(app.loadError());
    // A search that may match only at position 0 tests the beginning of the text; the rest of the
    // message is left open.
    EXPECT_EQ(app.loadError()->rfind("The cue was not changed. The file \u201Cbroken.mid\u201D ", 0), 0u)
        << *app.loadError();
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(MIDIUpdateTest, ApplyingIsOneStepThatUndoAndRedoSwitch)
{
    const auto oldURL = *app.midiFileURL();
    const std::vector<StreamerConfig> streamers = {lockedStreamer(1, music), lockedStreamer(2, std::nullopt)};
    const std::vector<PunchConfig> punches = {lockedPunch(3, music)};
    const std::vector<FlutterConfig> flutters = {lockedFlutter(4, music)};
    app.setActiveStreamers(streamers);
    app.setActivePunches(punches);
    app.setActiveFlutters(flutters);
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    app.setPendingMIDIUpdate(update);
    // Events edited after planning are replaced by the planned ones; undo brings the edits back.
    std::vector<PunchConfig> edited = punches;
    // Added after the plan was made, so the plan knows nothing of this punch.
    edited.push_back(lockedPunch(6, std::nullopt));
    app.setActivePunches(edited);
    const auto revision = app.clickRevision;

    app.applyMIDIUpdate(update);

    // Shared by the checks after applying and after each redo, so redo has to reach the same state
    // in full and not just the parser.
    const auto installed = [&] {
        EXPECT_EQ(app.midiParser(), update.parser);
        ASSERT_TRUE(app.midiFileURL());
        // A private folder of the temporary folder, the file under the chosen file's own name.
        EXPECT_EQ(app.midiFileURL()->parent_path().parent_path(), temporary());
        EXPECT_EQ(app.midiFileURL()->filename(), update.url.filename());
        // The private copy must hold the bytes the plan was made from, even if the user's file
        // changes later.
        EXPECT_EQ(velmora::test::readFile(*app.midiFileURL()), update.data);
        ASSERT_EQ(app.embeddedMarkers().size(), 1u);
        EXPECT_EQ(app.embeddedMarkers()[0].text, "New");
        EXPECT_EQ(app.activeStreamers(), update.streamers);
        EXPECT_EQ(app.activePunches(), update.punches);
        EXPECT_EQ(app.activeFlutters(), update.flutters);
        // Beat 8 lies at 4 s in the old tempo and at 8 s in the new one.
        EXPECT_DOUBLE_EQ(app.activeFlutters()[0].flutterTime, 8);
        EXPECT_TRUE(app.hasUnsavedChanges());
    };
    installed();
    const auto revisionURL = *app.midiFileURL();
    EXPECT_FALSE(app.pendingMIDIUpdate());
    EXPECT_EQ(app.undoTitle(), "Undo Update Cue MIDI");
    // Parser, file, markers and all events go into a single step, and setting the events above has
    // added none.
    EXPECT_EQ(app.undoStack().size(), 1u);
    EXPECT_NE(app.clickRevision, revision);
    EXPECT_EQ(app.midiRevisions.size(), 1u);

    // Cleared so that the check after undo can tell that undo itself marks the document as
    // changed.
    app.setHasUnsavedChanges(false);
    app.undo();
    EXPECT_EQ(app.midiParser(), oldParser);
    EXPECT_EQ(app.midiFileURL(), oldURL);
    ASSERT_EQ(app.embeddedMarkers().size(), 1u);
    EXPECT_EQ(app.embeddedMarkers()[0].text, "Old");
    EXPECT_EQ(app.activeStreamers(), streamers);
    // Undo returns to the events as they were just before applying, with the late punch, and not
    // to those the plan started from.
    EXPECT_EQ(app.activePunches(), edited);
    EXPECT_EQ(app.activeFlutters(), flutters);
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_EQ(app.redoTitle(), "Redo Update Cue MIDI");

    app.setHasUnsavedChanges(false);
    app.redo();
    installed();
    // Redo goes back to the file written the first time. A second copy would leave the document
    // with a different path after each round.
    EXPECT_EQ(app.midiFileURL(), revisionURL);
    app.undo();
    app.redo();
    installed();

    // The revision lives while the history or the document holds it.
    EXPECT_TRUE(std::filesystem::exists(revisionURL));
    // This takes away the document's hold on the revision, while the step in the undo history
    // still has one. Emptying the history then drops the last hold, and the file goes.
    app.clearShow();
    EXPECT_TRUE(std::filesystem::exists(revisionURL));
    app.setUndoStack({});
    EXPECT_FALSE(std::filesystem::exists(revisionURL));
}

TEST_F(MIDIUpdateTest, APlanWithoutChangesStillApplies)
{
    const MIDIUpdatePlan update = plan(writeCue("same.mid", 120, 4, 16));
    // No events are set, so nothing can move; the file still counts as new, since its marker
    // differs.
    EXPECT_TRUE(update.changes.empty());
    app.applyMIDIUpdate(update);
    EXPECT_EQ(app.midiParser(), update.parser);
    EXPECT_EQ(app.undoTitle(), "Undo Update Cue MIDI");
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(MIDIUpdateTest, GuardsLeaveThePlanPending)
{
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    const auto refused = [&](const char* why) {
        // The plan is made pending again for each attempt, so the check below shows that this
        // refusal left it in place.
        app.setPendingMIDIUpdate(update);
        app.applyMIDIUpdate(update);
        EXPECT_EQ(app.midiParser(), oldParser) << why;
        EXPECT_TRUE(app.pendingMIDIUpdate()) << why;
        EXPECT_TRUE(app.undoStack().empty()) << why;
        EXPECT_TRUE(app.midiRevisions.empty()) << why;
        // An empty folder shows that the guard comes before the revision is written and not after.
        EXPECT_TRUE(temporaryFiles().empty()) << why;
    };
    // Each flag is reset before the next is set, so every refusal has one possible cause.
    app.setIsPlaying(true);
    refused("playing");
    app.setIsPlaying(false);
    app.setIsExporting(true);
    refused("exporting");
    app.setIsExporting(false);
    app.setIsSavingShow(true);
    refused("saving a show");
    app.setIsSavingShow(false);

    MIDIUpdatePlan elsewhere = update;
    // The plan now names a cue while no show is open, so it cannot belong to what is being edited.
    elsewhere.cueID = Uuid::random();
    app.setPendingMIDIUpdate(elsewhere);
    app.applyMIDIUpdate(elsewhere);
    EXPECT_EQ(app.midiParser(), oldParser);

    // After stopping, the same plan applies.
    app.applyMIDIUpdate(update);
    EXPECT_EQ(app.midiParser(), update.parser);
    EXPECT_FALSE(app.pendingMIDIUpdate());
}

TEST_F(MIDIUpdateTest, APlanOrStepOfAReplacedDocumentDoesNothing)
{
    const auto other = writeCue("other.mid", 90, 4, 8);
    // Planned against the first document, whose generation it carries. Loading another file makes
    // that generation out of date.
    const MIDIUpdatePlan stale = plan(writeCue("slower.mid", 60, 4, 16));
    ASSERT_TRUE(app.loadMIDI(other, false));
    const auto replaced = app.midiParser();
    app.applyMIDIUpdate(stale);
    EXPECT_EQ(app.midiParser(), replaced);
    EXPECT_EQ(app.midiFileURL(), other);
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_TRUE(temporaryFiles().empty());

    // A step whose document was replaced under it leaves the new document alone.
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    app.applyMIDIUpdate(update);
    // Changes the generation but leaves the history in place, so undo finds a step made for a
    // document that is gone. The step must compare generations before it installs anything.
    app.documentGeneration = Uuid::random();
    app.undo();
    EXPECT_EQ(app.midiParser(), update.parser);
}

TEST_F(MIDIUpdateTest, ARevisionThatCannotBeWrittenChangesNothing)
{
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    app.setPendingMIDIUpdate(update);
    {
        // The revision is the one thing written here, and it is written before the cue changes, so
        // a failure leaves nothing to roll back. Keeping the plan pending lets the user try again.
        velmora::test::ScopedWriteFailure diskFull("write");
        app.applyMIDIUpdate(update);
    }
    ASSERT_TRUE(app.loadError());
    // The message names the file as the user chose it, without the path of the private copy.
    EXPECT_EQ(*app.loadError(), "The MIDI revision could not be retained. The file \u201Cslower.mid\u201D could not be "
                                "saved because the disk is full. Free some space, then try again.");
    EXPECT_TRUE(app.pendingMIDIUpdate());
    EXPECT_EQ(app.midiParser(), oldParser);
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(MIDIUpdateTest, APlayheadBeyondAShorterFileMovesToItsEnd)
{
    // 20 s lies inside the old cue of 32 s but past the new one, whose four bars end at 8 s.
    app.setPlayheadPosition(20);
    app.applyMIDIUpdate(plan(writeCue("short.mid", 120, 4, 4)));
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 8 + app.additionalVideoTime());
    app.undo();
    // Undo does not bring back 20 s: the playhead is not part of the step and stays where it was
    // moved.
    EXPECT_DOUBLE_EQ(app.playheadPosition(), 8 + app.additionalVideoTime());

    // 5 s lies within both files, so there is no reason to move the playhead.
    app.setPlayheadPosition(5);
    app.redo();
    EXPECT_EQ(app.playheadPosition(), 5);
}

namespace {

// Two acts: the first holds cues one and two (one selected), the second holds cue three.
ShowCue showCue(Uuid id, const char* name)
{
    ShowCue cue;
    cue.id = id;
    cue.name = name;
    return cue;
}

ShowProject twoActShow(Uuid one, Uuid two, Uuid three)
{
    ShowProject show;
    show.name = "Show";
    ShowAct first;
    first.id = Uuid::random();
    first.cues = {showCue(one, "One"), showCue(two, "Two")};
    // Only cue one starts with a revision, so undo has to bring back a definite value, and a cue
    // that was left alone can be told by having none.
    first.cues[0].midiRevision = Uuid::random();
    first.selectedCueID = one;
    ShowAct second;
    second.id = Uuid::random();
    second.cues = {showCue(three, "Three")};
    second.selectedCueID = three;
    show.acts = {first, second};
    // Act one is selected and cue one within it, so that is the cue a plan made now belongs to.
    show.selectedActID = first.id;
    return show;
}

} // namespace

TEST_F(MIDIUpdateTest, InAShowTheStepFollowsItsCue)
{
    const Uuid one = Uuid::random(), two = Uuid::random(), three = Uuid::random();
    app.setShow(twoActShow(one, two, three));
    // Needed before any plan or switch: the checks below read these tables, and a cue missing from
    // them could not be selected.
    cacheCues({one, two, three});
    const auto oldRevision = app.show()->acts[0].cues[0].midiRevision;
    const auto oldURL = *app.midiFileURL();
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    EXPECT_EQ(update.cueID, one);

    app.applyMIDIUpdate(update);
    const auto newRevision = app.show()->acts[0].cues[0].midiRevision;
    ASSERT_TRUE(newRevision);
    // Applying gives the cue a new revision identifier, so a copy that refers to the old one can
    // be recognised as out of date.
    EXPECT_NE(newRevision, oldRevision);
    // The parser and path stored for the cue must follow the update; otherwise switching away and
    // back would bring the old music again.
    EXPECT_EQ(app.cueParsers[one], update.parser);
    EXPECT_EQ(app.cueMIDIURLs[one], *app.midiFileURL());

    // Switching acts or cues empties the history, so the step is undone where it was made.
    app.undo();
    EXPECT_EQ(app.show()->selectedActID, app.show()->acts[0].id);
    EXPECT_EQ(app.show()->acts[0].selectedCueID, one);
    EXPECT_EQ(app.show()->acts[0].cues[0].midiRevision, oldRevision);
    EXPECT_EQ(app.cueParsers[one], oldParser);
    EXPECT_EQ(app.cueMIDIURLs[one], oldURL);

    app.redo();
    EXPECT_EQ(app.show()->acts[0].selectedCueID, one);
    EXPECT_EQ(app.show()->acts[0].cues[0].midiRevision, newRevision);
    EXPECT_EQ(app.midiParser(), update.parser);

    // Once the show no longer holds the cue, the step installs nothing into the cue edited then.
    app.modifyShow([](std::optional<ShowProject>& show) {
        // After the erase, index 0 is cue two, so the selection must be set after it. The act
        // would otherwise point to a cue it no longer holds.
        show->acts[0].cues.erase(show->acts[0].cues.begin());
        show->acts[0].selectedCueID = show->acts[0].cues[0].id;
    });
    app.undo();
    // The current parser stays although the step was made by the removed cue, and cue two gets no
    // revision.
    EXPECT_EQ(app.midiParser(), update.parser);
    EXPECT_EQ(app.show()->acts[0].cues[0].midiRevision, std::nullopt);
}

TEST_F(MIDIUpdateTest, InAShowAPlanForAnotherCueIsNotApplied)
{
    const Uuid one = Uuid::random(), two = Uuid::random(), three = Uuid::random();
    app.setShow(twoActShow(one, two, three));
    cacheCues({one, two, three});
    const MIDIUpdatePlan update = plan(writeCue("slower.mid", 60, 4, 16));
    app.setPendingMIDIUpdate(update);
    // Moving to another cue keeps the plan pending; applying it is refused until its own cue is
    // selected again.
    app.selectShowCue(two);
    app.applyMIDIUpdate(update);
    EXPECT_EQ(app.midiParser(), oldParser);
    EXPECT_TRUE(app.pendingMIDIUpdate());
    app.selectShowCue(one);
    app.applyMIDIUpdate(update);
    EXPECT_EQ(app.midiParser(), update.parser);
}

TEST_F(MIDIUpdateTest, TheReviewSheetListsTheMovesAndAppliesThemAsOneStep)
{
    QWidget host;
    MIDIUpdatePresenter presenter(app, &host);
    app.setActiveStreamers({lockedStreamer(1, music)});
    app.setActivePunches({lockedPunch(2, music, "Door"), lockedPunch(3, VisualTimingLock::picture)});
    // The presenter reacts to the pending plan, so setting it is what brings up the sheet.
    app.setPendingMIDIUpdate(plan(writeCue("slower.mid", 60, 4, 8)));

    MIDIUpdateView* sheet = presenter.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->fileLabel()->toolTip(), "slower.mid");
    EXPECT_EQ(sheet->nothingMovesLabel(), nullptr);
    // Punches are listed as "Punch"; the picture-locked one stays and is not listed.
    EXPECT_EQ(sheet->rows(), (std::vector<std::vector<QString>>{
                                 {"Streamer", QString::fromStdString(app.smpteString(1)), QString::fromStdString(app.smpteString(2))},
                                 {"Punch", QString::fromStdString(app.smpteString(2)), QString::fromStdString(app.smpteString(4))}}));
    ASSERT_NE(sheet->changesList(), nullptr);
    // Two rows of 28 each, below the height at which the list stops growing.
    EXPECT_EQ(sheet->changesList()->height(), 56);

    // Applying is refused while playing: the sheet stays and nothing changes.
    app.setIsPlaying(true);
    sheet->updateButton()->click();
    EXPECT_TRUE(app.pendingMIDIUpdate());
    EXPECT_EQ(presenter.sheet(), sheet);
    app.setIsPlaying(false);

    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(app.pendingMIDIUpdate());
    // The plan is cleared at once, but the sheet goes away only when the event loop runs, so the
    // test has to let it run.
    EXPECT_TRUE(velmora::test::runMainLoopUntil([&] { return presenter.sheet() == nullptr; }));
    EXPECT_DOUBLE_EQ(app.activeStreamers()[0].punchTime, 2);
    EXPECT_DOUBLE_EQ(app.activePunches()[0].punchTime, 4);
    ASSERT_EQ(app.undoStack().size(), 1u);
    EXPECT_EQ(app.undoStack().back().name(), "Update Cue MIDI");
    app.undo();
    EXPECT_DOUBLE_EQ(app.activeStreamers()[0].punchTime, 1);
    EXPECT_DOUBLE_EQ(app.activePunches()[0].punchTime, 2);
}

TEST_F(MIDIUpdateTest, AReviewWithoutMovesSaysSoAndEscapeCancels)
{
    QWidget host;
    MIDIUpdatePresenter presenter(app, &host);
    // The tempo changes, but the only event is locked to picture, so the plan has no moves to
    // list.
    app.setActivePunches({lockedPunch(2, VisualTimingLock::picture)});
    const std::string longName = std::string(120, 'n') + ".mid";
    app.setPendingMIDIUpdate(plan(writeCue(longName, 60, 4, 8)));

    MIDIUpdateView* sheet = presenter.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->nothingMovesLabel(), nullptr);
    EXPECT_EQ(sheet->nothingMovesLabel()->text(), "No Visual Events Move");
    // The message and the list exclude each other; the one that is not needed is never created and
    // reads as null.
    EXPECT_EQ(sheet->changesList(), nullptr);
    EXPECT_TRUE(sheet->updateButton()->isEnabled());
    // A long file name is shortened in its middle; its tooltip holds it whole.
    sheet->show();
    const QString shown = sheet->fileLabel()->text();
    EXPECT_LT(shown.size(), static_cast<int>(longName.size()));
    EXPECT_TRUE(shown.endsWith(".mid"));
    EXPECT_EQ(sheet->fileLabel()->toolTip(), QString::fromStdString(longName));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(app.pendingMIDIUpdate());
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_DOUBLE_EQ(app.activePunches()[0].punchTime, 2);

    // Each row takes 28 until the list reaches its limit: ten rows would need 280 and are held at
    // 260, as are forty.
    EXPECT_EQ(MIDIUpdateView::listHeight(1), 28);
    EXPECT_EQ(MIDIUpdateView::listHeight(10), 260);
    EXPECT_EQ(MIDIUpdateView::listHeight(40), 260);
}
