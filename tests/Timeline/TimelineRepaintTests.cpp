// The cue timeline repaints only what a change touches, and what it leaves on screen after any run of
// changes is exactly what a repaint of the whole view draws.

#include "Controls/AccessibilityPreferences.h"
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/WaitLimit.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineGestures.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using velmora::test::flutterAt;
using velmora::test::plainCue;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;

// Collects the regions the canvas is asked to paint while the main loop runs.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool recording = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (recording && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The lambdas of a table of changes reach into the fixture: its members are public.
class TimelineRepaintTest : public ::testing::Test {
public:
    TimelineRepaintTest()
    {
        // A 32-second cue in bars and beats with a marker, click events and events of every kind:
        // bars that overlap, one with a label, punches and flutters.
        state.setMidiParser(plainCue(120, 4, 4, 64));
        state.setTimelineDisplayMode(AppState::TimelineDisplayMode::barsAndBeats);
        MIDIMarker marker;
        marker.id = Uuid::random();
        marker.text = "Door slam";
        marker.timeInSeconds = 9;
        state.setEmbeddedMarkers({marker});
        state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                         ClickEvent(5, 1, ClickEvent::Kind::clickIn),
                                         ClickEvent(6, 1, ClickEvent::Kind::pulse, ClickPulse::eighth)});
        std::vector<StreamerConfig> streamers;
        for (double hit : {4.0, 5.0, 9.5, 14.0, 20.0}) {
            streamers.push_back(streamerAt(hit, 2));
            streamers.back().color = PaletteColor(Uuid::random(), "Green", hit == 5 ? "#3366FF" : "#33CC66");
        }
        streamers[3].label = "Door";
        state.setActiveStreamers(streamers);
        state.setActivePunches({punchAt(6), punchAt(6.02), punchAt(12)});
        state.setActiveFlutters({flutterAt(7, 3, 0.1), flutterAt(16, 4, 0.1)});
        AccessibilityPreferences::shared().setReduceMotion(true); // zooms at once
        view.resize(1124, 420);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view, velmora::test::waitLimitMs));
        view.zoomIn();
        view.scrollView()->scrollTo(40.5); // a view that starts between pixels
        canvas().installEventFilter(&recorder);
        settle();
        screen = full();
    }

    ~TimelineRepaintTest() override { AccessibilityPreferences::shared().setReduceMotion(false); }

    TimelineCanvas& canvas() { return *view.canvas(); }
    TimelineLayout layout() { return canvas().layout(); }
    QImage full() { return canvas().grab().toImage(); }
    // Where two pictures of the canvas differ in the part the user sees (the header column covers
    // its left edge); empty when nowhere.
    QRect difference(const QImage& a, const QImage& b)
    {
        QRect differs;
        const QRect seen = canvas().visibleRegion().boundingRect();
        if (a.size() != b.size() || a.format() != b.format())
            return seen;
        for (int y = seen.top(); y <= seen.bottom(); ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = seen.left(); x <= seen.right(); ++x)
                if (rowA[x] != rowB[x])
                    differs |= QRect(x, y, 1, 1);
        }
        return differs;
    }

    // Runs the main loop until the repaints asked for are done; the region they covered.
    QRegion settle()
    {
        recorder.painted = {};
        for (int turn = 0; turn < 6; ++turn)
            QApplication::processEvents();
        paintedInChange += recorder.painted;
        return recorder.painted;
    }
    // What a screen that is only ever repainted where asked shows: the region drawn over the last picture.
    void repaint(const QRegion& region)
    {
        if (region.isEmpty())
            return;
        recorder.recording = false;
        canvas().render(&screen, region.boundingRect().topLeft(), region);
        recorder.recording = true;
    }

    // The rows of the event track, and of the click lane, across the view.
    QRegion trackRows()
    {
        const TimelineLayout l = layout();
        return QRect(0, int(l.trackTop()) - 2, canvas().width(), int(l.trackHeight) + 4);
    }
    QRegion clickRows()
    {
        const TimelineLayout l = layout();
        return QRect(0, int(l.clickLaneTop()) - 2, canvas().width(), int(l.clickLaneHeight) + 4);
    }
    // The columns from `from` to `to` (seconds) with a glyph's half width to spare, over the track.
    QRegion trackColumns(double from, double to)
    {
        const TimelineLayout l = layout();
        const int left = int(std::floor(canvas().widgetX(from))) - 14, right = int(std::ceil(canvas().widgetX(to))) + 14;
        return QRect(left, int(l.trackTop()) - 2, right - left, int(l.trackHeight) + 4);
    }
    QRegion everything() { return canvas().rect(); }
    // The strips of the playhead where it was before the change and where it is.
    QRegion playheadStrips()
    {
        QRegion strips;
        for (double time : {playheadBefore, canvas().playhead().playheadTime()})
            strips += QRect(int(canvas().widgetX(time)) - 10, 0, 20, canvas().height());
        return strips;
    }
    const StreamerConfig& streamer(std::size_t i) { return state.activeStreamers()[i]; }

    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction interaction;
    AppState state{false};
    TimelineView view{state};
    PaintRecorder recorder;
    QImage screen;
    QRegion paintedInChange; // all that a change repainted, over every turn of the main loop it took
    double playheadBefore = 0;
};

