// A laptop's 1366x768 screen: the main window opens with its title bar on the screen, the Update
// Cue MIDI sheet takes a first Space as its Return, and Collect Show stays over the main window.
#include "Journeys/Journey.h"

#include "Collect/CollectShowModel.h"
#include "Collect/CollectShowView.h"
#include "Collect/CollectShowWindowController.h"
#include "CueModel/MIDIUpdateView.h"
#include "Shell/MenuCommands.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The frame, title bar and borders included, as the window manager placed it.
bool framedOnScreen(const QWidget* window)
{
    const QRect available = window->screen()->availableGeometry();
    return window->frameGeometry() != window->geometry() && available.contains(window->frameGeometry());
}

TEST_F(Journey, OnALaptopScreenTheWindowsStayReachableAndSpaceChoosesTheDefault)
{
    const fs::path cue = files.file("1m1.mid");
    plainCueMidi({.quarterNotes = 16}).write(cue);
    const fs::path slower = files.file("1m1 v2.mid");
    MidiBuilder().tempo(60).timeSignature(4, 4).note(60, 0, 64).write(slower);

    VelmoraApp& app = launch();
    QMainWindow* main = app.mainWindow();
    ASSERT_EQ(main->screen()->geometry().size(), QSize(1366, 768));
    EXPECT_TRUE(waitFor([&] { return framedOnScreen(main); }))
        << "frame " << main->frameGeometry().y() << "+" << main->frameGeometry().height() << " on "
        << main->screen()->availableGeometry().height();

    // Update Cue MIDI: the sheet opens with the keyboard on "Update MIDI", so Space applies it.
    ASSERT_TRUE(app.state().loadMIDI(cue, false));
    chooseInNextFileDialog(slower);
    app.menus()->action("file.updateCueMIDI")->trigger();
    MIDIUpdateView* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = main->findChild<MIDIUpdateView*>();
        return sheet && sheet->isVisible() && sheet->isActiveWindow();
    })) << "the review sheet did not come up";
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(), "Update MIDI");
    EXPECT_TRUE(framedOnScreen(sheet));
    ASSERT_TRUE(pressUntil({"space"}, [&] { return !app.state().pendingMIDIUpdate(); }));
    EXPECT_EQ(app.state().midiFileURL()->filename(), slower.filename()) << "Space did not apply the update";

    // Collect Show belongs to the main window and holds it: a click on the main window leaves it in front.
    app.state().newShow();
    app.state().addShowCues({cue});
    app.state().setHasUnsavedChanges(false);
    app.menus()->refresh();
    app.menus()->action("file.collectShow")->trigger();
    CollectShowWindowController* controller = CollectShowWindowController::current();
    ASSERT_TRUE(controller);
    QWidget* collect = controller->window();
    ASSERT_TRUE(waitFor([&] { return collect->isActiveWindow() && framedOnScreen(collect); }))
        << "Collect Show did not come up on the screen";
    EXPECT_EQ(collect->parentWidget(), main);
    EXPECT_EQ(QGuiApplication::modalWindow(), collect->windowHandle());
    ASSERT_TRUE(waitFor([&] { return !controller->model().checking(); }));
    click(main, QPoint(main->width() / 2, main->height() - 40));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(waitFor([&] { return collect->isActiveWindow(); })) << "the main window came over Collect Show";
    press({"Escape"});
    EXPECT_TRUE(waitFor([] { return CollectShowWindowController::current() == nullptr; }));
    app.state().setHasUnsavedChanges(false);
}

} // namespace
} // namespace velmora::test
