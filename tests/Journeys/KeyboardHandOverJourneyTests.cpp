// The keyboard never falls into the next field: after each step that takes away the control
// holding the keyboard (an opened cue, a readout's typed entry, Save As over a project, a menu
// closed with Escape), Space plays and N toggles snap, on X11 with keys through the X server.
#include "Journeys/Journey.h"

#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineView.h"
#include "Workspace/ContentView.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WelcomeWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

namespace velmora::test {
namespace {

// Adds to Journey the check that closes each step: a step moves the keyboard somewhere, then
// windowKeysWork sends real keys and reads their effect from the app state. The check stops
// playback again but leaves snap flipped and the playhead moved, so later steps cannot count on
// fixed values for either. Its assertions return only from the helper itself, so callers wrap it
// in ASSERT_NO_FATAL_FAILURE to end the test there.
class KeyboardJourney : public Journey {
protected:
    QAbstractButton* visibleButton(const QString& objectName)
    {
        QAbstractButton* found = nullptr;
        waitFor([&] {
            // Searched afresh on each look, as the button may be created or shown later. Hidden
            // namesakes are skipped and the last visible match wins; the result is null once the
            // wait limit passes, so callers check it.
            for (auto* button : app().mainWindow()->findChildren<QAbstractButton*>(objectName))
                if (button->isVisible())
                    found = button;
            return found != nullptr;
        });
        return found;
    }
    // Space plays and stops, N toggles snap; no field took the keys and nothing was renamed.
    void windowKeysWork()
    {
        ASSERT_TRUE(settle());
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == app().mainWindow(); }))
            << "the main window did not get the keyboard back";
        QWidget* keyboard = QApplication::focusWidget();
        // A line edit may keep the keyboard here only if it is a numeric one; an ordinary text
        // field could take the space and the n as typed text.
        if (keyboard && qobject_cast<QLineEdit*>(keyboard)) {
            ASSERT_TRUE(NumericTextInput::holdsNumber(keyboard)) << keyboard->accessibleName().toStdString();
        }
        // Both values are read before any key is sent, so a rename shows as a difference.
        const std::string name = app().state().cueName();
        const bool snap = app().state().isMagneticSnappingEnabled();
        ASSERT_TRUE(pressUntil({"space"}, [&] { return app().state().isPlaying(); })) << "Space did not play";
        ASSERT_TRUE(pressUntil({"space"}, [&] { return !app().state().isPlaying(); }));
        // Compared with the value found on entry because every call flips it: if one call turns
        // snap from off to on, the next must see it go from on to off.
        ASSERT_TRUE(pressUntil({"n"}, [&] { return app().state().isMagneticSnappingEnabled() != snap; }))
            << "N did not toggle snap";
        // Late effects of the keys must have arrived before the name and the show are checked.
        ASSERT_TRUE(settle());
        EXPECT_EQ(app().state().cueName(), name);
        EXPECT_FALSE(app().state().show().has_value()) << "a button made a show";
    }
    // Answers the confirmation to replace a file that comes over the save panel with "Replace".
    void replaceWhenAsked()
    {
        // Polls from whichever event loop is running, so it still fires inside the save dialog's
        // own loop.
        auto* watch = new QTimer;
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, watch, [this, watch] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The file dialog is modal too and fails the cast; a box that is not yet active is
            // looked at again on the next tick, 20 ms later.
            if (!box || !box->isVisible() || !box->isActiveWindow())
                return;
            for (QAbstractButton* button : box->buttons())
                if (button->text().remove('&') == "Replace" || button->text().remove('&') == "Yes") {
                    // Stopped before the click, because click runs the event loop while it waits
                    // and another tick could answer the box twice. Deletion is deferred since the
                    // timer is still running this handler.
                    watch->stop();
                    watch->deleteLater();
                    click(button);
                    return;
                }
        });
        watch->start();
    }
};

