// What the timeline canvas draws, read back from its pixels at the places the shared geometry
// says things must appear.

#include "Click/ClickEventLane.h"
#include "Controls/DS.h"
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Timeline/PlayheadView.h"
#include "Timeline/TimelineAppearance.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/StreamerBlockView.h"
#include "Timeline/TimelineEventMarkerGlyph.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineMarkerLane.h"
#include "Timeline/TimelinePainting.h"
#include "Timeline/TimelineTrackHeaders.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace {

using velmora::test::flutterAt;
using velmora::test::parsedCue;
using velmora::test::plainCue;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;

// Mostly the streamers' red: the bar's border lies over part of its bright edges.
bool reddish(const QColor& c)
{
    return c.red() > 150 && c.green() < 60 && c.blue() < 60;
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class TimelineCanvasTest : public ::testing::Test {
protected:
    TimelineCanvasTest()
    {
        canvas.resize(1000, 270); // a 206-point track: a 100-point lane, bars at whole points
        canvas.setTimelineWidth(2000);
    }
    QImage grab() { return canvas.grab().toImage(); }
    QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(int(std::floor(x)), int(std::floor(y))); }

    // A red streamer hitting at `time`, `duration` long.
    void addStreamer(double time, double duration)
    {
        StreamerConfig s = streamerAt(time, duration);
        s.color = PaletteColor(Uuid::random(), "Red", "#FF0000");
        state.modifyActiveStreamers([&](auto& streamers) { streamers.push_back(s); });
    }

    velmora::test::QuietOffscreen quiet;
    ScopedUserInteraction interaction;
    AppState state{false};
    TimelineCanvas canvas{state};
};

} // namespace

TEST_F(TimelineCanvasTest, StreamerSitsWhereTheGeometrySaysInSeconds)
{
    // No MIDI file: 60 s of seconds over 2,000 points, scrolled 300 points in.
    canvas.setTotalDuration(60);
    canvas.setScrollX(300);
    addStreamer(20, 4);
    const QImage image = grab();
    const TimelineLayout layout = canvas.layout();
    const double end = canvas.widgetX(20);
    EXPECT_NEAR(end, 124 - 300 + 2000.0 * 20 / 60, 1e-9);
    const TimelineRect frame =
        streamerBarFrame(state.timelineMapping(), layout, 60, state.activeStreamers().front());
    // The hit-point edge is the last two points before the end; just past it is the lane again.
    EXPECT_TRUE(reddish(pixel(image, end - 1, frame.midY())) || reddish(pixel(image, end - 1.8, frame.midY())));
    EXPECT_FALSE(reddish(pixel(image, end + 1, frame.midY())));
    // The top edge starts at the start's x.
    const double start = canvas.widgetX(16);
    EXPECT_EQ(frame.y, 73);
    EXPECT_TRUE(reddish(pixel(image, start + 4, frame.y + 1.5)));
    EXPECT_FALSE(reddish(pixel(image, start - 1.5, frame.y + 1.5)));
}

TEST_F(TimelineCanvasTest, AStreamerStartingBeforeTheViewIsDrawnWhereItReachesIntoIt)
{
    // 60 s over 2,000 points, scrolled 1,000 points in: the view starts at 30 s. The streamer runs
    // from 20 s to its hit at 40 s; a short one at 50 s lies wholly in view.
    canvas.setTotalDuration(60);
    canvas.setScrollX(1000);
    addStreamer(40, 20);
    addStreamer(50, 1);
    const QImage image = grab();
    const TimelineRect frame =
        streamerBarFrame(state.timelineMapping(), canvas.layout(), 60, state.activeStreamers().front());
    // The bar's top edge is the streamer's red.
    const double edge = frame.y + 1.5;
    for (const double time : {30.1, 35.0, 39.0}) {
        SCOPED_TRACE(time);
        EXPECT_TRUE(reddish(pixel(image, canvas.widgetX(time), edge)));
    }
    EXPECT_FALSE(reddish(pixel(image, canvas.widgetX(45), edge)));
    EXPECT_TRUE(reddish(pixel(image, canvas.widgetX(49.5), edge)));
}

