/*
 * Loads, replaces and closes cues through AppState, using small MIDI files written to a temporary
 * directory. The fixture puts the state into a populated open cue, and a matching check tells
 * whether that cue survived a refused or failed load. Tests that load successfully look at which
 * values were replaced, reset or kept instead. Alerts and beeps go to a scripted interaction
 * object, so an answer has to be queued before the call that asks for it. The last test leaves
 * cues aside and covers how AppState finds, shows and dismisses Qt windows.
 */
#include "Platform/NotificationCenter.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

StreamerConfig streamer(double punchTime, double duration)
{
    return velmora::test::drawnStreamerAt(punchTime, duration);
}

// Only the name is filled in, because the tests count history entries and compare names without
// running an action.
AppState::UndoAction step(const char* name)
{
    return AppState::UndoAction{AppState::UndoAction::General{{}, {}, name}};
}

// GoogleTest builds a new fixture for each test, so files, scripted answers and state do not carry
// over. Members are destroyed in reverse order: the state goes before the interaction object and
// the directory it was used with.
class LoadMIDITest : public ::testing::Test {
protected:
    // A 4/4 cue at `bpm`; `smpte` holds the five SMPTE offset bytes, or is empty for none.
    std::filesystem::path writeCue(const std::string& name, std::vector<std::uint8_t> smpte = {0x21, 0, 0, 0, 0},
                                   double bpm = 120)
    {
        MidiBuilder midi;
        midi.tempo(bpm).timeSignature(4, 4);
        // No offset event differs from an offset of zeros: the rate sits in the upper bits of the
        // hour byte, so any event that is written also states a frame rate.
        if (!smpte.empty())
            midi.smpteOffset(smpte);
        midi.track(1).note(60, 0, 16).marker("Hit", 4);
        const auto path = dir.file(name);
        midi.write(path);
        return path;
    }

    // An open cue with edits, history, a selection and unsaved changes.
    void makeOpenCue()
    {
        // The load has to come first, since it clears the streamers, selection, history and
        // unsaved flag set below. A failed ASSERT leaves only this helper; the calling test is
        // marked as failed but runs on.
        ASSERT_TRUE(app.loadMIDI(writeCue("open.mid"), false));
        app.setActiveStreamers({streamer(5, 2)});
        app.setSelectedStreamerIDs({app.activeStreamers()[0].id});
        app.setUndoStack({step("Add Streamer")});
        app.setCueName("Open cue");
        app.setHasUnsavedChanges(true);
        app.currentProjectBookmarkData = std::string("bookmark");
    }

    // Expects the values makeOpenCue set, so it is meaningful only after that call. Streamers and
    // selection are compared by count, the undo entry by name.
    void expectOpenCueUntouched()
    {
        EXPECT_EQ(app.midiFileURL(), dir.file("open.mid"));
        EXPECT_EQ(app.cueName(), "Open cue");
        EXPECT_EQ(app.activeStreamers().size(), 1u);
        EXPECT_EQ(app.selectedStreamerIDs().size(), 1u);
        // Asserted rather than expected, because the next line reads element 0.
        ASSERT_EQ(app.undoStack().size(), 1u);
        EXPECT_EQ(app.undoStack()[0].name(), "Add Streamer");
        EXPECT_TRUE(app.hasUnsavedChanges());
        EXPECT_EQ(app.currentProjectBookmarkData, "bookmark");
    }

    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(LoadMIDITest, LoadingMakesTheFileTheOpenCue)
{
    makeOpenCue();
    // These values differ from what a load must leave behind, so the expectations below cannot
    // pass merely because nothing was set.
    app.setStartingBar(5);
    app.setClickOutEnabled(true);
    app.setShow(ShowProject("Act Show"));
    app.setIsShowPlayback(true);
    app.setShowMediaMessage(std::string("Film missing"));
    // Both counters only have to change with the load; by how much is left open.
    const auto generation = app.documentGeneration;
    const auto importGeneration = app.importGeneration;
    // 0x21 is 001 00001 in bits: rate code 1, which stands for 25 fps, and hour 1.
    const auto path = writeCue("1m2 Arrival.mid", {0x21, 0, 0, 0, 0}); // 01:00:00:00 at 25 fps
    ASSERT_TRUE(app.loadMIDI(path, false));

    EXPECT_EQ(app.midiFileURL(), path);
    ASSERT_TRUE(app.midiParser());
    // The cue name drops the file extension, while the recent list further down keeps it.
    EXPECT_EQ(app.cueName(), "1m2 Arrival");
    EXPECT_EQ(app.smpteTimecode, "01:00:00:00");
    EXPECT_EQ(app.selectedFrameRate(), AppState::FrameRate::twentyFive);
    EXPECT_EQ(app.startingBar(), 1);
    EXPECT_EQ(app.embeddedMarkers().size(), 1u);
    EXPECT_FALSE(app.clickOutEnabled());
    EXPECT_FALSE(app.clickEvents());
    EXPECT_TRUE(app.activeStreamers().empty());
    EXPECT_TRUE(app.selectedStreamerIDs().empty());
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.currentProjectBookmarkData);
    EXPECT_FALSE(app.loadError());
    EXPECT_TRUE(app.hasPrewarmedAudioEngine);
    EXPECT_FALSE(app.show()); // the show was closed
    EXPECT_FALSE(app.isShowPlayback());
    EXPECT_FALSE(app.showMediaMessage());
    EXPECT_NE(app.documentGeneration, generation);
    EXPECT_NE(app.importGeneration, importGeneration);
    ASSERT_FALSE(app.recentMIDIFiles().empty());
    EXPECT_EQ(app.recentMIDIFiles()[0].displayName, "1m2 Arrival.mid");

