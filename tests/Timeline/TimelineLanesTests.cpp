// The lanes' texts, layouts and pointer and key handling: the MIDI marker lane, captions,
// tooltips, the click lane's badge menus, keys and drags.

#include "Click/ClickEventLane.h"
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Timeline/StreamerBlockView.h"
#include "Timeline/TimelineAppearance.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineMarkerLane.h"
#include "Support/WaitLimit.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velmora::test::plainCue;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;

MIDIMarker marker(const std::string& text, double time)
{
    MIDIMarker m;
    // A fresh id keeps markers apart even when they share a time, as two of them do below.
    m.id = Uuid::random();
    m.text = text;
    m.timeInSeconds = time;
    return m;
}

// Shows a real canvas over an AppState so the tests can send pointer and key events and read the
// outcome from either. The timing set up here underlies the numbers in the tests: a bar lasts 2 s,
// so bar 3 begins at 4 s, and a 125-point drag is one second or two beats.
class TimelineLanesTest : public ::testing::Test {
protected:
    TimelineLanesTest()
    {
        // 32 s of 4/4 at 120 over 4,000 points: 125 points a second, a beat every 62.5.
        state.setMidiParser(plainCue(120, 4, 4, 64));
        canvas.resize(1000, 300);
        canvas.setTimelineWidth(4000);
        canvas.show();
        canvas.activateWindow();
        // The tests that press keys rely on focusWidget(), which needs an active window. A
        // constructor cannot hold a fatal assertion, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&canvas, velmora::test::waitLimitMs));
    }
    // The widget point at the centre of the gate row for an event at this time. It reads the
    // current layout, so call it after any change to the events, the markers or the width.
    QPoint clickMarkerPoint(double time) const
    {
        return QPoint(int(std::lround(canvas.widgetX(time))),
                      int(canvas.layout().clickLaneTop() + ClickEventLane::gateCenterY));
    }
    // Presses and moves but does not release, so a test can look at the state in the middle of a
    // drag. The caller has to send the release itself.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, from);
        // The second LeftButton is the set of buttons held down, which marks this move as part of
        // a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas.mapToGlobal(QPointF(to)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
    }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse, so
    // the canvas, which is handed the state, goes away before it.
    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction interaction;
    AppState state{false};
    TimelineCanvas canvas{state};
};

} // namespace

TEST_F(TimelineLanesTest, MarkerCaptionsNeedRoomBeforeTheNextMarker)
{
    // Markers at x 0, 60, 100, 110 and 110 (125 points a second).
    state.setEmbeddedMarkers({marker("A long marker caption", 0), marker("B", 0.48), marker("C", 0.8),
                              marker("D", 0.88), marker("E", 0.88)});
    // Room is the distance to the next marker less 8 points: 60 leaves 52 for the first caption.
    const auto items = TimelineMarkerLane::items(canvas.context(0, 1000), 0, 4000);
    ASSERT_EQ(items.size(), 5u);
    ASSERT_TRUE(items[0].caption); // 60 points to the next: at most 52 wide
    EXPECT_LE(items[0].caption->width, 52);
    EXPECT_EQ(items[0].tapArea.width, items[0].caption->width);
    EXPECT_FALSE(items[1].caption); // 40 points: no chip, a 24-point tap area
    EXPECT_EQ(items[1].tapArea.width, 24);
    // The tap area is 24 points where there is room, but ends at the next marker: the gap from 100
    // to 110 leaves 10. It never falls to zero, as the pair at 110 shows.
    EXPECT_DOUBLE_EQ(items[2].tapArea.width, 10);
    EXPECT_EQ(items[3].tapArea.width, 1); // the next marker at the same x
    // The last marker measures against the timeline's end.
    ASSERT_TRUE(items[4].caption);
    EXPECT_EQ(items[4].caption->width, TimelineAppearance::markerLabelWidth("E", 4000 - 110 - 8));
    EXPECT_EQ(items[4].tapArea.y, canvas.layout().rulerHeight);
}