TEST_F(TimelineCanvasTest, EventsSitWhereTheGeometrySaysInBarsAndBeatsWithACountIn)
{
    // 4/4 at 90 bpm, a tempo change to 150 at bar 3, one bar of count-in.
    velmora::test::MidiBuilder midi;
    midi.tempo(90).timeSignature(4, 4).tempo(150, 8);
    midi.track(1).note(60, 0, 32);
    state.setMidiParser(parsedCue(midi));
    state.setCountInBeats(4);
    state.setTimelineDisplayMode(AppState::TimelineDisplayMode::barsAndBeats);
    canvas.setTotalDuration(state.midiParser()->trueDurationInSeconds());
    ASSERT_TRUE(state.timelineMapping().usesBarsAndBeats);
    ASSERT_LT(state.timelineMapping().startTime, 0);

    addStreamer(8, 2);                       // after the tempo change
    state.setActivePunches({punchAt(-1.0)}); // inside the count-in
    canvas.setScrollX(200);
    const QImage image = grab();
    const TimelineLayout layout = canvas.layout();
    const TimelineMapping& mapping = state.timelineMapping();
    const double end = 124 - 200 + mapping.x(8, layout.timelineWidth);
    EXPECT_NEAR(canvas.widgetX(8), end, 1e-9);
    const TimelineRect frame = streamerBarFrame(mapping, layout, canvas.totalDuration(), state.activeStreamers()[0]);
    EXPECT_TRUE(reddish(pixel(image, end - 1, frame.midY())) || reddish(pixel(image, end - 1.8, frame.midY())));
    EXPECT_FALSE(reddish(pixel(image, end + 1, frame.midY())));

    // The punch's dot is centred on its x in the lower lane.
    const double punchX = canvas.widgetX(-1.0);
    EXPECT_NEAR(punchX, 124 - 200 + mapping.x(-1.0, layout.timelineWidth), 1e-9);
    const double centreY = layout.trackTop() + eventMarkerLayout(layout.trackHeight).centerY;
    const QColor punchColor = TimelineEventMarkerGlyph::color(TimelineEventMarkerKind::punch);
    EXPECT_TRUE(near(pixel(image, punchX, centreY), punchColor));
    EXPECT_FALSE(near(pixel(image, punchX + 8, centreY), punchColor));
    // The count-in shading covers the pre-roll and stops at its edge.
    EXPECT_GT(mapping.preRollEndFraction(), 0);
}

TEST_F(TimelineCanvasTest, PlayheadFollowsThePublisherAndRepaintsItsStrip)
{
    canvas.setTotalDuration(60);
    state.setPlayheadPosition(20);
    EXPECT_EQ(canvas.playhead().playheadTime(), 20);
    QImage image = grab();
    const TimelineLayout layout = canvas.layout();
    const QColor color = TimelineAppearance::Playhead::color();
    const double x = canvas.widgetX(20);
    EXPECT_TRUE(near(pixel(image, x, layout.trackTop() + 20), color));
    EXPECT_TRUE(near(pixel(image, x, layout.contentHeight - 1), color));      // down to the bottom
    EXPECT_TRUE(near(pixel(image, x, layout.rulerHeight - 6), color));        // the head
    EXPECT_FALSE(near(pixel(image, x, layout.rulerHeight - 13), color));      // above the head

    // A new view shows the playhead where it is at once, before the transport sends anything.
    TimelineCanvas another(state);
    EXPECT_EQ(another.playhead().playheadTime(), 20);

    // Past the end the playhead is pinned to the end.
    state.setPlayheadPosition(500);
    image = grab();
    EXPECT_NEAR(PlayheadView::x(canvas.context(0, 1000), 500), 2000, 1e-9);
    EXPECT_FALSE(near(pixel(image, x, layout.trackTop() + 20), color));
}

