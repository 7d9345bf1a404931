// The assembled timeline editor driven as a user drives it: presses, drags, keys, the wheel,
// menus and the toolbar, read back from the state and from the drawn pixels.

#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/WorkbenchButtons.h"
#include "Click/ClickEventLane.h"
#include "CueModel/CueTimingFixture.h"
#include "Playback/FrameClockRig.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/ClickEngineRig.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineNavigationControls.h"
#include "Timeline/TimelineRulerScrubStrip.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineToolbar.h"
#include "Timeline/TimelineTrackHeaders.h"
#include "Timeline/TimelineView.h"
#include "Support/WaitLimit.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velmora::test::flutterAt;
using velmora::test::plainCue;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;
using Mode = AppState::TimelineDisplayMode;

// Sends mouse, wheel, gesture and menu events to a shown TimelineView and checks the AppState it
// edits. Tests add events to the state, turn times into canvas points with at(), and press, move
// and release there; at 20 points a second, 20 points of drag are one second. Results are read by
// id from the state, from the undo stack and from grabbed pixels. The view refers to the state,
// and both are new for each test, while the reduced motion preference is shared and has to be
// reset.
class TimelineViewTest : public ::testing::Test {
protected:
    TimelineViewTest()
    {
        AccessibilityPreferences::shared().setReduceMotion(true);
        // No MIDI file: 60 s in seconds; 1,000 points of timeline area fit it at 16.7 pt/s,
        // so the initial 20 pt/s make a 1,200-point timeline.
        state.setTimelineDisplayMode(Mode::time);
        // The width is 124 points of header column plus 1,000 of timeline area; the 124 and 1000
        // in the tests below come from this.
        view.resize(1124, 420);
        view.show();
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failure here is recorded and the test still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view, velmora::test::waitLimitMs));
        // Lets pending layout and resize events run before a test reads any coordinates.
        QApplication::processEvents();
    }
    // The preference object outlives the fixture, so without this the setting would carry over
    // into later tests of the same process.
    ~TimelineViewTest() override { AccessibilityPreferences::shared().setReduceMotion(false); }

    // Fetched anew at each call, because setting another MIDI file replaces the scroll view and a
    // stored reference would then dangle.
    TimelineScrollView& scroll() { return *view.scrollView(); }
    TimelineCanvas* canvas() { return view.canvas(); }
    TimelineLayout layout() { return scroll().layout(); }
    // The canvas point of a time at a document y.
    QPoint at(double time, double y) { return QPoint(int(std::lround(scroll().contentX(time) - scroll().offset())), int(y)); }
    // The bar layout is relative to the track, so the track's top is added to get a canvas y. Both
    // depend on the current height, hence no stored value.
    double streamerY() { return layout().trackTop() + streamerBarLayout(layout().trackHeight).centerY; }
    double markerY() { return layout().trackTop() + eventMarkerLayout(layout().trackHeight).centerY; }

    // Press, move and release are separate so that a test can look at the state, or change it,
    // while the button is held.
    void press(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(canvas(), Qt::LeftButton, modifiers, p);
    }
    void move(QPoint p) { QTest::mouseMove(canvas(), p); }
    void release(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(canvas(), Qt::LeftButton, modifiers, p);
    }
    // Both halves use the same point, so the pointer never passes the drag threshold.
    void click(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(p, modifiers);
        release(p, modifiers);
    }
    void contextClick(QPoint p)
    {
        // The event is built by hand and sent straight to the canvas. sendEvent returns after it
        // has been handled, so a test can look for the menu on the next line.
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, canvas()->mapToGlobal(p));
        QApplication::sendEvent(canvas(), &event);
    }
    static QStringList titles(const QMenu* menu)
    {
        QStringList list;
        // Separators have no text of their own worth comparing, so they appear as a dash and their
        // place in the menu is checked too.
        for (const QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }

    StreamerConfig addStreamer(double time, double duration)
    {
        StreamerConfig s = streamerAt(time, duration);
        // Appends through the state and keeps the events already there. The caller gets a copy
        // that still has the original time after a drag; use punchTime with its id for the current
        // one.
        state.modifyActiveStreamers([&](auto& list) { list.push_back(s); });
        return s;
    }
    PunchConfig addPunch(double time)
    {
        PunchConfig p = punchAt(time);
        state.modifyActivePunches([&](auto& list) { list.push_back(p); });
        return p;
    }
    // Looks through the streamers and then the punches; flutters are not covered.
    double punchTime(const Uuid& id)
    {
        for (const StreamerConfig& s : state.activeStreamers())
            if (s.id == id)
                return s.punchTime;
        for (const PunchConfig& p : state.activePunches())
            if (p.id == id)
                return p.punchTime;
        // NaN equals nothing, so EXPECT_EQ and EXPECT_NEAR fail for a missing event. EXPECT_NE
        // would pass, so it does not prove that the event exists.
        return NAN;
    }

    // The order of these members matters: the view holds on to the state, so it comes last and is
    // destroyed first, and the two helpers are in place before either is built.
    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction interaction;
    AppState state{false};
    TimelineView view{state};
};

