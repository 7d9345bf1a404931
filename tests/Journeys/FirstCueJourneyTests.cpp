// A new user's first cue: made from a MIDI file on the welcome page, played, marked, saved, and
// found again in the recent list at the next launch.
#include "Journeys/Journey.h"

#include "Controls/WorkbenchButtons.h"
#include "Platform/FileWrapper.h"
#include "Project/VelmoraDocument.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineView.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WelcomeWorkspace.h"
#include "Workspace/WorkspaceControlBar.h"

#include <QMainWindow>

#include <cmath>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// The timecode readout as the person reads it.
QString timecodeShown(VelmoraApp& app)
{
    SMPTELCDView* smpte = app.contentView()->controlBar()->display()->smpte();
    QStringList segments;
    for (int segment = 0; segment < smpte->segmentCount(); ++segment)
        segments << smpte->displayText(segment);
    return segments.join(':');
}

std::size_t eventCount(AppState& state)
{
    return state.activeStreamers().size() + state.activePunches().size() + state.activeFlutters().size();
}

TEST_F(Journey, ANewCueIsPlayedMarkedSavedAndReopenedFromTheRecentList)
{
    const fs::path midi = files.file("Main Title.mid");
    plainCueMidi({.quarterNotes = 64}).write(midi);
    const fs::path project = files.file("Main Title.velmoraproj");

    // First launch: the welcome page. "New Cue…", and the MIDI file chosen in the file dialog.
    VelmoraApp& first = launch();
    WelcomeWorkspace* welcome = first.contentView()->welcome();
    ASSERT_TRUE(welcome && welcome->isVisible());
    chooseInNextFileDialog(midi);
    click(welcome->newCueButton());
    ASSERT_TRUE(waitFor([&] { return first.state().midiParser() && first.contentView()->showsWorkspace(); }))
        << "the chosen MIDI file did not open";
    EXPECT_EQ(first.mainWindow()->windowTitle(), "Main Title");

    // Space plays: the timecode runs and the picture moves.
    VisualizerPreviewView* picture = first.contentView()->picture()->preview();
    ASSERT_TRUE(settle());
    const QString stoppedAt = timecodeShown(first);
    const QImage stillPicture = onScreen(picture);
    ASSERT_TRUE(pressUntil({"space"}, [&] { return first.state().isPlaying(); })) << "Space did not start playback";
    EXPECT_TRUE(waitFor([&] { return timecodeShown(first) != stoppedAt; })) << "the timecode stood still";
    EXPECT_TRUE(waitFor([&] { return onScreen(picture) != stillPicture; })) << "the picture stood still";
    ASSERT_TRUE(waitFor([&] { return first.state().playheadPosition() > 1.0; }));

    // Space again stops, and stays stopped.
    ASSERT_TRUE(pressUntil({"space"}, [&] { return !first.state().isPlaying(); })) << "Space did not stop playback";
    ASSERT_TRUE(settle());
    EXPECT_FALSE(first.state().isPlaying());
    EXPECT_FALSE(first.state().show()) << "the cue must not have turned into a show";

    // W, P and F: a white streamer, a punch and a flutter where playback stopped.
    press({"w", "p", "f"});
    ASSERT_TRUE(waitFor([&] { return eventCount(first.state()) == 3; }));
    EXPECT_EQ(first.state().activeStreamers().size(), 1u);
    EXPECT_EQ(first.state().activePunches().size(), 1u);
    EXPECT_EQ(first.state().activeFlutters().size(), 1u);
    const double markedAt = first.state().activePunches().at(0).punchTime;
    EXPECT_GT(markedAt, 0) << "marked where playback stopped, not at the start";

    // Ctrl+S: the save panel asks where; the project is written there.
    chooseInNextFileDialog(project);
    press({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fs::exists(project) && !first.state().hasUnsavedChanges(); }))
        << "Ctrl+S did not save";
    quit();

    // Next launch: the saved project heads the recent list; one click opens it with its events.
    VelmoraApp& second = launch();
    welcome = second.contentView()->welcome();
    ASSERT_TRUE(welcome && welcome->isVisible());
    const auto recent = second.state().mergedRecentFiles();
    ASSERT_FALSE(recent.empty());
    ASSERT_EQ(recent.front().kind, AppStateTypes::RecentFileKind::project);
    ASSERT_FALSE(welcome->recentRows().empty());
    click(welcome->recentRows().front());
    ASSERT_TRUE(waitFor([&] { return second.state().midiParser() && eventCount(second.state()) == 3; }))
        << "the recent project did not reopen with its events";
    EXPECT_EQ(second.state().activeStreamers().size(), 1u);
    EXPECT_EQ(second.state().activePunches().size(), 1u);
    EXPECT_EQ(second.state().activeFlutters().size(), 1u);
    EXPECT_NEAR(second.state().activePunches().at(0).punchTime, markedAt, 1e-6);
    EXPECT_FALSE(second.state().hasUnsavedChanges());
}

// A streamer at 6.0 s held at 8.0 s while the minute's autosave comes, then Escape and the release:
// the streamer is back at 6.0 s, and so it is on disk once nothing is left to save.
TEST_F(Journey, AStreamerHeldOverAnAutosaveAndCancelledIsNeverSavedWhereItWasHeld)
{
    const fs::path midi = files.file("Reel 1.mid");
    plainCueMidi({.quarterNotes = 64}).write(midi);
    const fs::path project = files.file("Reel 1.velmoraproj");
    VelmoraApp& app = launch();
    AppState& state = app.state();
    chooseInNextFileDialog(midi);
    click(app.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return state.midiParser() && app.contentView()->showsWorkspace(); }));
    state.setActiveStreamers({streamerAt(6.0, 2.0)});
    chooseInNextFileDialog(project);
    press({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fs::exists(project) && !state.hasUnsavedChanges(); })) << "Ctrl+S did not save";
    auto savedAt = [&] {
        return VelmoraDocument(FileWrapper::read(project, VelmoraDocument::maximumProjectBytes))
            .project.activeStreamers.at(0)
            .punchTime;
    };
    auto shownAt = [&] { return state.activeStreamers().at(0).punchTime; };

    TimelineCanvas* canvas = app.mainWindow()->findChild<TimelineView*>()->canvas();
    ASSERT_TRUE(settle());
    const double y = canvas->layout().trackTop() + streamerBarLayout(canvas->layout().trackHeight).centerY;
    auto at = [&](double time) { return QPoint(int(std::lround(canvas->widgetX(time))), int(y)); };
    ASSERT_GT(at(5.5).x(), 0);
    ASSERT_LT(at(7.5).x(), canvas->width());
    // Pressed inside the bar half a second before its end, moved two seconds on and held there.
    pressMouse(canvas, at(5.5));
    for (double time : {6.0, 6.5, 7.0, 7.5})
        moveMouse(canvas, at(time));
    ASSERT_TRUE(waitFor([&] { return EditingGesture::active() && std::abs(shownAt() - 8.0) < 1e-6; }))
        << "the drag did not take the streamer to 8.0 s";

    EXPECT_FALSE(state.performAutosave()) << "the autosave wrote a drag still held";
    EXPECT_EQ(savedAt(), 6.0);

    press({"Escape"});
    ASSERT_TRUE(waitFor([&] { return !EditingGesture::active(); })) << "Escape did not cancel the drag";
    EXPECT_EQ(shownAt(), 6.0);
    releaseMouse();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitFor([&] { return !state.hasUnsavedChanges(); }));
    EXPECT_EQ(shownAt(), 6.0);
    EXPECT_EQ(savedAt(), 6.0);
}

} // namespace
} // namespace velmora::test