TEST_F(TimelineCanvasTest, CrowdedClickMarkersBecomeOneBadge)
{
    state.setMidiParser(plainCue(120, 4, 4, 64));
    canvas.setTotalDuration(32);
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut),
                                     ClickEvent(3, 2, ClickEvent::Kind::clickOut)});
    // Zoomed out: the two click-outs half a second apart are 15 points apart.
    canvas.setTimelineWidth(960);
    QImage image = grab();
    const auto& gates = canvas.clickLane().row(true);
    ASSERT_EQ(gates.clusters.size(), 1u);
    EXPECT_EQ(gates.clusters[0].ids.size(), 2u);
    EXPECT_EQ(gates.clusters[0].width, 80);
    const TimelineLayout layout = canvas.layout();
    const double badgeX = 124 + gates.clusters[0].center;
    const double rowY = layout.clickLaneTop() + ClickEventLane::gateCenterY;
    EXPECT_TRUE(near(pixel(image, badgeX - 35, rowY - 10), DS::surfaceControl, 3));

    // Zoomed in, their 28-point labels stand clear: two markers, no badge fill.
    canvas.setTimelineWidth(4000);
    image = grab();
    EXPECT_EQ(canvas.clickLane().row(true).clusters.size(), 2u);
    const double firstX = 124 + canvas.clickLane().row(true).clusters[0].center;
    EXPECT_FALSE(near(pixel(image, firstX - 12, rowY - 10), DS::surfaceControl, 3));
    // The band stops sounding at the first click-out.
    const double bandY = layout.clickLaneTop() + ClickEventLane::bandY + 1;
    EXPECT_TRUE(near(pixel(image, firstX - 20, bandY), DS::accentIndicator, 3));
    EXPECT_TRUE(near(pixel(image, firstX + 20, bandY), DS::border, 3));
}

// Far out, pulse changes share pixel columns and each column's stem is drawn once; a selected pulse
// that is not the first of its column still shows its stem in the selection colour.
TEST_F(TimelineCanvasTest, ASelectedPulseSharingAColumnKeepsItsStem)
{
    state.setMidiParser(plainCue(120, 4, 4, 64));
    canvas.setTotalDuration(32);
    std::vector<ClickEvent> pulses;
    for (std::int64_t bar = 1; bar <= 64; ++bar)
        for (std::int64_t beat = 1; beat <= 4; ++beat)
            pulses.emplace_back(bar, beat, ClickEvent::Kind::pulse, beat % 2 ? ClickPulse::eighth : ClickPulse::quarter);
    state.setClickEvents(pulses);
    canvas.setTimelineWidth(100); // 256 beats over 100 points
    const QImage unselected = grab();
    const auto& row = canvas.clickLane().row(false);
    // A pulse in the middle whose column already holds the pulse before it.
    std::size_t shared = row.points.size() / 2;
    while (std::floor(row.points[shared].x) != std::floor(row.points[shared - 1].x))
        ++shared;
    ASSERT_TRUE(state.selectClickEvent(row.points[shared].id, Qt::NoModifier, false));
    const QImage selected = grab();
    // Below the badges, where only the stems show.
    const TimelineLayout layout = canvas.layout();
    const int y = int(layout.clickLaneTop() + ClickEventLane::stemCenterY + ClickEventLane::stemHeight / 2 - 2);
    const double x = 124 + canvas.clickLane().row(false).points[shared].x;
    bool shows = false;
    for (int column = int(std::floor(x - 0.5)); column <= int(std::floor(x + 0.5)); ++column)
        shows = shows || selected.pixel(column, y) != unselected.pixel(column, y);
    EXPECT_TRUE(shows) << "pulse " << shared << " at " << x;
}