// A region label is given whole if it fits, else cut to the part before the dot, else empty. Text
// without a dot has no short form, so it is all or nothing. A marker label takes its text width
// plus 12 points, limited to the room it is given and never below 1.
TEST_F(TimelineLanesTest, CaptionRules)
{
    // Widths are measured with the same fonts the lanes use, so the limits hold whatever font the
    // platform supplies.
    const QFontMetricsF metrics(TimelineAppearance::regionFont());
    const QString text = QStringLiteral("12 \u00B7 Opening Titles");
    const double head = metrics.horizontalAdvance("12");
    EXPECT_EQ(TimelineAppearance::regionLabel(text, 1000), text);
    EXPECT_EQ(TimelineAppearance::regionLabel(text, head + 1), "12");
    EXPECT_EQ(TimelineAppearance::regionLabel(text, head - 1), "");
    EXPECT_EQ(TimelineAppearance::regionLabel("Opening Titles of the Picture", 30), "");
    EXPECT_EQ(TimelineAppearance::regionLabel("Opening Titles of the Picture", 40), "Opening Titles of the Picture");

    const double width = QFontMetricsF(TimelineAppearance::markerFont()).horizontalAdvance("Hit");
    EXPECT_EQ(TimelineAppearance::markerLabelWidth("Hit", 500), std::ceil(width) + 12);
    EXPECT_EQ(TimelineAppearance::markerLabelWidth("Hit", 10), 10);
    EXPECT_EQ(TimelineAppearance::markerLabelWidth("Hit", -5), 1);
}

TEST_F(TimelineLanesTest, TooltipsNameWhatIsUnderThePointer)
{
    StreamerConfig streamer = streamerAt(4, 2.5);
    streamer.color = PaletteColor(Uuid::random(), "Blue", "#0000FF");
    state.setActiveStreamers({streamer});
    state.setStartingBar(5);
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut)});
    state.setEmbeddedMarkers({marker("Door slam", 6)});
    // Read only after the events and markers are set, because both shift the lanes: markers add a
    // row, and pulses make the click lane taller.
    const TimelineLayout layout = canvas.layout();

    const QString value = StreamerBlockView::accessibilityValue(state, state.activeStreamers()[0], false);
    EXPECT_EQ(value, QString("ends at %1, duration 2.5 seconds").arg(QString::fromStdString(state.smpteString(4))));
    EXPECT_EQ(StreamerBlockView::accessibilityValue(state, state.activeStreamers()[0], true), "Selected, " + value);
    // The streamer covers 1.5 to 4 s, so the pointer at 3 s lies inside the bar. The 32 is the
    // length of the cue in seconds.
    const double barY = streamerBarFrame(state.timelineMapping(), layout, 32, state.activeStreamers()[0]).midY();
    EXPECT_EQ(canvas.toolTipAt(QPointF(canvas.widgetX(3), barY)), QStringLiteral("Blue \u00B7 ") + value);

    // The click-out at the file's bar 3 shows as bar 7 with the cue starting at bar 5.
    EXPECT_EQ(canvas.toolTipAt(clickMarkerPoint(4)), QStringLiteral("Click Out \u00B7 Bar 7 \u00B7 Beat 1"));
    // Just right of the marker and halfway down the 24-point marker lane. The tooltip names what a
    // click would do there, not only the marker.
    EXPECT_EQ(canvas.toolTipAt(QPointF(canvas.widgetX(6) + 4, layout.rulerHeight + 12)),
              QStringLiteral("Add Streamer at Door slam"));
    // Nothing under the header column's strip of the document.
    EXPECT_TRUE(canvas.toolTipAt(QPointF(10, barY)).isEmpty());
}

