// The floating overlay controller: per-display placements through the store, showing, locking,
// dragging, display loss, closing with the show, and the panel drawing what the preview draws.

#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/CueTimingFixture.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Overlay/FloatingOverlayCanvas.h"
#include "Overlay/FloatingOverlayController.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/QuietOffscreen.h"
#include "ShowEditor/ShowToolbar.h"
#include "Shell/AppDelegate.h"
#include "Shell/VelmoraApp.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceControlBar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>

#include <gtest/gtest.h>

void PrintTo(const FloatingOverlayPlacement& p, std::ostream* os);
void PrintTo(const FloatingOverlayPlacement& p, std::ostream* os)
{
    *os << "{" << p.displayID << ", " << p.x << ", " << p.y << ", " << p.width << "}";
}

namespace velmora::test {
namespace {

// Two displays side by side: a 1920 × 1080 one and a 2560 × 1440 one to its right.
struct Screens {
    std::vector<LiveDisplay> connected{LiveDisplay{"A", "Left", nullptr}, LiveDisplay{"B", "Right", nullptr}};
    std::map<std::string, QRectF> frames{{"A", QRectF(0, 0, 1920, 1080)}, {"B", QRectF(1920, 0, 2560, 1440)}};

    FloatingOverlayController::DisplaySource source()
    {
        return [this] { return connected; };
    }
    FloatingOverlayController::FrameSource frame()
    {
        return [this](const LiveDisplay& d) { return frames.at(d.id); };
    }
};

class FloatingOverlayControllerTest : public ::testing::Test {
protected:
    FloatingOverlayControllerTest() { app.setMidiParser(plainCue(120, 4, 4, 32)); }

    std::unique_ptr<FloatingOverlayController> make()
    {
        return std::make_unique<FloatingOverlayController>(app, &store, screens.source(), screens.frame());
    }

    QuietOffscreen quiet;
    AppState app{false};
    InMemoryUserDefaults store;
    Screens screens;
};

TEST_F(FloatingOverlayControllerTest, EachDisplayKeepsItsPlacementAcrossLaunchesAndAMissingDisplayFallsBack)
{
    {
        auto controller = make();
        EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 80, 80, 960})); // fitted onto the first display
        controller->setFrame(QRectF(100, 200, 640, 360), std::nullopt, true);
        controller->selectDisplay("B");
        EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 80, 80, 960})); // never used: the default
        controller->setFrame(QRectF(1920 + 300, 400, 1280, 720), std::nullopt, true);
        controller->selectDisplay("A");
        EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 100, 200, 640}));
        controller->selectDisplay("B");
    }
    // The next launch opens where the last save was, and still knows the other display.
    {
        auto controller = make();
        EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 300, 400, 1280}));
        controller->selectDisplay("A");
        EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 100, 200, 640}));
        controller->selectDisplay("B");
    }
    // Launched without display B: the overlay goes to A with A's own placement; B's is kept for its return.
    screens.connected.pop_back();
    auto controller = make();
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 100, 200, 640}));
    EXPECT_EQ(controller->remembered().displays.at("B"), (FloatingOverlayPlacement{"B", 300, 400, 1280}));
    // A display of another size re-fits what was remembered for it.
    screens.connected.push_back(LiveDisplay{"B", "Right", nullptr});
    screens.frames["B"] = QRectF(1920, 0, 1280, 720);
    controller->refreshDisplays();
    controller->selectDisplay("B");
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 0, 0, 1280}));
}

TEST(FloatingOverlayMember, TheStateMakesItsOverlayOnceOnFirstUse)
{
    AppState app{false};
    EXPECT_EQ(app.floatingOverlayStorage, nullptr);
    FloatingOverlayController& controller = app.floatingOverlay();
    EXPECT_EQ(&controller, &app.floatingOverlay());
}