TEST_F(TimelineCanvasTest, AClickOnAMarkerSelectsItAndADragMovesItByBeats)
{
    state.setMidiParser(plainCue(120, 4, 4, 64));
    canvas.setTotalDuration(32);
    state.setClickEvents(std::vector{ClickEvent(3, 1, ClickEvent::Kind::clickOut)});
    canvas.setTimelineWidth(4000);
    canvas.show();
    const TimelineLayout layout = canvas.layout();
    const Uuid id = state.resolvedClickEvents().front().id;
    const QPoint at(int(canvas.widgetX(4)), int(layout.clickLaneTop() + ClickEventLane::gateCenterY));
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(state.clickSelection().ids.contains(id));

    // 0.5 s is one beat: drag right by two beats' worth of points.
    const int beat = int(std::round(canvas.widgetX(4.5) - canvas.widgetX(4)));
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(2 * beat, 0)), canvas.mapToGlobal(QPointF(at + QPoint(2 * beat, 0))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, at + QPoint(2 * beat, 0));
    const auto moved = state.resolvedClickEvents().front();
    EXPECT_EQ(moved.bar, 3);
    EXPECT_EQ(moved.beat, 3);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_FALSE(state.timelinePointerEditing);
}

TEST_F(TimelineCanvasTest, AMarkerTapAddsAStreamerAndMarkersGetALane)
{
    state.setMidiParser(plainCue(120, 4, 4, 64));
    canvas.setTotalDuration(32);
    MIDIMarker marker;
    marker.id = Uuid::random();
    marker.text = "Door slam";
    marker.timeInSeconds = 10;
    state.setEmbeddedMarkers({marker});
    const TimelineLayout layout = canvas.layout();
    EXPECT_EQ(layout.markerLaneHeight, 24);
    // The marker's line runs down through the lanes below the ruler.
    const QImage image = grab();
    const double lineX = canvas.widgetX(10);
    const double y = layout.punchLaneTop() + 10;
    EXPECT_TRUE(pixel(image, lineX, y) != pixel(image, lineX + 5, y) ||
                pixel(image, lineX - 1, y) != pixel(image, lineX + 5, y));
    canvas.show();
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(canvas.widgetX(10)) + 3, int(layout.rulerHeight + 12)));
    ASSERT_EQ(state.activeStreamers().size(), 1u);
    EXPECT_EQ(state.activeStreamers()[0].punchTime, 10);
}