std::string describe(const QRegion& region)
{
    std::string text;
    for (const QRect& r : region)
        text += std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                std::to_string(r.height()) + "; ";
    return text;
}

struct Change {
    const char* name;
    std::function<void(TimelineRepaintTest&)> make;
    // Where the repaint may reach.
    std::function<QRegion(TimelineRepaintTest&)> within;
};

} // namespace

TEST_F(TimelineRepaintTest, EachChangeRepaintsWhereItTouchesAndLeavesTheFullPicture)
{
    using T = TimelineRepaintTest;
    const auto drag = [](T& t, double by) {
        TimelineScrollView& scroll = *t.view.scrollView();
        const TimelineLayout l = t.layout();
        const double y = l.trackTop() + streamerBarLayout(l.trackHeight).centerY;
        const QPointF start(scroll.contentX(t.streamer(2).punchTime - 0.5), y);
        scroll.gestures().press(start, Qt::NoModifier);
        for (int step = 1; step <= 3; ++step) {
            scroll.gestures().drag(start + QPointF(by * step / 3, 0));
            t.repaint(t.settle());
        }
        scroll.gestures().release(start + QPointF(by, 0), Qt::NoModifier);
    };
    const Change changes[] = {
        {"select one streamer", [](T& t) { t.state.selectStreamer(t.streamer(3).id, Qt::NoModifier, false); },
         [](T& t) { return t.trackColumns(12, 14); }},
        {"select another with Shift", [](T& t) { t.state.selectStreamer(t.streamer(4).id, Qt::ShiftModifier, false); },
         [](T& t) { return t.trackColumns(12, 20); }},
        {"select all", [](T& t) { t.state.selectAllTimelineItems(); }, [](T& t) { return t.trackRows(); }},
        {"select a click event",
         [](T& t) { t.state.selectClickEvent(t.state.resolvedClickEvents().front().id, Qt::NoModifier, false); },
         [](T& t) { return t.trackRows() + t.clickRows(); }},
        {"select a punch", [](T& t) { t.state.selectPunch(t.state.activePunches()[1].id, Qt::NoModifier, false); },
         [](T& t) { return t.trackRows() + t.clickRows(); }},
        // The playhead steps on by a bar past a new streamer.
        {"add a streamer", [](T& t) { t.state.addNewStreamer(26); },
         [](T& t) { return t.trackRows() + t.playheadStrips(); }},
        {"remove a streamer", [](T& t) { t.state.deleteTimelineEvents({t.streamer(1).id}, {}, {}); },
         [](T& t) { return t.trackRows(); }},
        {"move a punch",
         [](T& t) { t.state.modifyActivePunches([](auto& punches) { punches[2].punchTime = 13; }); },
         [](T& t) { return t.trackColumns(12, 13); }},
        {"relabel a streamer",
         [](T& t) { t.state.modifyActiveStreamers([](auto& streamers) { streamers[2].label = "Hit"; }); },
         [](T& t) { return t.trackColumns(t.streamer(2).punchTime - 2, t.streamer(2).punchTime); }},
        {"drag the selection", [&](T& t) {
             t.state.selectStreamer(t.streamer(2).id, Qt::NoModifier, false);
             t.repaint(t.settle());
             drag(t, 90);
         },
         [](T& t) { return t.trackRows(); }},
        {"hover a bar",
         [](T& t) {
             const TimelineLayout l = t.layout();
             const QPointF at(t.canvas().widgetX(t.streamer(0).punchTime - 1),
                              l.trackTop() + streamerBarLayout(l.trackHeight).centerY);
             QMouseEvent move(QEvent::MouseMove, at, t.canvas().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
             QApplication::sendEvent(&t.canvas(), &move);
         },
         [](T& t) { return t.trackColumns(t.streamer(0).punchTime - 2, t.streamer(0).punchTime); }},
        // The hover look shows only while the cue can be edited.
        {"an export drops the hover look", [](T& t) { t.state.setIsExporting(true); },
         [](T& t) { return t.everything(); }},
        {"the export's end brings it back", [](T& t) { t.state.setIsExporting(false); },
         [](T& t) { return t.everything(); }},
        {"move the playhead", [](T& t) { t.state.playheadPublisher().send(3); t.state.playheadPublisher().send(11); },
         [](T& t) { return t.playheadStrips() + QRect(int(t.canvas().widgetX(3)) - 10, 0, 20, t.canvas().height()); }},
        {"an event before the start widens the lead-in", [](T& t) { t.state.addNewStreamer(-1.5); },
         [](T& t) { return t.everything(); }},
        {"the starting bar renumbers the ruler", [](T& t) { t.state.setStartingBar(5); },
         [](T& t) { return t.everything(); }},
        {"zoom", [](T& t) { t.view.zoomIn(); }, [](T& t) { return t.everything(); }},
        {"scroll", [](T& t) { t.view.scrollView()->scrollTo(t.view.scrollView()->offset() + 33.3); },
         [](T& t) { return t.everything(); }},
        {"clear the selection",
         [](T& t) {
             t.state.selectAllTimelineItems();
             t.repaint(t.settle());
             t.state.clearTimelineSelection();
         },
         [](T& t) { return t.trackRows() + t.clickRows(); }},
    };
    for (const Change& change : changes) {
        playheadBefore = canvas().playhead().playheadTime();
        paintedInChange = {};
        change.make(*this);
        repaint(settle());
        const QRegion painted = paintedInChange;
        EXPECT_FALSE(painted.isEmpty()) << change.name << ": nothing was repainted";
        const QRegion allowed = change.within(*this);
        EXPECT_TRUE((painted - allowed).isEmpty()) << change.name << ": repainted " << describe(painted)
                                                   << " beyond " << describe(allowed);
        const QRect differs = difference(screen, full());
        ASSERT_TRUE(differs.isEmpty()) << change.name << ": the picture differs from a full repaint at "
                                       << describe(differs);
    }
}

// A write of something the timeline draws nothing of (the history, the saved flag) repaints nothing;
// one of anything else, even alongside an event change, repaints the whole view.
TEST_F(TimelineRepaintTest, OtherWritesRepaintAllAndUndrawnOnesNothing)
{
    state.setHasUnsavedChanges(true);
    state.setUndoStack({});
    EXPECT_TRUE(settle().isEmpty());

    state.selectStreamer(streamer(0).id, Qt::NoModifier, false);
    state.setCountInBeats(4);
    const QRegion painted = settle();
    repaint(painted);
    EXPECT_EQ(painted, canvas().visibleRegion());
    EXPECT_TRUE(difference(screen, full()).isEmpty());
}
