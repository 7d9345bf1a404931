// Placing overlay texts: snapping, placement moves, keyboard nudges and the drag editor.

#include "Controls/ListKeyboardFocus.h"
#include "CueModel/CueTimingFixture.h"
#include "Overlay/OverlayGuides.h"
#include "Overlay/OverlayPlacement.h"
#include "Overlay/PreviewOverlayEditor.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

using E = AppearanceElement;

TEST(OverlayGuides, SnapsTheNearestLineWithinFourViewPoints)
{
    const QRectF frame(100, 100, 200, 50); // centre x 200
    // At scale 0.5, 4 view points are 8 reference units: a centre moved to 955 snaps onto 960.
    const auto snapped = OverlayGuides::resolve(frame, QSizeF(377.5, 0), 0.5, {}, false);
    // Guides are in reference units, translations in view points. 377.5 / 0.5 = 755 moves the
    // centre from 200 to 955; the missing 5 units are 2.5 view points, which makes 380.
    EXPECT_EQ(snapped.x, 960.0);
    EXPECT_NEAR(snapped.translation.width(), 380, 1e-9);
    // 9 reference units away: no snap on x (y of the frame is on no line either).
    const auto free = OverlayGuides::resolve(frame, QSizeF(375.5, 3), 0.5, {}, false);
    EXPECT_EQ(free.x, std::nullopt);
    EXPECT_EQ(free.y, std::nullopt);
    EXPECT_EQ(free.translation, QSizeF(375.5, 3));
    // Another text's edge is a target too, before the canvas lines.
    const auto edge = OverlayGuides::resolve(frame, QSizeF(0, 0), 1, {QRectF(303, 600, 10, 10)}, false);
    EXPECT_EQ(edge.x, 303.0);
    // A constrained, mostly horizontal move keeps y exactly and snaps x only.
    const auto constrained = OverlayGuides::resolve(frame, QSizeF(50, 12), 1, {}, true);
    // 50 outweighs 12, so the move is taken as horizontal and its 12 are dropped.
    EXPECT_EQ(constrained.translation.height(), 0);
    EXPECT_EQ(constrained.y, std::nullopt);
    // A scale that is not positive and finite changes nothing.
    const auto bad = OverlayGuides::resolve(frame, QSizeF(3, 4), 0, {}, false);
    // View points are divided by the scale to get reference units, which 0 does not allow, so the
    // translation comes back as it was passed.
    EXPECT_EQ(bad.translation, QSizeF(3, 4));
    EXPECT_EQ(bad.x, std::nullopt);
}

// Made out of line: inlined into the test, the optimiser mistakes the fresh optionals for unset memory.
[[gnu::noinline]] ShowOverlayStyle topLeftStyle(double offsetX)
{
    ShowOverlayStyle style;
    style.alignH = "Left";
    style.alignV = "Top";
    style.offsetX = offsetX;
    return style;
}