// Far more events than pixel columns, in no order, some selected, on a fractionally scrolled view:
// the canvas must show what drawing every streamer in time order shows, with the punches and
// flutters drawn once for each column and look (one after another of the same look in a column
// adds nothing that shows).
TEST_F(TimelineCanvasTest, DenseLanesDrawWhatDrawingEachEventInTurnDraws)
{
    std::mt19937 random(42);
    // (nothing starts before 0, which would widen the timeline's lead-in)
    std::uniform_real_distribution<double> time(3.5, 59.5), shortLength(0.001, 0.1), longLength(1, 3);
    const PaletteColor colours[] = {PaletteColor(Uuid::random(), "Red", "#FF0000"),
                                    PaletteColor(Uuid::random(), "Green", "#33CC66"),
                                    PaletteColor(Uuid::random(), "Blue", "#3366FF")};
    std::vector<StreamerConfig> streamers;
    for (int i = 0; i < 6000; ++i) {
        // Mostly blocks thinner than their edges; now and then a wide bar among them.
        StreamerConfig s = streamerAt(time(random), i % 500 == 0 ? longLength(random) : shortLength(random));
        s.color = colours[random() % 3];
        streamers.push_back(s);
    }
    // Two starting at the same time: the one later in the list is drawn over the other.
    streamers.push_back(streamerAt(30, 0.05));
    streamers.back().color = colours[0];
    streamers.push_back(streamerAt(30, 0.05));
    streamers.back().color = colours[2];
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
    for (int i = 0; i < 20000; ++i)
        punches.push_back(punchAt(time(random)));
    for (int i = 0; i < 5000; ++i)
        flutters.push_back(flutterAt(time(random), 3, 0.1));
    AppState::IDSet selectedPunches, selectedStreamers;
    for (std::size_t i = 0; i < punches.size(); i += 37)
        selectedPunches.insert(punches[i].id);
    for (std::size_t i = 0; i < streamers.size(); i += 41)
        selectedStreamers.insert(streamers[i].id);

    canvas.setTotalDuration(60); // 2,000 points: ten punches and three streamers a point
    canvas.setScrollX(300.3);
    const auto drawn = [&](bool withSelection) {
        state.setActiveStreamers(streamers);
        state.setActivePunches(punches);
        state.setActiveFlutters(flutters);
        state.setSelectedStreamerIDs(withSelection ? selectedStreamers : AppState::IDSet{});
        state.setSelectedPunchIDs(withSelection ? selectedPunches : AppState::IDSet{});
        return grab();
    };
    QImage withoutEvents;
    const auto eachInTurn = [&](bool withSelection) {
        state.setActiveStreamers({});
        state.setActivePunches({});
        state.setActiveFlutters({});
        state.setSelectedStreamerIDs({});
        state.setSelectedPunchIDs({});
        withoutEvents = grab();
        QImage image = withoutEvents;
        QPainter painter(&image);
        painter.translate(TimelineGeometry::leadingInset - canvas.scrollX(), 0);
        const TimelinePaintContext c = canvas.context(0, canvas.width());
        std::vector<StreamerConfig> byTime = streamers;
        std::stable_sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) {
            return a.punchTime - a.duration < b.punchTime - b.duration;
        });
        for (const StreamerConfig& s : byTime)
            StreamerBlockView::paint(painter, c, s, {withSelection && selectedStreamers.contains(s.id), false});
        const auto markers = [&](TimelineEventMarkerKind kind, std::vector<std::pair<double, Uuid>> events,
                                 const AppState::IDSet& selection) {
            std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::optional<std::pair<long long, bool>> last;
            for (const auto& [at, id] : events) {
                const std::pair<long long, bool> look{static_cast<long long>(std::floor(c.x(at))), selection.contains(id)};
                if (last != look)
                    TimelineEventMarkerGlyph::paint(painter, c, kind, at, look.second);
                last = look;
            }
        };
        std::vector<std::pair<double, Uuid>> punchTimes, flutterTimes;
        for (const PunchConfig& p : punches)
            punchTimes.emplace_back(p.punchTime, p.id);
        for (const FlutterConfig& f : flutters)
            flutterTimes.emplace_back(f.flutterTime, f.id);
        markers(TimelineEventMarkerKind::punch, punchTimes, withSelection ? selectedPunches : AppState::IDSet{});
        markers(TimelineEventMarkerKind::flutter, flutterTimes, {});
        painter.end();
        return image;
    };
    // With a wide bar now and then, and with every bar thinner than its edges (each pixel column drawn once).
    std::vector<StreamerConfig> thinOnly = streamers;
    for (StreamerConfig& s : thinOnly)
        s.duration = std::min(s.duration, 0.1);
    const std::vector<std::vector<StreamerConfig>> lists{streamers, thinOnly};
    for (std::size_t list = 0; list < lists.size(); ++list)
        for (bool withSelection : {false, true}) {
            streamers = lists[list];
            const QImage canvasPicture = drawn(withSelection);
            EXPECT_EQ(canvasPicture, eachInTurn(withSelection))
                << (withSelection ? "with" : "without") << " a selection" << (list == 1 ? ", thin bars only" : "");
            // There is something to compare: most columns of both lanes show events.
            const TimelineLayout layout = canvas.layout();
            const int streamerY = int(layout.trackTop() + layout.trackHeight / 4);
            const int symbolY = int(layout.trackTop() + eventMarkerLayout(layout.trackHeight).centerY);
            int columnsWithEvents = 0;
            for (int x = 130; x < canvas.width(); ++x)
                columnsWithEvents += canvasPicture.pixel(x, streamerY) != withoutEvents.pixel(x, streamerY) &&
                                     canvasPicture.pixel(x, symbolY) != withoutEvents.pixel(x, symbolY);
            EXPECT_GT(columnsWithEvents, (canvas.width() - 130) * 3 / 4);
        }
}

