#include "Timeline/TimelineGeometry.h"

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using velmora::test::MidiBuilder;
using velmora::test::parsedCue;
using velmora::test::streamerAt;

namespace {

// 100 s on 1,000 points: 10 points per second, no count-in.
const TimelineMapping seconds(CountInPlan::none(), std::nullopt, 100, false, nullptr);

} // namespace

TEST(TimelineGeometry, RulerHeightFollowsModeAndFile)
{
    MidiBuilder twoTempos;
    twoTempos.tempo(120).tempo(90, 8);
    twoTempos.track(1).note(60, 0, 16);
    const auto changing = parsedCue(twoTempos);
    MidiBuilder steady;
    steady.tempo(120).timeSignature(4, 4);
    steady.track(1).note(60, 0, 16);
    const auto plain = parsedCue(steady);

    EXPECT_EQ(TimelineGeometry::rulerHeight(true, changing.get()), 52);
    EXPECT_EQ(TimelineGeometry::rulerHeight(false, changing.get()), 32);
    EXPECT_EQ(TimelineGeometry::rulerHeight(true, plain.get()), 32);
    EXPECT_EQ(TimelineGeometry::rulerHeight(true, nullptr), 32);
}

TEST(TimelineGeometry, LanesStackAndTheTrackKeepsItsLimits)
{
    const auto withMarkers = TimelineLayout::make(1000, 500, 32, true, 64);
    EXPECT_EQ(withMarkers.clickLaneTop(), 56);
    EXPECT_EQ(withMarkers.trackTop(), 120);
    EXPECT_EQ(withMarkers.trackHeight, 262); // a tall window stops the track at 262
    EXPECT_EQ(withMarkers.contentWidth(), 1124);
    const auto without = TimelineLayout::make(1000, 500, 32, false, 64);
    EXPECT_EQ(withMarkers.trackTop() - without.trackTop(), 24); // markers push the track down by 24

    const auto tiny = TimelineLayout::make(1000, 50, 52, true, 32);
    EXPECT_EQ(tiny.trackHeight, 1);

    // The two lanes with the 6-point gap between them, and the header rows beside them.
    const auto layout = TimelineLayout::make(800, 300, 32, false, 32);
    EXPECT_EQ(layout.trackTop(), 64);
    EXPECT_EQ(layout.trackHeight, 236);
    EXPECT_EQ(layout.laneHeight(), 115);
    EXPECT_EQ(layout.punchLaneTop(), 64 + 118 + 3);
    const TrackHeaderRows rows = trackHeaderRows(layout);
    EXPECT_EQ(rows.markerHeader.height, 0);
    EXPECT_EQ(rows.clickHeader.y, 32);
    EXPECT_EQ(rows.streamers.y, layout.streamerLaneTop());
    EXPECT_EQ(rows.streamers.height, layout.laneHeight());
    EXPECT_EQ(rows.punchesAndFlutters.y, layout.punchLaneTop());
}

TEST(TimelineGeometry, StreamerBarAndMarkerSizesByTrackHeight)
{
    struct Case {
        double track, lane, bar, visual, hit, markerCenter;
    };
    const Case cases[] = {
        {262, 128, 104.96, 104.96, 104.96, 198},
        {1, -2.5, -6.5, 4, 24, 4},       // the lane counts as 1 for the glyph
        {46, 20, 16, 16.4, 24, 36},      // a glyph never lower than 24
        {64, 29, 23.78, 23.78, 24, 49.5},
        {58, 26, 22, 21.32, 24, 45},     // the bar is at least 22, within lane - 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        const StreamerBarLayout bar = streamerBarLayout(c.track);
        EXPECT_DOUBLE_EQ(bar.laneHeight, c.lane);
        EXPECT_DOUBLE_EQ(bar.barHeight, c.bar);
        const TimelineEventMarkerLayout marker = eventMarkerLayout(c.track);
        EXPECT_DOUBLE_EQ(marker.visualHeight, c.visual);
        EXPECT_DOUBLE_EQ(marker.hitHeight, c.hit);
        EXPECT_DOUBLE_EQ(marker.centerY, c.markerCenter);
    }
}