TEST_F(TimelineViewTest, GroupDragSnapsThePressedEventAndIsOneUndoStep)
{
    // The point distances below are worked out for 1,200 points over 60 s, which is 20 points a
    // second. Stop here if that scale is off.
    ASSERT_NEAR(scroll().timelineWidth(), 1200, 1e-9);
    // The time is the hit point at the right end of the bar and the second value its length, so
    // this bar runs from 6 to 10 and a press at 8 is in its middle.
    const StreamerConfig pressed = addStreamer(10, 4);
    const StreamerConfig other = addStreamer(30, 2);
    state.setSelectedStreamerIDs({pressed.id, other.id});
    // Counted after the events are added, so that only the drag can raise it.
    const std::size_t steps = state.undoStack().size();

    // Pressed inside the bar at 8 s, dragged 52 points (2.6 s): the hit point lands on 12.6,
    // snapped to the whole second 13, and the other streamer keeps its distance.
    const QPoint start = at(8, streamerY());
    press(start);
    move(start + QPoint(2, 0));
    EXPECT_EQ(punchTime(pressed.id), 10) << "under the 4-point threshold nothing moves";
    move(start + QPoint(30, 0));
    // Offsets count from the press, not from the last move: 52 points are 2.6 s, while the three
    // moves added up would give 84 points, or 4.2 s.
    move(start + QPoint(52, 0));
    EXPECT_TRUE(EditingGesture::active());
    release(start + QPoint(52, 0));

    EXPECT_NEAR(punchTime(pressed.id), 13, 1e-9);
    // The snap is worked out once, for the pressed event. Its offset of 3 s takes this one from 30
    // to 33.
    EXPECT_NEAR(punchTime(other.id), 33, 1e-9);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.undoTitle(), "Undo Move Cue Events");
    // The group stays selected after a drag, and the bar is drawn where it landed.
    EXPECT_EQ(state.selectedStreamerIDs(), (AppState::IDSet{pressed.id, other.id}));
    const QImage image = canvas()->grab().toImage();
    // After the move the bar runs from 9 to 13, so 12.5 is inside it; before the drag it was empty
    // track.
    const QColor moved = image.pixelColor(at(12.5, streamerY()));
    // Taken three points below the bar's lower edge, which gives the track's background for
    // comparison.
    const QColor empty = image.pixelColor(at(9.5, streamerY() + streamerBarLayout(layout().trackHeight).barHeight / 2 + 3));
    EXPECT_NE(moved, empty);

    state.undo();
    EXPECT_EQ(punchTime(pressed.id), 10);
    EXPECT_EQ(punchTime(other.id), 30);
}

TEST_F(TimelineViewTest, EscapeAndDraggingBackLeaveNoStep)
{
    const StreamerConfig streamer = addStreamer(10, 4);
    const PunchConfig punch = addPunch(20);
    // A selection other than the pressed streamer, so that the cancel has something to bring back.
    state.setSelectedPunchIDs({punch.id});
    const std::size_t steps = state.undoStack().size();

    const QPoint start = at(8, streamerY());
    press(start);
    move(start + QPoint(60, 0));
    // 60 points are 3 s, well past the threshold, so the drag has already changed the state when
    // Escape arrives.
    EXPECT_NE(punchTime(streamer.id), 10);
    QTest::keyClick(canvas(), Qt::Key_Escape);
    EXPECT_EQ(punchTime(streamer.id), 10);
    EXPECT_EQ(state.selectedPunchIDs(), AppState::IDSet{punch.id}) << "the selection at the press is back";
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    EXPECT_FALSE(EditingGesture::active());
    // The button comes up after the cancel. This release must neither apply the old drag again nor
    // record a step.
    release(start + QPoint(60, 0));
    EXPECT_EQ(state.undoStack().size(), steps);
    EXPECT_EQ(punchTime(streamer.id), 10);

    // Out and back before the release: no step.
    press(start);
    move(start + QPoint(80, 0));
    // The threshold was passed, so this is a real drag and not a click; it leaves no step because
    // the events end where they began.
    move(start);
    release(start);
    EXPECT_EQ(punchTime(streamer.id), 10);
    EXPECT_EQ(state.undoStack().size(), steps);
}

TEST_F(TimelineViewTest, AClickIsUnderFourPointsAndTheRulerFreezesTheMove)
{
    // With snapping on, a drag of 0.2 s would round back to 10 and look like a click.
    state.setIsMagneticSnappingEnabled(false);
    // The threshold itself counts as a drag: 3 points leave the punch at 10, while 4 points are 4
    // / 20 = 0.2 s and give 10.2.
    for (const auto& [distance, expected] : std::vector<std::pair<int, double>>{{3, 10}, {4, 10.2}}) {
        state.setActivePunches({});
        const PunchConfig punch = addPunch(10);
        const QPoint start = at(10, markerY());
        press(start);
        move(start + QPoint(distance, 0));
        release(start + QPoint(distance, 0));
        EXPECT_NEAR(punchTime(punch.id), expected, 1e-9) << distance;
        // Holds for both distances: the punch ends up selected whether it was clicked or dragged.
        EXPECT_EQ(state.selectedPunchIDs(), AppState::IDSet{punch.id});
    }
    // Up in the ruler the events hold still until the pointer comes back to the track.
    const Uuid id = state.activePunches().front().id;
    const QPoint start = at(10.2, markerY());
    press(start);
    move(start + QPoint(20, 0));
    const double dragged = punchTime(id);
    // A y of 10 lies in the ruler. The 60 points to the right would be 3 s, yet the punch stays at
    // the 11.2 it had reached.
    move(QPoint(start.x() + 60, 10));
    EXPECT_EQ(punchTime(id), dragged);
    move(start + QPoint(40, 0));
    // Back on the track, the offset counts from the press again: 40 points are 2 s, whatever
    // happened in the ruler.
    EXPECT_NEAR(punchTime(id), 10.2 + 2, 1e-9);
    release(start + QPoint(40, 0));
}