// Far out, marker lines crowd many to a pixel column; what is drawn is what drawing each marker's
// line and caption in turn draws.
TEST_F(TimelineCanvasTest, CrowdedMarkersDrawWhatDrawingEachMarkerInTurnDraws)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> time(0.5, 35), nudge(0, 0.005);
    canvas.setTotalDuration(128);
    canvas.setTimelineWidth(200); // 1.56 points a second
    canvas.setScrollX(0.3);
    std::vector<MIDIMarker> markers;
    const auto addMarker = [&](double at) {
        MIDIMarker m;
        m.id = Uuid::random();
        m.text = "Marker " + std::to_string(markers.size());
        m.timeInSeconds = at;
        markers.push_back(m);
    };
    // About thirty markers a point, and clusters closer than a point: the last of the first ones, and
    // of the cluster at 72 s, have room for a caption.
    for (int i = 0; i < 1500; ++i)
        addMarker(time(random));
    for (double at : {10.0, 72.0, 110.0})
        for (int i = 0; i < 40; ++i)
            addMarker(at + nudge(random));
    std::sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.timeInSeconds < b.timeInSeconds; });
    addMarker(1000);
    const MIDIMarker far = markers.back();
    markers.pop_back();

    QImage drawn = (state.setEmbeddedMarkers(markers), grab());
    const TimelinePaintContext c = canvas.context(0, canvas.width());
    const auto items = TimelineMarkerLane::items(c, c.visibleMinX, c.visibleMaxX);
    // One marker far past the view keeps the marker lane.
    state.setEmbeddedMarkers({far});
    QImage eachInTurn = grab();
    QPainter painter(&eachInTurn);
    painter.translate(TimelineGeometry::leadingInset - canvas.scrollX(), 0);
    // The lines, one a pixel column, and the captions over them, in marker order, above the click lane.
    QColor lineColor = DS::accent;
    lineColor.setAlphaF(0.4f);
    std::optional<long long> column;
    int captions = 0;
    painter.save();
    painter.setClipRect(QRectF(-1000, 0, 1e6, c.layout.clickLaneTop()));
    for (const TimelineMarkerLane::Item& item : items) {
        if (const auto at = static_cast<long long>(std::floor(item.line.x)); at != column) {
            column = at;
            TimelinePainting::fillRect(painter, QRectF(item.line.x, item.line.y, 1, item.line.height), lineColor);
        }
        if (!item.caption)
            continue;
        ++captions;
        TimelineMarkerLane::paintCaption(painter, item);
    }
    painter.restore();
    EXPECT_EQ(captions, 2);
    painter.end();
    const QRect markerRows(0, 0, canvas.width(), int(c.layout.clickLaneTop()));
    // The playhead at the start is drawn over the markers: its strip is left out.
    const TimelineRect playhead = PlayheadView::strip(c, PlayheadView::x(c, 0));
    for (QImage* image : {&drawn, &eachInTurn})
        QPainter(image).fillRect(QRectF(playhead.x + TimelineGeometry::leadingInset - canvas.scrollX(), 0,
                                        playhead.width, image->height()),
                                 Qt::black);
    EXPECT_EQ(drawn.copy(markerRows), eachInTurn.copy(markerRows));
}

TEST_F(TimelineCanvasTest, HeaderRowsLineUpWithTheLanes)
{
    TimelineTrackHeaders headers(state, [this] { return canvas.layout().trackHeight; });
    headers.resize(116, 400);
    const TimelineLayout layout = canvas.layout();
    EXPECT_EQ(headers.clickButton()->geometry().top(), int(layout.clickLaneTop()));
    EXPECT_EQ(headers.clickButton()->accessibleName(), "Edit Click");

    MIDIMarker marker;
    marker.timeInSeconds = 4;
    state.setEmbeddedMarkers({marker});
    EXPECT_EQ(headers.clickButton()->geometry().top(), int(canvas.layout().clickLaneTop()));
    EXPECT_EQ(canvas.layout().clickLaneTop() - layout.clickLaneTop(), 24);

    // The button opens the click settings.
    const Uuid request = state.clickEventEditRequest();
    headers.clickButton()->click();
    EXPECT_NE(state.clickEventEditRequest(), request);
}