TEST(OverlayPlacement, ShiftMovesOffsetsOrFractionsWithinTheirLimits)
{
    ShowOverlayStyle aligned = topLeftStyle(5);
    // View points are divided by the scale: 10 / 2 takes offsetX from 5 to 10, and 20 / 2 takes
    // offsetY from 0 to -10.
    const auto moved = OverlayPlacement::shift(aligned, 10, 20, 2);
    EXPECT_EQ(moved.offsetX, 10);
    EXPECT_EQ(moved.offsetY, -10); // down lowers the upward offset
    // 1e9 stops at the offset limit of 2000; the huge upward move ends at +2000 as well, because
    // going up raises offsetY.
    EXPECT_EQ(OverlayPlacement::shift(aligned, 1e9, -1e9, 1).offsetX, 2000);
    EXPECT_EQ(OverlayPlacement::shift(aligned, 1e9, -1e9, 1).offsetY, 2000);

    ShowOverlayStyle proportional;
    proportional.x = 0.5;
    proportional.y = 0.5;
    const auto up = OverlayPlacement::shift(proportional, 0, -1, 1);
    // Fractions are parts of the canvas, so one unit up is 1 / 1080 of its height. In the next
    // check -5000 / 1920 would go far below 0 and is held there.
    EXPECT_DOUBLE_EQ(up.y, 0.5 - 1.0 / 1080);
    EXPECT_EQ(OverlayPlacement::shift(proportional, -5000, 0, 1).x, 0);
    // A distance that is not finite, or a negative scale, leaves the style as it was rather than
    // pushing it to a limit.
    EXPECT_EQ(OverlayPlacement::shift(proportional, std::numeric_limits<double>::infinity(), 0, 1), proportional);
    EXPECT_EQ(OverlayPlacement::shift(proportional, 1, 1, -1), proportional);
}

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest()
    {
        app.setMidiParser(plainCue());
        app.setCueName("1M1 Opening");
        editor.resize(960, 540); // half the reference canvas
        editor.show();
    }
    // EditingGesture is reached through static calls, not the fixture, so a gesture left open by a
    // test that stopped halfway would still be active in the next one.
    ~PlacementTest() override
    {
        if (EditingGesture::active())
            EditingGesture::end(true);
    }
    std::vector<std::string> undoNames() const
    {
        std::vector<std::string> names;
        for (const auto& step : app.undoStack())
            names.push_back(step.name());
        return names;
    }
    // The point is in the editor's own coordinates and is only right until the text moves, so
    // tests fetch it after setting positions.
    QPointF centreOf(AppearanceElement element)
    {
        for (const auto& [candidate, layer] : editor.layers())
            if (candidate == element)
                return editor.viewRect(layer).center();
        ADD_FAILURE() << "no layer";
        return {};
    }
    // As in Qt's own events, a move names no button, and buttons holds what is still down after
    // the event, so a release passes none. sendEvent delivers at once, so the result can be
    // checked on the next line.
    void mouse(QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, at, editor.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, modifiers);
        QApplication::sendEvent(&editor, &event);
    }
    // Steps are offsets from the press point, not from one another, and the release lands on the
    // last; with no steps it is a plain click.
    void drag(const QPointF& from, const std::vector<QPointF>& steps, Qt::KeyboardModifiers modifiers = {})
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
        for (const QPointF& step : steps)
            mouse(QEvent::MouseMove, from + step, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, from + (steps.empty() ? QPointF() : steps.back()), Qt::NoButton, modifiers);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // Keys reach the editor through its keyboard-focus view.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(editor.keyboard()->view(), &event);
    }

    AppState app{false};
    // Built from app and so declared after it: members are destroyed in reverse order, and the
    // editor goes first.
    PreviewOverlayEditor editor{app};
};

TEST_F(PlacementTest, PicksOnlyEnabledNonEmptyTexts)
{
    ASSERT_EQ(editor.layers().size(), 2u);
    // The app still hands out a layer for an empty name; the editor leaves it out, so there is
    // nothing to grab.
    app.setCueName("");
    EXPECT_EQ(editor.layers().size(), 1u);
    app.setEnableCounter(false);
    EXPECT_TRUE(editor.layers().empty());
}

TEST_F(PlacementTest, ADragIsOneMoveStepAndUndoRestoresIt)
{
    int selections = 0;
    editor.setSelectAction([&] { ++selections; });
    const double before = app.cueNameX();
    drag(centreOf(E::cueName), {{10, 0}, {25, 0}, {40, 0}});
    EXPECT_EQ(editor.selected(), E::cueName);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Cue Name"});
    EXPECT_NEAR(app.cueNameX(), before + 80, 1e-9); // 40 view points at half scale
    EXPECT_EQ(selections, 1);
    EXPECT_FALSE(EditingGesture::active());
    app.undo();
    EXPECT_EQ(app.cueNameX(), before);
}