TEST_F(TimelineViewTest, ShiftExtendsAndCtrlTogglesAndAPlainClickSelectsOne)
{
    const StreamerConfig a = addStreamer(10, 2);
    const StreamerConfig b = addStreamer(20, 2);
    const StreamerConfig c = addStreamer(30, 2);
    // The bars run 8 to 10, 18 to 20 and 28 to 30, so each click lands one second before a hit
    // point, in the middle of a bar.
    click(at(9, streamerY()));
    // Shift selects the range from the streamer clicked before to this one, which brings in the
    // middle streamer without a click on it.
    click(at(29, streamerY()), Qt::ShiftModifier);
    EXPECT_EQ(state.selectedStreamerIDs(), (AppState::IDSet{a.id, b.id, c.id}));
    click(at(19, streamerY()), Qt::ControlModifier);
    EXPECT_EQ(state.selectedStreamerIDs(), (AppState::IDSet{a.id, c.id}));
    // A press on a member keeps the group (for a drag); the release leaves it alone.
    press(at(29, streamerY()));
    EXPECT_EQ(state.selectedStreamerIDs(), (AppState::IDSet{a.id, c.id}));
    release(at(29, streamerY()));
    // The button came up without a drag, so the group is now reduced to the pressed streamer.
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{c.id});
    // Empty track space: Ctrl or Shift keep the selection, a plain or Alt click clears it.
    click(at(45, streamerY()), Qt::ControlModifier);
    click(at(45, streamerY()), Qt::ShiftModifier);
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{c.id});
    click(at(45, streamerY()), Qt::AltModifier);
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    // The flag must be down again after the last release, or the state would still count as being
    // edited by the pointer.
    EXPECT_FALSE(state.timelinePointerEditing);
}

TEST_F(TimelineViewTest, MarqueeSelectsWhatItTouchesLaneByLane)
{
    const StreamerConfig overlapping = addStreamer(12, 7); // 5 ... 12
    const StreamerConfig later = addStreamer(25, 4);       // 21 ... 25
    const PunchConfig p10 = addPunch(10);
    // This punch and the one at 10 lie exactly on the two ends of the span, which shows that the
    // ends belong to it; the one at 21 lies outside.
    const PunchConfig p20 = addPunch(20);
    const PunchConfig p21 = addPunch(21);
    // Begins inside the span from 10 to 20 and is taken, while the next one begins at 9.5 and is
    // not.
    FlutterConfig flutter = flutterAt(15, 4, 0.08);
    FlutterConfig early = flutterAt(9.5, 4, 0.5); // later flashes inside the span do not count
    state.setActiveFlutters({flutter, early});

    // From 20 s in the streamer lane (empty there) back to 10 s at the foot of the track.
    const QPoint from = at(20, streamerY());
    // The drag goes right to left, so the current point is earlier than the start and the span has
    // to be put in order.
    const QPoint to = at(10, layout().trackBottom() - 2);
    // Grabbed before the press, so that the same pixel can be compared with and without the
    // marquee.
    const QImage before = canvas()->grab().toImage();
    press(from);
    move(from - QPoint(10, 0));
    move(to);
    ASSERT_TRUE(scroll().marqueeStart() && scroll().marqueeCurrent());
    // The marquee's tint shows over the empty track between the events.
    const QPoint inside = at(17, (streamerY() + markerY()) / 2);
    EXPECT_NE(canvas()->grab().toImage().pixelColor(inside), before.pixelColor(inside));
    release(to);
    EXPECT_FALSE(scroll().marqueeStart());

    // This bar reaches from 5 to 12 and overlaps the span without lying inside it. The other, from
    // 21 to 25, does not touch it.
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{overlapping.id});
    EXPECT_EQ(state.selectedPunchIDs(), (AppState::IDSet{p10.id, p20.id}));
    EXPECT_EQ(state.selectedFlutterIDs(), AppState::IDSet{flutter.id});
    EXPECT_EQ(state.undoTitle(), "Undo"); // a marquee records nothing

    // With Shift the next marquee adds; it began on empty space right of 21 s in the punch lane.
    const QPoint again = at(22, markerY());
    press(again, Qt::ShiftModifier);
    // 40 points back from 22 s end at 20 s, so the punches at 20 and 21 are touched. The one at 10
    // stays from before, and the streamer from 21 to 25 is left out because the drag keeps to the
    // punch lane.
    move(again - QPoint(40, 0));
    release(again - QPoint(40, 0), Qt::ShiftModifier);
    EXPECT_EQ(state.selectedPunchIDs(), (AppState::IDSet{p10.id, p20.id, p21.id}));
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{overlapping.id});
    (void)later;
}

TEST_F(TimelineViewTest, ContextMenuDeletesTheEventOrTheSelection)
{
    const StreamerConfig a = addStreamer(10, 2);
    const StreamerConfig b = addStreamer(20, 2);
    const StreamerConfig c = addStreamer(30, 2);
    const PunchConfig punch = addPunch(40);
    state.setSelectedStreamerIDs({a.id, b.id, c.id});

    // The punch is not part of the selection, so the right-click first makes it the whole
    // selection and the command speaks of one event.
    contextClick(at(40, markerY()));
    ASSERT_TRUE(scroll().eventMenu());
    EXPECT_EQ(titles(scroll().eventMenu()), QStringList{"Delete Event"});
    EXPECT_EQ(state.selectedPunchIDs(), AppState::IDSet{punch.id});
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    // The menu opens without blocking the test, so it has to be closed before the next one is
    // asked for.
    scroll().eventMenu()->close();

    state.setSelectedStreamerIDs({a.id, b.id, c.id});
    // 19 s is inside the second streamer's bar, which is a member of the selection, so the
    // selection stays and the command covers all three.
    contextClick(at(19, streamerY()));
    ASSERT_TRUE(scroll().eventMenu());
    EXPECT_EQ(titles(scroll().eventMenu()), QStringList{"Delete Selected Events"});
    const std::size_t steps = state.undoStack().size();
    scroll().eventMenu()->actions().front()->trigger();
    scroll().eventMenu()->close();
    ASSERT_EQ(state.activeStreamers().size(), 0u);
    // Three events go in a single step, and the one undo below brings all of them back.
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.undoTitle(), "Undo Delete Cue Events");
    state.undo();
    EXPECT_EQ(state.activeStreamers().size(), 3u);

    // Empty track space: the area's own menu, flutter last.
    contextClick(at(50, streamerY()));
    // This menu belongs to the view, not to the scroll view that owns the event menu.
    ASSERT_TRUE(view.areaMenu());
    EXPECT_EQ(titles(view.areaMenu()),
              (QStringList{"Add Streamer at Playhead", "Add Punch at Playhead", "Add Click Out at Playhead",
                           "Add Click In at Playhead", "Add Flutter at Playhead"}));
    // Moved after the menu has opened: a position remembered at opening time would put the punch
    // somewhere else. 7.4 snaps to 7.
    state.setPlayheadPosition(7.4);
    view.areaMenu()->actions()[1]->trigger(); // the playhead is read when the item is chosen
    // Kept just to compare addresses with the next menu.
    const QMenu* first = view.areaMenu();
    view.areaMenu()->close();
    // The punch at 40 was never deleted, so the new one makes two.
    EXPECT_EQ(state.activePunches().size(), 2u);
    EXPECT_NEAR(state.activePunches().back().punchTime, 7, 1e-9) << "placed as the timeline snaps";

    // The header column is part of the area too.
    QWidget* headers = scroll().headers();
    // The position is in the header widget's own coordinates, so no canvas point is involved.
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, QPoint(20, 100), headers->mapToGlobal(QPoint(20, 100)));
    QApplication::sendEvent(headers, &onHeader);
    ASSERT_TRUE(view.areaMenu());
    EXPECT_NE(view.areaMenu(), first);
    EXPECT_EQ(view.areaMenu()->actions().size(), 5);
    view.areaMenu()->close();
}