TEST_F(FloatingOverlayControllerTest, WithoutAUserEnvironmentNothingIsStored)
{
    AppState bare{false};
    bare.usesUserEnvironment = false;
    FloatingOverlayController controller(bare, nullptr, screens.source(), screens.frame());
    controller.setFrame(QRectF(10, 10, 480, 270), std::nullopt, true);
    EXPECT_EQ(controller.remembered().displays.at("A"), (FloatingOverlayPlacement{"A", 10, 10, 480}));
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(FloatingOverlayControllerTest, ShowingLockingAndLosingTheDisplay)
{
    auto controller = make();
    controller->toggleVisibility(); // from the menu: shown locked
    ASSERT_TRUE(controller->isVisible());
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_TRUE(controller->isLocked());
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(controller->window()->geometry(), QRect(80, 80, 960, 540));
    EXPECT_FALSE(controller->beginDrag()); // locked: no drag

    controller->setLocked(false);
    EXPECT_FALSE(controller->window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(controller->window()->isVisible());

    // Nudges move by one point, ten with Shift, and stop at the display's edge.
    controller->nudge(Qt::Key_Right, true);
    controller->nudge(Qt::Key_Up, false);
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 90, 79, 960}));
    for (int i = 0; i < 20; ++i)
        controller->nudge(Qt::Key_Up, true);
    EXPECT_EQ(controller->placement().y, 0);
    EXPECT_EQ(controller->window()->geometry(), QRect(90, 0, 960, 540));

    controller->center();
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 480, 270, 960}));
    controller->selectDisplay("B");
    controller->fitDisplay();
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 0, 0, 2560}));
    EXPECT_EQ(controller->window()->geometry(), QRect(1920, 0, 2560, 1440));

    // Its display goes while shown: hidden, unlocked, and the user is told.
    screens.connected.pop_back();
    controller->refreshDisplays();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_FALSE(controller->isLocked());
    EXPECT_EQ(controller->notice(), std::optional<std::string>(FloatingOverlayController::noticeDisplayLost));
    EXPECT_EQ(controller->placement().displayID, "A");

    // Nothing to show: no panel.
    controller->setNotice(std::nullopt);
    app.setMidiParser(nullptr);
    EXPECT_FALSE(controller->available());
    controller->show();
    EXPECT_FALSE(controller->isVisible());
    screens.connected.clear();
    app.setMidiParser(plainCue(120, 4, 4, 32));
    controller->show();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(controller->notice(), std::optional<std::string>(FloatingOverlayController::noticeNoDisplay));
}

TEST_F(FloatingOverlayControllerTest, DraggingMovesAcrossDisplaysResizesFromTheCornerAndCancelsBack)
{
    auto controller = make();
    controller->show();
    ASSERT_TRUE(controller->isVisible());
    ASSERT_FALSE(controller->isLocked());

    // The corner dragged down-left by (-10, 90): the vertical movement wins, 90 × 16/9 = 160 wider.
    ASSERT_TRUE(controller->beginDrag());
    EXPECT_FALSE(controller->beginDrag());
    controller->moveDrag(QPointF(-10, 90), true, std::nullopt);
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 80, 80, 1120}));
    controller->moveDrag(QPointF(-5000, 0), true, std::nullopt); // never narrower than 240
    EXPECT_EQ(controller->placement().width, 240);
    controller->endDrag();
    EXPECT_FALSE(EditingGesture::active());

    // Moving onto the second display puts it there and records it there.
    ASSERT_TRUE(controller->beginDrag());
    controller->moveDrag(QPointF(2000, 100), false, screens.connected[1]);
    controller->endDrag();
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 160, 180, 240}));
    EXPECT_EQ(controller->remembered().selectedDisplayID, "B");

    // A cancelled drag goes back where it began.
    ASSERT_TRUE(controller->beginDrag());
    controller->moveDrag(QPointF(-2000, 0), false, screens.connected[0]);
    EXPECT_EQ(controller->placement().displayID, "A");
    controller->finishDrag(true);
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"B", 160, 180, 240}));
    EXPECT_EQ(controller->window()->geometry(), QRect(2080, 180, 240, 135));
    EXPECT_FALSE(EditingGesture::active());
}