TEST_F(TimelineLanesTest, ABadgeListsItsEventsAndTheLaneGrowsForPulses)
{
    EXPECT_EQ(canvas.layout().clickLaneHeight, 32);
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(3, 2, ClickEvent::Kind::clickIn),
                                     ClickEvent(5, 1, ClickEvent::Kind::pulse, ClickPulse::eighth)});
    // A single pulse adds a second row of 32 points below the gates.
    EXPECT_EQ(canvas.layout().clickLaneHeight, 64);
    // Bar 3 beats 1 and 2 are half a second apart, which is now only 6.25 points.
    canvas.setTimelineWidth(400); // 12.5 points a second: the gates merge
    // Grabbing forces a paint, so the clusters read below are those of the new width.
    canvas.grab();
    const TimelineLayout layout = canvas.layout();
    // Row true holds the click-in and click-out gates, row false the pulses.
    const auto& cluster = canvas.clickLane().row(true).clusters.at(0);
    const auto hit = canvas.clickLane().hitTest(canvas.context(0, 1000), cluster.center,
                                                layout.clickLaneTop() + ClickEventLane::gateCenterY);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->badge);
    const auto items = canvas.badgeMenuItems(*hit);
    // Two entries and not three: the pulse stays out of the gate badge's menu.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second, QStringLiteral("Click Out \u00B7 3:1"));
    EXPECT_EQ(items[1].second, QStringLiteral("Click In \u00B7 3:2"));
    // The pulse row is below, with its own marker.
    EXPECT_EQ(canvas.clickLane().row(false).clusters.size(), 1u);
    state.setClickEvents(std::vector<ClickEvent>{});
    EXPECT_EQ(canvas.layout().clickLaneHeight, 32);
}

TEST_F(TimelineLanesTest, AClickedMarkerTakesTheClickKeys)
{
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(4, 1, ClickEvent::Kind::clickIn)});
    // Bar 3 begins at 4 s, so this click lands on the click-out and leaves the click-in at 6 s
    // alone.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, clickMarkerPoint(4));
    EXPECT_TRUE(canvas.clickLaneHasFocus());
    // Sent to whichever widget holds the focus, as a real key press would be, so the test also
    // covers where the click put the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    ASSERT_EQ(state.resolvedClickEvents().size(), 1u);
    EXPECT_EQ(state.resolvedClickEvents()[0].kind, ClickEvent::Kind::clickIn);

    // While playing a marker takes no click.
    state.setIsPlaying(true);
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, clickMarkerPoint(6));
    // Backspace removed the selected event, so an id here could only come from the click on the
    // remaining marker.
    EXPECT_TRUE(state.clickSelection().ids.empty());
    state.setIsPlaying(false);
}

// A drag changes the events while it runs, so cancelling has to put them back, end the editing
// state and leave nothing to undo. Escape and a change of the timeline's width are both tried.
TEST_F(TimelineLanesTest, EscapeOrAZoomCancelsAMarkerDrag)
{
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut)});
    // A copy, so it keeps the values from before the drag for comparison.
    const auto before = state.resolvedClickEvents();
    const QPoint from = clickMarkerPoint(4);
    drag(from, from + QPoint(125, 0)); // two beats
    EXPECT_TRUE(canvas.clickLane().dragging());
    EXPECT_TRUE(state.timelinePointerEditing);
    // The state already shows the new place before any release: beat 1 plus two beats is beat 3.
    EXPECT_EQ(state.resolvedClickEvents()[0].beat, 3);
    ASSERT_TRUE(canvas.clickLaneHasFocus()); // the press gave the lane the keyboard
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(canvas.clickLane().dragging());
    EXPECT_EQ(state.resolvedClickEvents(), before);
    EXPECT_FALSE(state.timelinePointerEditing);
    // The rest of that drag does nothing and leaves no step.
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(125, 0));
    // Holds only because setClickEvents above records no undo step either.
    EXPECT_FALSE(state.canUndo());

    // Starts again from the same point, which also shows that the cancelled drag left the marker
    // where it was.
    drag(from, from + QPoint(125, 0));
    EXPECT_TRUE(EditingGesture::active());
    canvas.setTimelineWidth(8000);
    canvas.grab(); // the next paint sees the new width
    EXPECT_FALSE(canvas.clickLane().dragging());
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_EQ(state.resolvedClickEvents(), before);
    // Ends the press that drag() left open; the events were already restored.
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, from);
}