TEST_F(PlacementTest, ASmallMoveIsAClickAndAMoveBackAddsNothing)
{
    drag(centreOf(E::counter), {{1, 1}, {2, 0}});
    // The two moves stay under the distance that starts a drag, so the press only selects.
    EXPECT_EQ(editor.selected(), E::counter);
    EXPECT_TRUE(app.undoStack().empty());

    // Out and back onto the centre line, where the text snaps home: no step.
    drag(centreOf(E::cueName), {{30, 0}, {2, 0}});
    EXPECT_EQ(app.cueNameX(), 0);
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(PlacementTest, SnapsToTheCanvasCentreAndShowsTheGuide)
{
    app.setCueNameX(30); // 15 view points right of the centre line
    const QPointF from = centreOf(E::cueName);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // 12 of the 15 view points are covered; the last 3 are within the snap limit of 4, so the text
    // lands on 960 exactly.
    mouse(QEvent::MouseMove, from + QPointF(-12, 0), Qt::LeftButton);
    EXPECT_EQ(editor.guides().x, 960.0);
    EXPECT_EQ(app.cueNameX(), 0);
    mouse(QEvent::MouseButtonRelease, from + QPointF(-12, 0), Qt::NoButton);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Cue Name"});
}

TEST_F(PlacementTest, EscapeDuringADragRestoresAndIgnoresTheRest)
{
    const QPointF from = centreOf(E::cueName);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPointF(50, -30), Qt::LeftButton);
    ASSERT_TRUE(EditingGesture::active());
    EXPECT_NE(app.cueNameX(), 0);
    key(Qt::Key_Escape);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_EQ(app.cueNameX(), 0);
    EXPECT_EQ(app.cueNameY(), -15);
    // Escape came while the button was still down, so the rest of that mouse movement must neither
    // start a new drag nor add a step.
    mouse(QEvent::MouseMove, from + QPointF(80, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPointF(80, 0), Qt::NoButton);
    EXPECT_EQ(app.cueNameX(), 0);
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(PlacementTest, ArrowKeysNudgeTheSelectedText)
{
    editor.setSelected(E::counter);
    const double x = app.counterX();
    const double y = app.counterY();
    // An arrow moves the text one unit, or ten with Shift; Up adds to y because offsets count
    // upwards.
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(app.counterX(), x + 10);
    key(Qt::Key_Up);
    EXPECT_EQ(app.counterY(), y + 1);
    key(Qt::Key_Left, Qt::ControlModifier); // other modifiers are not a nudge
    EXPECT_EQ(app.counterX(), x + 10);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Move Counter", "Move Counter"}));
    // Every press was a step of its own, so this undo takes back just the last one, the Up.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app.counterY(), y);

    // Against the limit nothing moves and no step is added.
    app.setCounterX(2000);
    const auto steps = app.undoStack().size();
    app.nudgeOverlay(E::counter, 1, 0);
    EXPECT_EQ(app.undoStack().size(), steps);
    app.nudgeOverlay(E::streamers, 1, 0);
    EXPECT_EQ(app.undoStack().size(), steps);
}

TEST_F(PlacementTest, NothingMovesWhilePlayingOrExporting)
{
    const QPointF from = centreOf(E::cueName);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPointF(40, 0), Qt::LeftButton);
    ASSERT_TRUE(editor.dragging());
    app.setIsExporting(true); // a running drag is cancelled
    EXPECT_FALSE(editor.dragging());
    EXPECT_EQ(app.cueNameX(), 0);
    EXPECT_FALSE(editor.canInteract());
    EXPECT_FALSE(editor.isEnabled());
    editor.setSelected(E::counter);
    const double x = app.counterX();
    // The nudge goes straight to the app, which refuses it during an export by itself, without
    // help from the disabled editor.
    app.nudgeOverlay(E::counter, 5, 0);
    EXPECT_EQ(app.counterX(), x);
    app.setIsExporting(false);
    EXPECT_TRUE(editor.isEnabled());
    EXPECT_TRUE(app.undoStack().empty());
}

} // namespace
} // namespace velmora::test