    // A file without an SMPTE offset keeps the project rate and starts at one hour.
    ASSERT_TRUE(app.loadMIDI(writeCue("plain.mid", {}), false));
    EXPECT_EQ(app.smpteTimecode, "01:00:00:00");
    // The 25 fps was set by the load before this one, so the order of these loads matters.
    EXPECT_EQ(app.selectedFrameRate(), AppState::FrameRate::twentyFive);
    // Rate code 2 is the drop-frame rate, hence the semicolon before the frames. The bytes are
    // hour 2, minute 3, second 4, frame 5 and no fractional frames.
    ASSERT_TRUE(app.loadMIDI(writeCue("drop.mid", {0x40 | 2, 3, 4, 5, 0}), false)); // 29.97 fps
    EXPECT_EQ(app.smpteTimecode, "02:03:04;05");
    EXPECT_EQ(app.selectedFrameRate(), AppState::FrameRate::twentyNineNineSeven);
    // One entry for each of the files open.mid, 1m2 Arrival.mid, plain.mid and drop.mid.
    EXPECT_EQ(app.recentMIDIFiles().size(), 4u);
}

TEST_F(LoadMIDITest, ABrokenFileLeavesTheOpenCueAndItsHistoryUntouched)
{
    makeOpenCue();
    const auto broken = dir.file("broken.mid");
    // The length is passed because the text contains zero bytes: 4 for the tag, 4 for the chunk
    // size and 7 of text make 15. Without it the string would end after the tag.
    std::ofstream(broken, std::ios::binary) << std::string("MThd\0\0\0\6garbage", 15);
    const auto truncated = dir.file("truncated.mid");
    {
        MidiBuilder midi;
        midi.tempo(120).track(1).note(60, 0, 4);
        const std::string bytes = midi.bytes();
        // The cut removes the end of the last track, including its end-of-track event. The unnamed
        // stream closes at the end of the statement, so the bytes are written out before the load
        // reads them.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 9);
    }
    for (const auto& path : {broken, truncated, dir.file("missing.mid"), dir.path()}) {
        // Cleared in every round, as an error left by the previous path would otherwise satisfy
        // the check below.
        app.setLoadError(std::nullopt);
        EXPECT_FALSE(app.loadMIDI(path, false)) << path;
        EXPECT_TRUE(app.loadError()) << path;
        expectOpenCueUntouched();
    }
    // With false as the second argument the unsaved changes raise no question, and the failures
    // are reported through loadError alone.
    EXPECT_TRUE(ui->alerts.empty());
}

TEST_F(LoadMIDITest, UnsavedChangesAreConfirmedFirst)
{
    makeOpenCue();
    const auto next = writeCue("next.mid");

    ui->answerAlert("Cancel");
    EXPECT_FALSE(app.loadMIDI(next, true));
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Save changes before replacing this project?");
    EXPECT_EQ(ui->alerts[0].message, "The current project and all of its cues will be closed.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Save", "Discard Changes", "Cancel"}));
    expectOpenCueUntouched();

    ui->answerAlert("Save"); // a save that does not happen keeps the open project
    EXPECT_FALSE(app.loadMIDI(next, true));
    expectOpenCueUntouched();

    // An editor that refuses to commit stops everything with a beep, before any alert.
    {
        auto refusing = NotificationCenter::defaultCenter().observe(DocumentEditing::notification, [](const Notification& n) {
            // The request travels as a shared pointer, so the code that posted it sees the flag
            // cleared here.
            std::any_cast<std::shared_ptr<DocumentEditing::Request>>(n.object)->accepted = false;
        });
        EXPECT_FALSE(app.loadMIDI(next, true));
        EXPECT_EQ(ui->beeps, 1);
        // The two alerts are those answered with Cancel and Save above; the refusal must not add a
        // third.
        EXPECT_EQ(ui->alerts.size(), 2u);
        expectOpenCueUntouched();
    }

    // While a project is being opened nothing is asked.
    app.isOpeningProject = true;
    // The open cue still has unsaved changes here, yet it is replaced without an alert.
    EXPECT_TRUE(app.loadMIDI(next, true));
    app.isOpeningProject = false;
    EXPECT_EQ(ui->alerts.size(), 2u);

    // The load above cleared the flag, so it is set again to bring the alert back.
    app.setHasUnsavedChanges(true);
    ui->answerAlert("Discard Changes");
    EXPECT_TRUE(app.loadMIDI(writeCue("other.mid"), true));
    EXPECT_EQ(app.cueName(), "other");

    // Without unsaved changes there is no alert.
    EXPECT_TRUE(app.loadMIDI(next, true));
    EXPECT_EQ(ui->alerts.size(), 3u);
}