TEST_F(TimelineLanesTest, ADragMovesTheWholeClickSelectionAndAClickLeavesOne)
{
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(4, 1, ClickEvent::Kind::clickIn),
                                     ClickEvent(5, 1, ClickEvent::Kind::clickOut)});
    // Bars 3, 4, 5 begin at 4, 6 and 8 s.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, clickMarkerPoint(4));
    // Shift extends the selection from the first marker to this one, taking in the one between
    // them.
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ShiftModifier, clickMarkerPoint(8));
    ASSERT_EQ(state.clickSelection().ids.size(), 3u);
    // Kept to tell later whether a gesture asked for the inspector: the value changes when one
    // does.
    const auto requests = state.timelineInspectorRequest();

    // The press on the middle marker keeps the group; the drag moves all three by two beats.
    const QPoint from = clickMarkerPoint(6);
    drag(from, from + QPoint(125, 0));
    EXPECT_EQ(state.clickSelection().ids.size(), 3u);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(125, 0));
    // A copy taken after the release. The events come back in bar order, so moved[1] is the middle
    // one that was pressed.
    const auto moved = state.resolvedClickEvents();
    ASSERT_EQ(moved.size(), 3u);
    for (const ClickEvent& event : moved)
        EXPECT_EQ(event.beat, 3) << "bar " << event.bar;
    EXPECT_EQ(state.undoTitle(), "Undo Move Click Events");
    EXPECT_EQ(state.clickSelection().ids.size(), 3u);
    EXPECT_NE(state.timelineInspectorRequest(), requests);

    // A click without a drag on one member makes it the only selection, and asks for no inspector.
    const auto afterDrag = state.timelineInspectorRequest();
    // The middle marker now stands 125 points further right, so the press has to follow it there.
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(125, 0));
    // The press alone must not reduce the group, since it could still become a drag. Only a
    // release without movement does.
    EXPECT_EQ(state.clickSelection().ids.size(), 3u);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(125, 0));
    EXPECT_EQ(state.clickSelection().ids, std::unordered_set<Uuid>{moved[1].id});
    EXPECT_EQ(state.timelineInspectorRequest(), afterDrag);
    EXPECT_TRUE(canvas.clickLaneHasFocus());
}

TEST_F(TimelineLanesTest, HoverLooksFollowThePointerOnlyWhileEditable)
{
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut)});
    state.setActiveStreamers({streamerAt(6, 2)});
    const TimelineLayout layout = canvas.layout();
    const double barY = streamerBarFrame(state.timelineMapping(), layout, 32, state.activeStreamers()[0]).midY();
    // A move with no button held, which the canvas takes as hovering and not as a drag.
    auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), canvas.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
    };
    // Off the marker's centre but still on it, at a spot where the hover look changes the colour.
    // The same pixel is read before and after the move.
    const QPoint overMarker = clickMarkerPoint(4) + QPoint(-10, -9);
    const QColor resting = canvas.grab().toImage().pixelColor(overMarker);
    moveTo(overMarker);
    EXPECT_EQ(canvas.clickLane().hovered(), state.resolvedClickEvents()[0].id);
    EXPECT_NE(canvas.grab().toImage().pixelColor(overMarker), resting);

    // The streamer covers 4 to 6 s, so 5 s is its middle. Going there must also clear the hover of
    // the click marker.
    moveTo(QPoint(int(canvas.widgetX(5)), int(barY)));
    EXPECT_EQ(canvas.hoveredStreamer(), state.activeStreamers()[0].id);
    EXPECT_FALSE(canvas.clickLane().hovered());
    const QImage hovered = canvas.grab().toImage();
    state.setIsPlaying(true);
    // The pointer has not moved since the last image, so playback is the only thing that differs
    // between the two.
    const QImage playing = canvas.grab().toImage();
    state.setIsPlaying(false);
    // The body is fuller under the pointer, but not while the cue plays.
    const QPoint inside(int(canvas.widgetX(5)), int(barY) + 10);
    EXPECT_GT(hovered.pixelColor(inside).lightness(), playing.pixelColor(inside).lightness());
}