TEST_F(FloatingOverlayControllerTest, ThePanelDrawsWhatThePreviewDrawsAtTheSameTime)
{
    app.setActiveStreamers({streamerAt(3.0, 2.0)});
    app.setActivePunches({punchAt(2.0)});
    app.floatingOverlayStorage = make();
    auto& controller = app.floatingOverlay();
    EXPECT_EQ(&controller, app.floatingOverlayStorage.get());
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    auto* canvas = controller.window()->findChild<FloatingOverlayCanvas*>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->surface()->isVisible()); // unlocked: the frame and grip show

    VisualizerPreviewView preview(app, true, app.showCueLayers());
    preview.resize(canvas->overlay()->size());
    for (double time : {2.0, 2.5}) {
        app.setPlayheadPosition(time);
        QApplication::processEvents();
        const QImage panel = canvas->overlay()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(canvas->overlay()->playheadTime(), time);
        EXPECT_EQ(panel.size(), shown.size());
        EXPECT_TRUE(panel == shown) << time;
    }
    app.setPlayheadPosition(2.0);
    EXPECT_EQ(canvas->overlay()->grab().toImage().pixelColor(480, 270), QColor(Qt::white)); // the punch

    controller.setLocked(true);
    EXPECT_FALSE(canvas->surface()->isVisible());

    // Closing the document's show closes the overlay and forgets its notice.
    controller.setNotice("something");
    app.clearShow();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(controller.notice().has_value());
}

TEST_F(FloatingOverlayControllerTest, DuringAnExportThePanelKeepsOnlyItsFrameAndItsCommandsAreOff)
{
    app.setActivePunches({punchAt(2.0)});
    app.setPlayheadPosition(2.0);
    app.floatingOverlayStorage = make();
    auto& controller = app.floatingOverlay();
    QMenu menu;
    FloatingOverlayActions actions(controller, menu);
    controller.show();
    ASSERT_TRUE(controller.isVisible());
    auto* canvas = controller.window()->findChild<FloatingOverlayCanvas*>();
    ASSERT_NE(canvas, nullptr);
    const auto centre = [&] { return canvas->grab().toImage().pixelColor(480, 270); };
    EXPECT_EQ(centre(), QColor(Qt::white)); // the punch

    // The export starts with no menu open: the panel stays, the overlay goes, the frame and grip stay.
    const auto generation = app.beginExport();
    ASSERT_TRUE(generation);
    EXPECT_TRUE(controller.isVisible());
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(canvas->overlay()->isVisible());
    EXPECT_TRUE(canvas->surface()->isVisible());
    EXPECT_NE(centre(), QColor(Qt::white));
    EXPECT_GT(canvas->grab().toImage().pixelColor(1, 270).red(), 150); // the frame's light outer line

    // The commands are those of an overlay with nothing to show: hiding only.
    EXPECT_FALSE(actions.editAction()->isEnabled());
    EXPECT_TRUE(actions.toggleAction()->isEnabled());
    const FloatingOverlayPlacement before = controller.placement();
    EXPECT_FALSE(controller.beginDrag());
    controller.nudge(Qt::Key_Right, true);
    controller.center();
    controller.fitDisplay();
    controller.selectDisplay("B");
    EXPECT_EQ(controller.placement(), before);
    actions.editAction()->trigger();
    EXPECT_EQ(controller.controlsWindow(), nullptr);
    actions.toggleAction()->trigger();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(actions.toggleAction()->isEnabled());
    controller.toggleVisibility(); // cannot be shown again until the export ends
    EXPECT_FALSE(controller.isVisible());

    // The export ends: everything comes back without the menu being opened.
    ASSERT_TRUE(app.finishExport(*generation, 1.0, std::nullopt));
    EXPECT_TRUE(actions.editAction()->isEnabled());
    EXPECT_TRUE(actions.toggleAction()->isEnabled());
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    canvas = controller.window()->findChild<FloatingOverlayCanvas*>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->overlay()->isVisible());
    EXPECT_EQ(centre(), QColor(Qt::white));
}