TEST_F(LoadMIDITest, PlayheadStartsAtTheCountInOnAWholeSecond)
{
    struct Case {
        int countInBeats;
        double bpm;
        double expected;
    };
    // 4 beats of 0.5 s start at -2; 3 beats of 0.5 s start at -1.5, rounded down to -2; none: 0.
    const Case cases[] = {{4, 120, -2}, {3, 120, -2}, {0, 120, 0}, {2, 40, -3}};
    for (const auto& c : cases) {
        // Set before the load, which works out the playhead from it. The same file is rewritten in
        // each round with the tempo of that case.
        app.setCountInBeats(c.countInBeats);
        ASSERT_TRUE(app.loadMIDI(writeCue("cue.mid", {}, c.bpm), false));
        EXPECT_EQ(app.playheadPosition(), c.expected) << c.countInBeats << " at " << c.bpm;
        EXPECT_EQ(app.playheadTime, c.expected);
    }
}

TEST_F(LoadMIDITest, ClosingEmptiesTheCueButKeepsTheSettings)
{
    makeOpenCue();
    // The cue was loaded at 25 fps, so finding 50 after closing shows that the setting was kept.
    app.setSelectedFrameRate(AppState::FrameRate::fifty);
    app.setEndLabel("FIN");
    app.setLoadError(std::string("old"));
    app.setSaveError(std::string("old"));
    app.closeProject();
    EXPECT_FALSE(app.midiFileURL());
    EXPECT_FALSE(app.midiParser());
    EXPECT_TRUE(app.activeStreamers().empty());
    EXPECT_TRUE(app.selectedStreamerIDs().empty());
    EXPECT_TRUE(app.embeddedMarkers().empty());
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_EQ(app.playheadPosition(), 0);
    EXPECT_EQ(app.smpteTimecode, "01:00:00:00");
    EXPECT_EQ(app.cueName(), "");
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.currentProjectBookmarkData);
    EXPECT_FALSE(app.loadError());
    EXPECT_FALSE(app.saveError());
    EXPECT_EQ(app.selectedFrameRate(), AppState::FrameRate::fifty);
    EXPECT_EQ(app.endLabel(), "FIN");
    // The recent list outlives the cue: open.mid stays in it after closing.
    EXPECT_EQ(app.recentMIDIFiles().size(), 1u);
}

TEST_F(LoadMIDITest, TheMainWindowIsNeverADialogOrALiveWindow)
{
    // The offscreen platform reports that it cannot raise windows; that is expected here.
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Asked before any window of this test exists, so there is nothing to find.
    EXPECT_EQ(AppState::findMainWindow(), nullptr);
    QWidget live;
    live.setObjectName("live.operator");
    QDialog dialog;
    QMainWindow window;
    // The live window and the dialog are passed over, although both were created earlier.
    EXPECT_EQ(AppState::findMainWindow(), &window);
    QMainWindow named;
    named.setObjectName("VelmoraMainWindow");
    // The object name decides here: the named window wins over the older unnamed one.
    EXPECT_EQ(AppState::findMainWindow(), &named);
    QMainWindow overlay;
    overlay.setObjectName("overlay.controls");
    EXPECT_EQ(AppState::ensureMainWindowVisible(), &named);
    EXPECT_TRUE(named.isVisible());

    QDialog panel;
    panel.show();
    AppState::dismissPanel(&panel);
    EXPECT_TRUE(panel.isVisible()); // only on the next turn of the main loop
    // These two calls stand in for the next turn of the main loop, which a test does not otherwise
    // reach.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.isVisible());
    // The message handler is shared by the whole process, so the previous one goes back for the
    // tests that follow.
    qInstallMessageHandler(previous);
}