// Walks through the accessible children of the canvas as the state changes, and uses their actions
// in place of the mouse. Children are the elements in view, so their count and indexes shift with
// each change and have to be taken again after it.
TEST_F(TimelineLanesTest, EventsInViewAreAccessibleElements)
{
    StreamerConfig streamer = streamerAt(4, 2);
    streamer.label = "Slam";
    state.setActiveStreamers({streamer, streamerAt(30, 1)}); // the second lies out of view
    state.setActivePunches({velmora::test::punchAt(5)});
    state.setSelectedPunchIDs({state.activePunches()[0].id});

    QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_TRUE(timeline);
    // The second streamer starts at 29 s, or 3,625 points, far outside the 1,000-point window,
    // which leaves one streamer and the punch.
    ASSERT_EQ(timeline->childCount(), 2);
    QAccessibleInterface* bar = timeline->child(0);
    EXPECT_EQ(bar->text(QAccessible::Name), "Streamer: Slam");
    EXPECT_TRUE(bar->text(QAccessible::Value).startsWith("ends at "));
    EXPECT_EQ(bar->text(QAccessible::Help), "Activate to select; use the actions menu to delete");
    QAccessibleInterface* punch = timeline->child(1);
    EXPECT_EQ(punch->text(QAccessible::Name), "Punch");
    EXPECT_EQ(punch->text(QAccessible::Value), "Selected, " + QString::fromStdString(state.smpteString(5)));
    EXPECT_TRUE(punch->state().selected);

    // Activating the streamer selects it alone; its delete action removes it as one step.
    bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The punch was selected at the start, so its being dropped shows that activating replaces the
    // selection across event types.
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{streamer.id});
    EXPECT_TRUE(state.selectedPunchIDs().empty());
    state.setIsPlaying(true);
    // The count is discarded here. It is asked for after the state change and before a child is
    // taken by index.
    timeline->childCount();
    timeline->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(state.selectedPunchIDs().empty()); // nothing while playing
    state.setIsPlaying(false);
    timeline->childCount();
    timeline->child(0)->actionInterface()->doAction("Delete Streamer");
    // The streamer left over is the one out of view, which is why it does not show among the
    // children below.
    EXPECT_EQ(state.activeStreamers().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Delete Cue Events");

    // A MIDI marker is an element too; activating it adds a streamer there.
    state.setEmbeddedMarkers({marker("Door slam", 6)});
    ASSERT_EQ(timeline->childCount(), 2); // the punch, then the marker
    QAccessibleInterface* midi = timeline->child(1);
    EXPECT_EQ(midi->text(QAccessible::Name), "MIDI Marker: Door slam");
    EXPECT_EQ(midi->text(QAccessible::Help), "Adds a streamer at this marker");
    // Pressing is its only action: unlike a streamer, a marker offers no delete here.
    EXPECT_EQ(midi->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    midi->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The one out of view plus the one just added at the marker.
    EXPECT_EQ(state.activeStreamers().size(), 2u);

    // Click markers read their kind and bar and beat; a badge says how many it hides.
    state.setEmbeddedMarkers({});
    state.setActiveStreamers({});
    state.setActivePunches({});
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(5, 1, ClickEvent::Kind::clickIn),
                                     ClickEvent(5, 2, ClickEvent::Kind::clickOut)});
    canvas.setTimelineWidth(1000); // the two at bar 5 are 16 points apart: one badge
    // One child for the single marker at bar 3 and one for the badge, which stands for both events
    // at bar 5.
    ASSERT_EQ(timeline->childCount(), 2);
    QAccessibleInterface* out = timeline->child(0);
    EXPECT_EQ(out->text(QAccessible::Name), "Click Out");
    EXPECT_EQ(out->text(QAccessible::Value), "Bar 3, Beat 1");
    EXPECT_EQ(timeline->child(1)->text(QAccessible::Name), "2 Overlapping Click Events");
    out->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(state.clickSelection().ids.contains(state.resolvedClickEvents()[0].id));
}