TEST_F(TimelineViewTest, AClickMarkerOpensTheClickCommandsNotTheAreaMenu)
{
    // At 120 beats a minute and four beats to a bar, a bar lasts 2 s; bar 3 therefore starts after
    // two bars, at 4 s.
    state.setMidiParser(plainCue(120, 4, 4, 32));
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(5, 1, ClickEvent::Kind::clickIn),
                                     ClickEvent(7, 1, ClickEvent::Kind::clickOut)});
    QApplication::processEvents();
    // A copy, so the ids can still be compared after two of the events are deleted.
    const auto events = state.resolvedClickEvents();
    // Bars 3, 5 and 7 begin at 4, 8 and 12 s.
    auto marker = [&](double time) { return at(time, layout().clickLaneTop() + ClickEventLane::gateCenterY); };
    // The first two markers are selected and the third is not, which gives one marker for each of
    // the two cases below.
    state.setClickSelection(OrderedSelection<Uuid>{{events[0].id, events[1].id}, events[0].id, events[1].id});

    // An unselected marker: its own delete, the selection untouched.
    contextClick(marker(12));
    ASSERT_TRUE(scroll().eventMenu());
    EXPECT_EQ(titles(scroll().eventMenu()), QStringList{"Delete Event"});
    // Unlike a right-click on an unselected punch, which replaces the selection, one on a click
    // marker leaves the click selection alone.
    EXPECT_EQ(state.clickSelection().ids.size(), 2u);
    scroll().eventMenu()->close();

    // A member of the selection: the whole selection.
    contextClick(marker(8));
    ASSERT_TRUE(scroll().eventMenu());
    EXPECT_EQ(titles(scroll().eventMenu()), QStringList{"Delete Selected Events"});
    scroll().eventMenu()->actions().front()->trigger();
    scroll().eventMenu()->close();
    ASSERT_EQ(state.resolvedClickEvents().size(), 1u);
    // The third marker was outside the selection and is the one that remains.
    EXPECT_EQ(state.resolvedClickEvents()[0].id, events[2].id);

    // Beside the markers the lane offers the timeline area's menu.
    contextClick(marker(20));
    EXPECT_TRUE(view.areaMenu());
    view.areaMenu()->close();
}

TEST_F(TimelineViewTest, ToolbarSwitchesAreUndoStepsAndTheMenusFollowTheCue)
{
    TimelineToolbar& toolbar = *view.toolbar();
    QTest::mouseClick(toolbar.timeModePill()->segment(1), Qt::LeftButton);
    EXPECT_EQ(state.timelineDisplayMode(), Mode::barsAndBeats);
    EXPECT_EQ(state.undoTitle(), "Undo Change Timeline Display");
    // The grid choice is offered in bars and beats and hidden in time mode, and it follows undo as
    // well as the click.
    EXPECT_TRUE(toolbar.snapResolutionButton()->isVisibleTo(&toolbar));
    state.undo();
    EXPECT_EQ(state.timelineDisplayMode(), Mode::time);
    EXPECT_FALSE(toolbar.snapResolutionButton()->isVisibleTo(&toolbar));
    // Back to bars and beats, since the checks on the snap resolution below need that mode.
    state.redo();
    EXPECT_EQ(state.timelineDisplayMode(), Mode::barsAndBeats);

    QTest::mouseClick(toolbar.snapToggle(), Qt::LeftButton);
    EXPECT_FALSE(state.isMagneticSnappingEnabled());
    EXPECT_EQ(toolbar.snapToggle()->toolTip(), "Turn Timeline Snapping On (N)");
    EXPECT_EQ(toolbar.snapSymbol()->text(), QString::fromUtf8("\u2212"));
    EXPECT_EQ(toolbar.snapSymbol()->palette().color(QPalette::WindowText), DS::textTertiary);
    // The state is the element's value; the key is its hint.
    QAccessibleInterface* snap = QAccessible::queryAccessibleInterface(toolbar.snapToggle());
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->text(QAccessible::Name), "Timeline Snapping");
    EXPECT_EQ(snap->text(QAccessible::Value), "Off");
    EXPECT_EQ(snap->text(QAccessible::Description), "Press N to toggle");
    EXPECT_FALSE(snap->state().checked);
    EXPECT_EQ(state.undoTitle(), "Undo Change Snapping");
    // The toggle is undone from the state, not by a click, so the button's text, colour and
    // accessible value must follow the state.
    state.undo();
    EXPECT_TRUE(state.isMagneticSnappingEnabled());
    EXPECT_EQ(snap->text(QAccessible::Value), "On");
    EXPECT_TRUE(snap->state().checked);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(toolbar.snapResolutionButton());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->text(QAccessible::Name), "Snap Resolution");
    EXPECT_EQ(grid->text(QAccessible::Value), state.snapToBarsInBarsAndBeats() ? "Bars" : "Beats");
    EXPECT_EQ(toolbar.snapToggle()->toolTip(), "Turn Timeline Snapping Off (N)");
    EXPECT_EQ(toolbar.snapSymbol()->palette().color(QPalette::WindowText), DS::accentIndicator);

    // Choosing the resolution already set is still a step.
    ASSERT_TRUE(state.snapToBarsInBarsAndBeats());
    const std::size_t steps = state.undoStack().size();
    QMenu* resolution = toolbar.snapResolutionMenu();
    EXPECT_EQ(titles(resolution), (QStringList{"Snap to Beats", "Snap to Bars"}));
    EXPECT_TRUE(resolution->actions()[1]->isChecked());
    resolution->actions()[1]->trigger();
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.undoTitle(), "Undo Change Snap Grid");

    // The "Add" menu: five commands and a divider; the marker conversion only with markers.
    emit toolbar.addMenu()->aboutToShow();
    EXPECT_EQ(titles(toolbar.addMenu()), (QStringList{"Streamer", "Punch", "Flutter", "-", "Click Out", "Click In"}));
    MIDIMarker marker;
    marker.timeInSeconds = 4;
    marker.text = "A";
    state.setEmbeddedMarkers({marker});
    emit toolbar.addMenu()->aboutToShow();
    // Six entries before, counting the divider, and two more now that there are markers; the
    // conversion is the last.
    EXPECT_EQ(toolbar.addMenu()->actions().size(), 8);
    EXPECT_EQ(toolbar.addMenu()->actions().back()->text(), "Convert Markers to Streamers");

    // The limit is 680: anything below it gives two rows, and 680 itself gives one.
    toolbar.setWorkspaceWidth(679.9);
    EXPECT_TRUE(toolbar.hasTwoRows());
    toolbar.setWorkspaceWidth(680);
    EXPECT_FALSE(toolbar.hasTwoRows());
}