TEST_F(FloatingOverlayControllerTest, EditorMenuAndWarningBarFollowTheController)
{
    auto controller = make();
    QMenu menu;
    FloatingOverlayActions actions(*controller, menu);
    FloatingOverlayRecoveryBar bar(*controller);

    // The edit command opens the editor and shows the overlay unlocked.
    actions.editAction()->trigger();
    QWidget* editor = controller->controlsWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "overlay.controls");
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(controller->isLocked());
    EXPECT_EQ(actions.toggleAction()->text(), "Hide Floating Overlay");
    auto* controls = editor->findChild<FloatingOverlayControls*>();
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->showSwitch()->isChecked());

    // The editor grows for field errors and notices, keeping its top edge; the first error in X, Y, Width order shows.
    const int top = editor->geometry().top();
    EXPECT_EQ(editor->height(), 400);
    controller->setPlacementError("Width", "too wide");
    controller->setPlacementError("X", "out of range");
    EXPECT_EQ(editor->height(), 444);
    EXPECT_EQ(FloatingOverlayControls::errorText(*controller), std::optional<QString>("X: out of range"));
    EXPECT_EQ(controls->errorLine()->text(), "X: out of range");
    controller->setPlacementError("X", std::nullopt);
    EXPECT_EQ(controls->errorLine()->text(), "Width: too wide");
    controller->setNotice("Overlay hidden: display disconnected.");
    EXPECT_EQ(editor->height(), 498);
    EXPECT_EQ(editor->geometry().top(), top);
    EXPECT_FALSE(bar.isVisibleTo(bar.parentWidget())); // the editor shows the notice itself

    // While a field error stands, placement operations refuse and the editor cannot close.
    const FloatingOverlayPlacement before = controller->placement();
    controller->center();
    EXPECT_EQ(controller->placement(), before);
    editor->close();
    EXPECT_NE(controller->controlsWindow(), nullptr);
    // Escape with no field focused (the editor's key handling) drops the errors and the fields' entries.
    const Uuid generation = controller->draftGeneration();
    controller->discardFieldEntries();
    EXPECT_TRUE(controller->placementErrors().empty());
    EXPECT_NE(controller->draftGeneration(), generation);
    EXPECT_EQ(editor->height(), 454);

    // Locking disables the fields but not the switches.
    controls->lockSwitch()->click();
    EXPECT_TRUE(controller->isLocked());
    EXPECT_FALSE(controls->fieldGroup()->isEnabled());
    EXPECT_TRUE(controls->showSwitch()->isEnabled());

    // Closing the editor leaves the overlay locked; the warning bar then shows the notice until dismissed.
    controls->lockSwitch()->click();
    EXPECT_FALSE(controller->isLocked());
    controls->closeButton()->click();
    EXPECT_EQ(controller->controlsWindow(), nullptr);
    EXPECT_TRUE(controller->isLocked());
    EXPECT_TRUE(bar.isVisibleTo(bar.parentWidget()));
    EXPECT_EQ(bar.message()->text(), "Overlay hidden: display disconnected.");
    EXPECT_EQ(bar.message()->palette().color(QPalette::WindowText), DS::warning);
    EXPECT_FALSE(bar.dismissButton()->icon().isNull());
    EXPECT_EQ(bar.dismissButton()->accessibleName(), "Dismiss Overlay Warning");
    bar.dismissButton()->click();
    EXPECT_FALSE(controller->notice().has_value());
    EXPECT_FALSE(bar.isVisibleTo(bar.parentWidget()));

    // Nothing to show: the commands are disabled, but a visible overlay can still be hidden.
    app.setMidiParser(nullptr);
    actions.refresh();
    EXPECT_TRUE(actions.toggleAction()->isEnabled());
    EXPECT_FALSE(actions.editAction()->isEnabled());
    actions.toggleAction()->trigger();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(actions.toggleAction()->text(), "Show Floating Overlay");
    EXPECT_FALSE(actions.toggleAction()->isEnabled());
}