// One continuous journey: each block starts from the cue, files and focus the block before left
// behind, so their order matters.
TEST_F(KeyboardJourney, AfterEveryHandOverSpacePlaysAndNTogglesSnap)
{
    const auto first = files.file("Reel 1.mid");
    const auto second = files.file("Reel 2.mid");
    plainCueMidi({.quarterNotes = 64}).write(first);
    plainCueMidi({.quarterNotes = 48}).write(second);
    VelmoraApp& app = launch();
    // Set up before the click, as the dialog may block in its own loop as soon as it opens.
    chooseInNextFileDialog(first);
    click(app.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return app.state().midiParser() && app.contentView()->showsWorkspace(); }));
    InspectorPanel* inspector = app.contentView()->inspector();
    ASSERT_TRUE(waitFor([&] { return inspector->page() == InspectorPanel::Page::projectSettings; }));

    {
        SCOPED_TRACE("\"+ Click In\", then Space in its bar field");
        QAbstractButton* clickSettings = visibleButton("inspector.click");
        ASSERT_NE(clickSettings, nullptr);
        click(clickSettings);
        ASSERT_TRUE(waitFor([&] { return inspector->page() == InspectorPanel::Page::click; }));
        QAbstractButton* addClickIn = visibleButton("click.add.clickIn");
        ASSERT_NE(addClickIn, nullptr);
        click(addClickIn);
        ASSERT_TRUE(waitFor([&] {
            return QApplication::focusWidget() && QApplication::focusWidget()->accessibleName() == "Click In Bar";
        }));
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
    }
    {
        SCOPED_TRACE("the timeline clicked, then Import MIDI");
        TimelineCanvas* canvas = app.mainWindow()->findChild<TimelineView*>()->canvas();
        click(canvas, QPoint(canvas->width() / 2, canvas->height() - 8));
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == canvas; }));
        app.state().setHasUnsavedChanges(false); // no question about the click event added
        chooseInNextFileDialog(second);
        ASSERT_TRUE(pressUntil({"ctrl+i"}, [&] { return QApplication::activeModalWidget() != nullptr || app.state().cueName() == "Reel 2"; }));
        ASSERT_TRUE(waitFor([&] { return app.state().cueName() == "Reel 2"; }));
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
    }
    {
        SCOPED_TRACE("the timecode's seconds double-clicked, 07 typed, Return");
        SMPTELCDView* smpte = app.mainWindow()->findChild<SMPTELCDView*>();
        ASSERT_NE(smpte, nullptr);
        // Segments count from zero, so 2 is the seconds, after hours and minutes.
        doubleClick(smpte, smpte->segmentRect(2).center().toPoint());
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == smpte->entryField(); }));
        type("07");
        press({"Return"});
        ASSERT_TRUE(waitFor([&] { return !smpte->editingSegment(); }));
        // Only the seconds were typed: the frames keep what the playback before left there.
        EXPECT_GE(app.state().playheadPosition(), 7.0);
        EXPECT_LT(app.state().playheadPosition(), 8.0);
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
    }
    {
        SCOPED_TRACE("Save As over the project saved before, Replace");
        const auto project = files.file("Reel 2.velmoraproj");
        chooseInNextFileDialog(project);
        ASSERT_TRUE(pressUntil({"ctrl+shift+s"}, [&] { return QApplication::activeModalWidget() != nullptr || std::filesystem::exists(project); }));
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(project) && !app.state().hasUnsavedChanges(); }));
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
        replaceWhenAsked();
        chooseInNextFileDialog(project);
        // The project file already exists and the first save cleared this flag, so neither could
        // reveal a second save. Raised by hand, the flag shows the save by falling again.
        app.state().setHasUnsavedChanges(true);
        ASSERT_TRUE(pressUntil({"ctrl+shift+s"}, [&] { return QApplication::activeModalWidget() != nullptr || !app.state().hasUnsavedChanges(); }));
        ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget() && !app.state().hasUnsavedChanges(); }))
            << "the project was not saved over";
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
    }
    {
        SCOPED_TRACE("Alt+F, then one Escape");
        QMenu* file = app.mainWindow()->findChild<QMenu*>("menu.file");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(pressUntil({"alt+f"}, [&] { return file->isVisible(); }));
        // Sent once and not through pressUntil, since a second Escape could hide a menu bar that
        // kept the keyboard after the first.
        press({"Escape"});
        ASSERT_TRUE(waitFor([&] { return !file->isVisible() && !app.mainWindow()->menuBar()->hasFocus(); }))
            << "the menu bar kept the keyboard";
        // The key handling leaves the keys alone for a moment after a menu closes.
        QElapsedTimer closed;
        closed.start();
        // Waits with the event loop running, where a plain sleep would hold up the app's own
        // timers and events.
        ASSERT_TRUE(waitFor([&] { return closed.elapsed() > 300; }));
        ASSERT_NO_FATAL_FAILURE(windowKeysWork());
    }
}

} // namespace
} // namespace velmora::test