TEST_F(TimelineViewTest, ZoomingInAndOutReturnsToTheSameVisibleRange)
{
    // Following is switched off so that the playhead cannot move the offset while the zoom is
    // being checked.
    view.setFollowsPlayhead(false);
    // The 1,200 points exceed the 1,000 visible ones by 200, so 60 is within reach and is not cut
    // back.
    scroll().scrollTo(60);
    const double width = scroll().timelineWidth();
    const double offset = scroll().offset();
    view.zoomIn();
    view.zoomIn();
    // Each step multiplies by 1.5, and 1.5 * 1.5 is 2.25.
    EXPECT_NEAR(scroll().timelineWidth(), width * 2.25, 1e-6);
    view.zoomOut();
    view.zoomOut();
    EXPECT_NEAR(scroll().timelineWidth(), width, 1e-6);
    EXPECT_NEAR(scroll().offset(), offset, 1e-6);
    // Zoom Out at the fit stays at the fit; the slider sits at 0 and Zoom Out is off.
    view.zoomToFit();
    view.zoomOut();
    // The fit puts 60 s on 1,000 points, about 16.67 points a second, and is the lower limit of
    // the zoom.
    EXPECT_NEAR(view.zoomLevel(), 1000.0 / 60, 1e-9);
    EXPECT_FALSE(view.navigation()->zoomOutButton()->isEnabled());
    EXPECT_EQ(view.zoomAccessibilityValue(), "Fit");

    // Ctrl with the wheel zooms about the pointer: the time under it stays under it.
    view.setZoomSliderPosition(0.3);
    const double wheelBefore = view.zoomLevel();
    const double pointerX = 600;
    // From view to timeline coordinates: add the scroll offset and take off the 124 points of
    // header column. The time under the pointer is noted before the zoom and compared afterwards.
    const double time = state.timelineMapping().timeForX(pointerX + scroll().offset() - 124, scroll().timelineWidth());
    QWheelEvent wheel(QPointF(pointerX, 200), canvas()->mapToGlobal(QPointF(pointerX, 200)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas(), &wheel);
    // A notch toward the user is a delta of -10 points: a zoom in by 2^0.2, once.
    EXPECT_NEAR(view.zoomLevel(), wheelBefore * std::pow(2.0, 0.2), 1e-9);
    EXPECT_NEAR(state.timelineMapping().timeForX(pointerX + scroll().offset() - 124, scroll().timelineWidth()), time,
                1e-6);
    EXPECT_FALSE(view.followsPlayhead());

    // A pinch of 0.25 zooms by 2^0.5 about the pointer, the same way.
    view.setZoomSliderPosition(0.2);
    const double before = view.zoomLevel();
    const double pinchX = 500;
    const double pinched = state.timelineMapping().timeForX(pinchX + scroll().offset() - 124, scroll().timelineWidth());
    // The exponent is twice the pinch value, so 0.25 gives 2^0.5, the square root of 2 expected
    // below.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(pinchX, 200),
                              QPointF(pinchX, 200), canvas()->mapToGlobal(QPointF(pinchX, 200)), 0.25, QPointF());
    QApplication::sendEvent(canvas(), &pinch);
    EXPECT_NEAR(view.zoomLevel(), before * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(state.timelineMapping().timeForX(pinchX + scroll().offset() - 124, scroll().timelineWidth()), pinched,
                1e-6);
}

TEST_F(TimelineViewTest, ASidewaysWheelScrollsAndStopsFollowingAVerticalOneDoesNeither)
{
    // Sends one wheel event without Ctrl, so it is a matter of scrolling and not of zooming.
    auto turn = [&](QPoint angle) {
        QWheelEvent wheel(QPointF(600, 200), canvas()->mapToGlobal(QPointF(600, 200)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &wheel);
    };
    turn(QPoint(0, -120));
    EXPECT_EQ(scroll().offset(), 0);
    EXPECT_TRUE(view.followsPlayhead());
    turn(QPoint(-120, 0));
    // One notch sideways is 48 points. The timeline has 200 to scroll, so the value is not cut off
    // at the end.
    EXPECT_EQ(scroll().offset(), 48);
    EXPECT_FALSE(view.followsPlayhead());
    EXPECT_FALSE(view.navigation()->followButton()->isChecked());
}

TEST_F(TimelineViewTest, AFittedZoomStaysFittedAcrossAResizeAndTheSliderFollowsTheWidth)
{
    view.zoomToFit();
    EXPECT_NEAR(scroll().timelineWidth(), 1000, 1e-6);
    // 400 points wider, all of them going to the timeline area: 1,000 becomes 1,400 and the fitted
    // timeline grows with it.
    view.resize(1524, 420);
    QApplication::processEvents();
    EXPECT_NEAR(scroll().timelineWidth(), 1400, 1e-6);
    EXPECT_EQ(view.zoomAccessibilityValue(), "Fit");
    // Any other zoom is kept, only held within the new limits.
    view.setZoomSliderPosition(0.5);
    const double zoom = view.zoomLevel();
    view.resize(1124, 420);
    QApplication::processEvents();
    // An exact comparison: the zoom is kept as it is, not worked out again from the new width.
    EXPECT_EQ(view.zoomLevel(), zoom);

    // The slider shows on a wide toolbar's single row and on the narrow second row, not between.
    for (const auto& [width, shown] : std::vector<std::pair<int, bool>>{{900, true}, {700, false}, {600, true}}) {
        view.resize(width, 420);
        QApplication::processEvents();
        EXPECT_EQ(view.navigation()->slider()->isVisibleTo(view.navigation()), shown) << width;
        EXPECT_EQ(view.toolbar()->hasTwoRows(), width < 680) << width;
    }
}

TEST_F(TimelineViewTest, ZoomToSelectionFramesAtLeastFourSeconds)
{
    // Fixes the length at 60 s, which the expected width below is worked out from.
    view.setTotalDuration(60);
    EXPECT_FALSE(view.navigation()->selectionButton()->isEnabled());
    const PunchConfig punch = addPunch(30);
    state.setSelectedPunchIDs({punch.id});
    EXPECT_TRUE(view.navigation()->selectionButton()->isEnabled());
    QTest::mouseClick(view.navigation()->selectionButton(), Qt::LeftButton);
    // Four seconds fill the visible timeline area, centred on the punch.
    EXPECT_NEAR(scroll().timelineWidth(), 1000.0 * 60 / 4, 1e-6);
    const double x = scroll().contentX(30) - scroll().offset();
    // The middle of the area between the header column at 124 and the right edge at 1124, which is
    // 624.
    EXPECT_NEAR(x, (1124 + 124) / 2.0, 1);
    EXPECT_FALSE(view.followsPlayhead());
    EXPECT_FALSE(view.navigation()->followButton()->isChecked());
}

TEST_F(TimelineViewTest, RulerScrubSnapsToWholeSecondsAndIgnoresTheInset)
{
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at(12.5, 10));
    // A half rounds up: 12.5 goes to 13.
    EXPECT_EQ(state.playheadPosition(), 13);
    state.setIsMagneticSnappingEnabled(false);
    // 20.25 s are exactly 405 points, so the whole-pixel position loses nothing and the time can
    // be compared closely.
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at(20.25, 10));
    EXPECT_NEAR(state.playheadPosition(), 20.25, 1e-9);
    // An x of 60 is inside the 124 points of header column, where a press must leave the playhead
    // alone.
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    EXPECT_NEAR(state.playheadPosition(), 20.25, 1e-9);
    EXPECT_FALSE(scroll().isScrubbing());
}

