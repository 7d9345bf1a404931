// The real main window, driven as a user drives it: menus, keys and a drop.
#include "Shell/AppDelegate.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"

#include "Platform/FilmView.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WorkspaceControlBar.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::launchMainWindow;
using velmora::test::MidiBuilder;
using velmora::test::runMainLoopUntil;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Joins the display's segments with colons into one string, so that two readings can be compared
// to see whether the timecode has moved.
QString smpteText(VelmoraApp& app)
{
    SMPTELCDView* smpte = app.contentView()->controlBar()->display()->smpte();
    QStringList parts;
    for (int segment = 0; segment < smpte->segmentCount(); ++segment)
        parts << smpte->displayText(segment);
    return parts.join(':');
}

// Sends the drop whether or not the enter event was accepted and reports nothing back, so the
// caller has to judge the outcome from the app's state. Both events are handled before sendEvent
// returns, which lets the data live on the stack.
void dropFile(QWidget* window, const fs::path& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

} // namespace

// One session told in two app lifetimes: the first imports, plays, edits and saves, the second
// opens the saved project and looks for the same streamer and film. Each step builds on the state
// left by the one before, so steps can't be reordered freely.
TEST(MainWindowEndToEnd, OpenPlayAddAStreamerUndoRedoSaveCloseAndReopen)
{
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 32).write(dir.file("Main Title.mid"));
    velmora::test::FilmFixtureSpec spec;
    spec.name = "end-to-end";
    spec.frames = 250;
    const fs::path film = velmora::test::filmFixture(spec);

    {
        // The inner scope destroys this app before the second one is created.
        VelmoraApp app(false);
        launchMainWindow(app);
        QMainWindow* window = app.mainWindow();
        EXPECT_EQ(window->windowTitle(), "Velmora");
        EXPECT_FALSE(app.contentView()->showsWorkspace());

        // Import MIDI Files… through the open panel.
        ui->answerOpenPanel({dir.file("Main Title.mid")});
        // The panel's answer is queued before the key is pressed, so it is ready when the shortcut
        // asks for a file. The test then waits for the parser, as the load need not be finished
        // when the key returns.
        QTest::keyClick(window, Qt::Key_I, Qt::ControlModifier);
        ASSERT_TRUE(runMainLoopUntil([&] { return app.state().midiParser() != nullptr; }));
        EXPECT_TRUE(app.contentView()->showsWorkspace());
        EXPECT_EQ(window->windowTitle(), "Main Title");

        // The reference film, dropped on the window.
        dropFile(window, film);
        // A URL alone is not enough: loading has to be over and the film view has to have its
        // player, because the playback step compares the pictures that view shows.
        ASSERT_TRUE(runMainLoopUntil([&] {
            return app.state().referenceVideo().url() && !app.state().referenceVideo().isLoading() &&
                   app.contentView()->picture()->filmView()->player();
        }));
        EXPECT_FALSE(app.state().loadError());

        // Space plays: the timecode readout runs and the picture moves with it.
        const QString before = smpteText(app);
        // The starting values are taken while the transport is stopped, so a later difference
        // comes from playing.
        const auto firstPicture = app.contentView()->picture()->filmView()->shownSerial();
        VisualizerPreviewView* overlay = app.contentView()->picture()->preview();
        const QImage firstOverlay = overlay->grab().toImage();
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(app.state().isPlaying());
        EXPECT_TRUE(runMainLoopUntil([&] {
            return smpteText(app) != before && app.contentView()->picture()->filmView()->shownSerial() != firstPicture;
        }));
        // The overlay is compared by its rendered pixels, which shows that it is repainted during
        // playback.
        EXPECT_TRUE(runMainLoopUntil([&] { return overlay->grab().toImage() != firstOverlay; }));
        // Playback has to stop before the playhead is set below. A running transport could move on
        // from 4.0 before W is handled, and the reopened project is checked for a punch time of
        // 4.0 to within 1e-9.
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_FALSE(app.state().isPlaying());

        // W adds a white streamer at the playhead; Undo and Redo from the Edit menu.
        app.state().setPlayheadPosition(4.0);
        QTest::keyClick(window, Qt::Key_W);
        ASSERT_EQ(app.state().activeStreamers().size(), 1u);
        // QAction::trigger() does nothing on a disabled action, so the menu is brought up to date
        // with the edit before Undo is used, and again before Redo.
        app.menus()->refresh();
        QAction* undo = app.menus()->action("edit.undo");
        // Any text but the bare word passes; the exact wording is left open.
        EXPECT_NE(undo->text(), "Undo");
        undo->trigger();
        EXPECT_TRUE(app.state().activeStreamers().empty());
        app.menus()->refresh();
        app.menus()->action("edit.redo")->trigger();
        ASSERT_EQ(app.state().activeStreamers().size(), 1u);
        // The title is the imported file's name without its extension, plus the mark for the
        // restored streamer that is not saved yet.
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Main Title \u2014 Edited"));

        // Ctrl+S saves the new project where the save panel says.
        ui->answerSavePanel(dir.file("Main Title.velmoraproj"));
        // The file and the flag are checked with no wait in between, so this step relies on the
        // save being complete when the key click returns.
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(fs::exists(dir.file("Main Title.velmoraproj")));
        EXPECT_FALSE(app.state().hasUnsavedChanges());

        // Nothing unsaved: the window closes without a question.
        const auto alerts = ui->alerts.size();
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(app.hasQuit());
        // Compared with the count taken just before closing, so alerts from earlier steps would
        // not matter.
        EXPECT_EQ(ui->alerts.size(), alerts);
    }

    // The first app is gone, so the streamer and the film found below have to come from the saved
    // project. dir and ui live outside the inner scope and serve both apps.
    VelmoraApp app(false);
    launchMainWindow(app);
    ui->answerOpenPanel({dir.file("Main Title.velmoraproj")});
    QTest::keyClick(app.mainWindow(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(runMainLoopUntil([&] { return app.state().midiParser() != nullptr; }));
    ASSERT_EQ(app.state().activeStreamers().size(), 1u);
    // This is the playhead position at which W was pressed, compared with a tolerance after its
    // trip through the project file.
    EXPECT_NEAR(app.state().activeStreamers()[0].punchTime, 4.0, 1e-9);
    // Awaited separately, since a loaded parser does not show that the film is attached yet. Only
    // its URL is checked, not that it has finished loading.
    EXPECT_TRUE(runMainLoopUntil([&] { return app.state().referenceVideo().url().has_value(); })); // the film came back too
}