TEST(TimelineGeometry, StreamersAreHitWhereTheyAreDrawn)
{
    const auto layout = TimelineLayout::make(1000, 122, 32, false, 32); // track 58 high, lane 26
    const std::vector<StreamerConfig> streamers{streamerAt(20, 10), streamerAt(25, 10)};
    const TimelineRect frame = streamerBarFrame(seconds, layout, 100, streamers[0]);
    EXPECT_DOUBLE_EQ(frame.x, 100);
    EXPECT_DOUBLE_EQ(frame.width, 100);
    const StreamerBarLayout bar = streamerBarLayout(layout.trackHeight);
    EXPECT_DOUBLE_EQ(bar.barHeight, 22); // 0.82 x 26 = 21.32 is raised to 22: drawn and hit alike
    // Every row of the drawn bar is hit; one point above or below is not.
    EXPECT_EQ(hitStreamer(streamers, seconds, layout, 100, 120, frame.y), 0u);
    EXPECT_EQ(hitStreamer(streamers, seconds, layout, 100, 120, frame.maxY()), 0u);
    EXPECT_FALSE(hitStreamer(streamers, seconds, layout, 100, 120, frame.y - 1));
    EXPECT_FALSE(hitStreamer(streamers, seconds, layout, 100, 120, frame.maxY() + 1));
    // 3 points of slack, and the later streamer wins where two overlap.
    EXPECT_EQ(hitStreamer(streamers, seconds, layout, 100, 97, frame.midY()), 0u);
    EXPECT_FALSE(hitStreamer(streamers, seconds, layout, 100, 96.9, frame.midY()));
    EXPECT_EQ(hitStreamer(streamers, seconds, layout, 100, 180, frame.midY()), 1u);
    // Without a length every streamer is a 2-point bar at 0.
    EXPECT_EQ(streamerBarFrame(seconds, layout, 0, streamers[0]), (TimelineRect{0, frame.y, 2, frame.height}));
}

TEST(TimelineGeometry, PunchesAndFluttersAreHitInTheirGlyphBand)
{
    const auto layout = TimelineLayout::make(1000, 600, 32, false, 32);
    PunchConfig punch;
    punch.punchTime = 30;
    FlutterConfig flutter;
    flutter.flutterTime = 50;
    flutter.numFlashes = 10;
    flutter.interval = 1;
    const TimelineRect frame = eventMarkerFrame(seconds, layout, 100, punch.punchTime);
    EXPECT_DOUBLE_EQ(frame.midX(), 300);
    EXPECT_DOUBLE_EQ(frame.midY(), layout.trackTop() + 198);
    EXPECT_EQ(hitPunch({punch}, seconds, layout, 100, 312, frame.y), 0u);
    EXPECT_FALSE(hitPunch({punch}, seconds, layout, 100, 312.5, frame.midY()));
    EXPECT_FALSE(hitPunch({punch}, seconds, layout, 100, 300, frame.y - 0.5));
    EXPECT_EQ(hitFlutter({flutter}, seconds, layout, 100, 500, frame.midY()), 0u);
    EXPECT_FALSE(hitFlutter({flutter}, seconds, layout, 100, 540, frame.midY())); // a later flash is not hit

    // On a short track the glyph is drawn lower than the 24 points it is hit in.
    const auto low = TimelineLayout::make(1000, 104, 32, false, 32);
    ASSERT_DOUBLE_EQ(low.trackHeight, 40);
    const double centre = eventMarkerFrame(seconds, low, 100, punch.punchTime).midY();
    EXPECT_LT(eventMarkerLayout(40).visualHeight / 2, 10);
    EXPECT_EQ(hitPunch({punch}, seconds, low, 100, 300, centre - 10), 0u);
    EXPECT_EQ(hitPunch({punch}, seconds, low, 100, 300, centre + 10), 0u);
    EXPECT_FALSE(hitPunch({punch}, seconds, low, 100, 300, centre - 12.5));
}