TEST_F(FloatingOverlayControllerTest, TheEditorsKeysNudgeCancelADragAndDropFieldErrors)
{
    auto controller = make();
    controller->show();
    controller->showControls();
    QWidget* editor = controller->controlsWindow();
    ASSERT_NE(editor, nullptr);
    QApplication::setActiveWindow(editor);
    editor->setFocus();
    ASSERT_EQ(QApplication::activeWindow(), editor);
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(editor, &event);
        return event.isAccepted();
    };

    press(Qt::Key_Right, Qt::ShiftModifier);
    press(Qt::Key_Down);
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 90, 81, 960}));
    press(Qt::Key_Right, Qt::ControlModifier); // with Control the arrows are not the editor's
    EXPECT_EQ(controller->placement().x, 90);

    // Escape during a drag puts the overlay back where the drag began.
    ASSERT_TRUE(controller->beginDrag());
    controller->moveDrag(QPointF(300, 300), false, std::nullopt);
    press(Qt::Key_Right);
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 390, 381, 960})); // swallowed, not nudged
    press(Qt::Key_Escape);
    EXPECT_FALSE(controller->isDragging());
    EXPECT_EQ(controller->placement(), (FloatingOverlayPlacement{"A", 90, 81, 960}));
    EXPECT_NE(controller->controlsWindow(), nullptr); // that Escape did not close the editor

    // Escape with a field error and no field focused clears it and renews the fields' identity.
    controller->setPlacementError("Y", "out of range");
    const Uuid generation = controller->draftGeneration();
    press(Qt::Key_Escape);
    EXPECT_TRUE(controller->placementErrors().empty());
    EXPECT_NE(controller->draftGeneration(), generation);
    EXPECT_NE(controller->controlsWindow(), nullptr);
}

// The real main window: the warning takes its place between the control bar (and its rule) and the
// workspace row only while it has something to say.
TEST(FloatingOverlayInTheMainWindow, TheWarningSitsBelowTheControlBarAboveTheWorkspace)
{
    QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 32).write(dir.file("Cue.mid"));
    VelmoraApp velmora(false);
    velmora.launch();
    ASSERT_TRUE(runMainLoopUntil([&] { return velmora.delegate().appState() != nullptr; }));
    AppState& app = velmora.state();
    ASSERT_TRUE(app.loadMIDI(dir.file("Cue.mid"), false));
    QMainWindow* window = velmora.mainWindow();
    ContentView* content = velmora.contentView();
    ASSERT_TRUE(runMainLoopUntil([&] { return content->showsWorkspace(); }));

    auto* bar = window->findChild<FloatingOverlayRecoveryBar*>();
    auto* toolbar = window->findChild<ShowToolbar*>();
    auto* centre = window->findChild<QWidget*>("workspace.centre");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(centre, nullptr);
    const auto top = [&](const QWidget* widget) { return widget->mapTo(window, QPoint(0, 0)).y(); };
    const auto bottom = [&](const QWidget* widget) { return top(widget) + widget->height(); };
    const QWidget* controlBar = content->controlBar();
    const int belowControlBar = bottom(controlBar) + 1; // the rule under the control bar
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(top(centre), belowControlBar);

    app.floatingOverlay().setNotice(FloatingOverlayController::noticeDisplayLost);
    ASSERT_TRUE(runMainLoopUntil([&] { return bar->isVisible() && top(centre) > belowControlBar; }));
    EXPECT_LT(bottom(toolbar), top(controlBar));
    EXPECT_EQ(top(bar), belowControlBar);
    EXPECT_GT(bar->height(), 0);
    EXPECT_EQ(top(centre), bottom(bar));

    // Choose Display… opens the editor, which shows the notice instead: the bar gives its room back.
    bar->chooseButton()->click();
    EXPECT_NE(app.floatingOverlay().controlsWindow(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return !bar->isVisible() && top(centre) == belowControlBar; }));
    app.clearShow();
    EXPECT_EQ(app.floatingOverlay().controlsWindow(), nullptr);
}

} // namespace
} // namespace velmora::test