TEST_F(TimelineViewTest, AnotherMidiFileRemakesTheDocumentButKeepsZoomAndFollowing)
{
    view.setZoomSliderPosition(0.4);
    view.setFollowsPlayhead(false);
    const double zoom = view.zoomLevel();
    // Kept for its address alone; the scroll view it points to may be gone after the change of
    // file.
    const TimelineScrollView* before = view.scrollView();
    state.setMidiFileURL(std::filesystem::path("/tmp/another.mid"));
    QApplication::processEvents();
    EXPECT_NE(view.scrollView(), before);
    EXPECT_EQ(view.zoomLevel(), zoom);
    EXPECT_FALSE(view.followsPlayhead());
    // The new scroll view has its own flag, which must take over the view's setting and not start
    // out following.
    EXPECT_FALSE(view.scrollView()->followsPlayhead());
}

TEST_F(TimelineViewTest, AGroupStopsAtTheStartAndACtrlPressLeavesItsEventBehind)
{
    const StreamerConfig streamer = addStreamer(6, 2); // 4 ... 6
    // Four seconds after the streamer; the group has to keep this distance even where it is
    // stopped.
    const PunchConfig punch = addPunch(10);
    state.setSelectedStreamerIDs({streamer.id});
    click(at(10, markerY()), Qt::ControlModifier);
    ASSERT_EQ(state.selectedPunchIDs(), AppState::IDSet{punch.id});

    // Ten seconds to the left: the group stops with the streamer's start on the span's start.
    const QPoint start = at(10, markerY());
    press(start);
    // 200 points are 10 s, more than the group can move. The streamer's start is the earliest
    // point of the group and therefore sets the limit.
    move(start - QPoint(200, 0));
    release(start - QPoint(200, 0));
    // Read from the mapping, so the test does not assume that the span begins at zero.
    const double lower = state.timelineMapping().startTime;
    EXPECT_NEAR(punchTime(streamer.id) - 2, lower, 1e-9);
    EXPECT_NEAR(punchTime(punch.id) - punchTime(streamer.id), 4, 1e-9);

    // A Ctrl-press on the punch deselects it; the drag then moves the rest by its snapped offset.
    const double punchBefore = punchTime(punch.id);
    const double streamerBefore = punchTime(streamer.id);
    const QPoint again = at(punchBefore, markerY());
    press(again, Qt::ControlModifier);
    // The deselection happens on the press, before any move; this is what keeps the punch out of
    // the drag that follows.
    EXPECT_TRUE(state.selectedPunchIDs().empty());
    move(again + QPoint(61, 0)); // 3.05 s, snapped to 3
    release(again + QPoint(61, 0), Qt::ControlModifier);
    EXPECT_EQ(punchTime(punch.id), punchBefore);
    // The pressed punch stays where it is but still sets the snapped offset for the streamer.
    EXPECT_NEAR(punchTime(streamer.id), streamerBefore + 3, 1e-9);
}

TEST_F(TimelineViewTest, APressKeepsItsEventWhenTheListChangesUnderIt)
{
    const StreamerConfig a = addStreamer(10, 2);
    const StreamerConfig b = addStreamer(20, 2);
    const StreamerConfig c = addStreamer(30, 2);
    // Press B, delete A while the button is held: the release selects B, not the event now at B's place.
    press(at(19, streamerY()));
    // This moves the second streamer from index 1 to 0 and puts the third at 1, so the press has
    // to remember an id and not a place in the list.
    state.deleteTimelineEvents({a.id}, {}, {});
    release(at(19, streamerY()));
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{b.id});
    // The pressed event was the last in the list and is deleted: nothing is selected on release.
    press(at(29, streamerY()));
    state.deleteTimelineEvents({c.id}, {}, {});
    // With the last entry gone, a remembered index would now lie past the end of the list.
    release(at(29, streamerY()));
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    // A drag after a delete moves what is left and does not bring the deleted event back.
    const StreamerConfig d = addStreamer(40, 2);
    press(at(39, streamerY()));
    // The pressed streamer is another one, so the press goes on, but the list it started from is
    // out of date.
    state.deleteTimelineEvents({b.id}, {}, {});
    move(at(39, streamerY()) + QPoint(40, 0));
    release(at(39, streamerY()) + QPoint(40, 0));
    ASSERT_EQ(state.activeStreamers().size(), 1u);
    EXPECT_EQ(state.activeStreamers()[0].id, d.id);
    // 40 points are 2 s, from 40 to 42: the delete in between does not disturb the offset.
    EXPECT_NEAR(punchTime(d.id), 42, 1e-9);
}

TEST_F(TimelineViewTest, AResizeDuringADragCancelsIt)
{
    const StreamerConfig streamer = addStreamer(10, 4);
    const std::size_t steps = state.undoStack().size();
    const QPoint start = at(8, streamerY());
    press(start);
    move(start + QPoint(60, 0));
    ASSERT_NE(punchTime(streamer.id), 10);
    // The width stays the same, and so does the time scale; a change of height is enough to cancel
    // the drag.
    view.resize(1124, 380);
    QApplication::processEvents();
    EXPECT_EQ(punchTime(streamer.id), 10);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_FALSE(scroll().gestures().isTracking());
    // Nothing is tracked any more, so this late release must not bring the move back or record it.
    release(start + QPoint(60, 0));
    EXPECT_EQ(state.undoStack().size(), steps);
}

TEST_F(TimelineViewTest, ThePointerShowsWhatAPressWouldDo)
{
    addStreamer(10, 4);
    QTest::mouseMove(canvas(), at(8, streamerY()));
    // An open hand over an event's bar, a cross over empty track where a marquee can start, and
    // the plain arrow in the ruler.
    EXPECT_EQ(canvas()->cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseMove(canvas(), at(30, streamerY()));
    EXPECT_EQ(canvas()->cursor().shape(), Qt::CrossCursor);
    QTest::mouseMove(canvas(), at(30, 10));
    EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TimelineViewTest, ScrubbingInsideTheCountInSnapsToWholeSecondsBeforeZero)
{
    state.setMidiParser(plainCue(120, 4, 4, 32));
    // The count-in lies before zero, so the mapping now starts at -2 or earlier and the ruler has
    // negative times to press on.
    state.setCountInBeats(4); // two seconds at 120 bpm
    state.setTimelineDisplayMode(Mode::time);
    QApplication::processEvents();
    ASSERT_LE(state.timelineMapping().startTime, -2);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at(-0.5, 10));
    // A half goes away from zero on this side too: -0.5 becomes -1, just as 12.5 becomes 13, while
    // -0.3 below goes to 0.
    EXPECT_EQ(state.playheadPosition(), -1);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, at(-0.3, 10));
    EXPECT_EQ(state.playheadPosition(), 0);
}

TEST_F(TimelineViewTest, ThePlayheadPositionIsAnAdjustableElement)
{
    state.setMidiParser(plainCue(120, 4, 4, 32));
    state.setTimelineDisplayMode(Mode::barsAndBeats);
    QApplication::processEvents();
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(scroll().rulerStrip());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(QAccessible::Name), "Playhead Position");
    EXPECT_EQ(strip->text(QAccessible::Description), "Adjust to move by one beat, bar, or second");
    EXPECT_EQ(strip->text(QAccessible::Value), "Bar 1, beat 1");
    ASSERT_NE(strip->actionInterface(), nullptr);
    // The action goes through the accessibility interface, as a screen reader would call it, and
    // takes the playhead one step forward.
    strip->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_GT(state.playheadPosition(), 0);
    EXPECT_NE(strip->text(QAccessible::Value), "Bar 1, beat 1");
    strip->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // One step back undoes one step forward exactly, so the value has to be 0 again without any
    // tolerance.
    EXPECT_EQ(state.playheadPosition(), 0);
    state.setTimelineDisplayMode(Mode::time);
    // The same element now speaks in timecode, so its value depends on the display mode at the
    // time of asking.
    EXPECT_EQ(strip->text(QAccessible::Value), QString::fromStdString(state.smpteString(0)));
}

TEST_F(TimelineViewTest, PressesWhilePlayingDoNothing)
{
    const StreamerConfig streamer = addStreamer(10, 4);
    state.setIsPlaying(true);
    // Taken after playback is switched on, so that just the beeps of the presses below are
    // compared.
    const int beeps = interaction->beeps;
    press(at(8, streamerY()));
    move(at(8, streamerY()) + QPoint(60, 0));
    release(at(8, streamerY()) + QPoint(60, 0));
    contextClick(at(8, streamerY()));
    EXPECT_EQ(punchTime(streamer.id), 10);
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    EXPECT_FALSE(scroll().eventMenu());
    // The presses are ignored silently, with no beep.
    EXPECT_EQ(interaction->beeps, beeps);
    state.setIsPlaying(false);
    // The test leaves open whether the area's menu appears during playback; if it does, it is
    // closed here so that it does not stay up.
    if (view.areaMenu())
        view.areaMenu()->close();
}

} // namespace

namespace velmora::test {
namespace {

// Playback on the simulated clock: the transport publishes the playhead frame by frame.
class TimelineFollowTest : public ::testing::Test {
protected:
    // Builds playback on rigs that advance by hand. The engine, clock and display driver are put
    // in place before any playback starts, so no test waits for real time.
    TimelineFollowTest()
    {
        AccessibilityPreferences::shared().setReduceMotion(true);
        // Just the engine moves into the app. The rig stays in the fixture, because its time is
        // still read as the clock below.
        app.audioEngineStorage = std::move(clicks.engine);
        // Captures the fixture and reads the time at each call, so the rig has to outlive the app;
        // the order of the members below sees to that.
        app.transportHostClock = [this] { return clicks.now; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        // 128 beats at half a second each, which leaves enough music for two page turns and the
        // stretch after them.
        app.setMidiParser(plainCue(120, 4, 4, 128)); // 64 s
        app.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
        view.resize(1124, 420);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view, velmora::test::waitLimitMs));
        QApplication::processEvents();
    }
    ~TimelineFollowTest() override
    {
        // Playback is stopped in the destructor's body, while the view, the app and the rigs all
        // still exist.
        app.setIsPlaying(false);
        AccessibilityPreferences::shared().setReduceMotion(false);
    }
    void tick(double seconds) { frames.tick(clicks, seconds); }
    // In view coordinates with the header column included, so the left edge of the timeline area
    // is at 124.
    double playheadViewX() { return view.scrollView()->contentX(app.playheadPosition()) - view.scrollView()->offset(); }

    QuietOffscreen quiet;
    ScopedUserInteraction interaction;
    // Both rigs come before the app and are destroyed after it, since the app's clock and driver
    // functions refer to them.
    ClickEngineRig clicks;
    FrameClockRig frames;
    AppState app{false};
    TimelineView view{app};
};

TEST_F(TimelineFollowTest, PlaybackTurnsPagesUntilTheUserScrolls)
{
    view.zoomIn();
    view.zoomIn();
    view.zoomIn(); // 67.5 points a second: a page is about 14 s
    TimelineScrollView& scroll = *view.scrollView();
    // The first page must begin at 0, or the distances to the edge below would not hold.
    ASSERT_EQ(scroll.offset(), 0);
    app.setIsPlaying(true);
    ASSERT_TRUE(app.isPlaying());

    // The view holds still while the playhead crosses it, then jumps a page as it comes within
    // 24 points of the right edge, putting it 32 points right of the header column.
    double lastX = playheadViewX();
    int turns = 0;
    // At most 600 frames, or 30 s, so a missing page turn ends the loop. Two turns fit: the first
    // comes after 976 / 67.5, about 14.5 s, and the second after another 944 / 67.5, about 14 s.
    for (int frame = 0; frame < 600 && turns < 2; ++frame) {
        const double offset = scroll.offset();
        tick(0.05);
        if (scroll.offset() != offset) {
            ++turns;
            // A frame moves the playhead 67.5 * 0.05, about 3.4 points. Added to the last
            // position, that gives where it would have been without the turn, which has to be at
            // the edge zone from 1,100 on, with one point of slack.
            EXPECT_GT(lastX + 67.5 * 0.05, 1124 - 24 - 1) << "no page turn before the edge";
            EXPECT_NEAR(playheadViewX(), 124 + 32, 0.01);
        } else {
            // Without a turn the playhead must still be left of the edge zone, so a turn that
            // comes too late fails here.
            EXPECT_LE(playheadViewX(), 1124 - 24 + 0.01);
        }
        lastX = playheadViewX();
    }
    // The loop also ends when its frames run out, so the count is checked before anything rests on
    // it.
    ASSERT_EQ(turns, 2);
    EXPECT_TRUE(view.followsPlayhead());

    // Scrolling by hand turns following off; the playhead then leaves the view.
    scroll.scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(view.followsPlayhead());
    EXPECT_FALSE(view.navigation()->followButton()->isChecked());
    // Read after the scroll step, so the check that follows is about playback alone.
    const double offset = scroll.offset();
    // 300 frames are 15 s, or about 1,012 points. Starting near 156, the playhead passes the right
    // edge at 1124, where following would have turned the page.
    for (int frame = 0; frame < 300; ++frame)
        tick(0.05);
    EXPECT_EQ(scroll.offset(), offset);
    EXPECT_GT(playheadViewX(), 1124);

    // The Follow button brings it back at once, 32 points right of the header column.
    QTest::mouseClick(view.navigation()->followButton(), Qt::LeftButton);
    EXPECT_TRUE(view.followsPlayhead());
    EXPECT_NEAR(playheadViewX(), 124 + 32, 0.01);
}

} // namespace
} // namespace velmora::test
