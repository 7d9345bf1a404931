/*
 * Derives the timeline's vertical layout from its sizes, turns times into x positions, and tests
 * points against events. Frames and hit tests take their vertical bands from the same two layout
 * functions and their x from timelineX, so a change in those moves drawing and hitting together.
 * Heights inside a lane are measured from the track's top; trackTop() converts them to document y.
 */
#include "Timeline/TimelineGeometry.h"

#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"

#include <algorithm>
#include <cmath>

double TimelineGeometry::rulerHeight(bool barsAndBeats, const MIDIParser* parser)
{
    if (barsAndBeats && parser && (parser->timeSignatures().size() > 1 || parser->tempoEvents().size() > 1))
        return 52;
    return 32;
}

TimelineLayout TimelineLayout::make(double timelineWidth, double contentHeight, double rulerHeight, bool hasMarkers,
                                    double clickLaneHeight)
{
    TimelineLayout layout;
    layout.timelineWidth = timelineWidth;
    layout.contentHeight = contentHeight;
    layout.rulerHeight = rulerHeight;
    layout.markerLaneHeight = hasMarkers ? TimelineGeometry::markerLaneHeight : 0;
    layout.clickLaneHeight = clickLaneHeight;
    // trackTop() sums the ruler, marker lane and click lane heights, so those three must be set
    // first. With a content height of 300, a ruler of 32, no markers and a click lane of 32, the
    // track gets 236.
    const double room = contentHeight - layout.trackTop();
    // A NaN would pass through std::max and std::min unchanged, so it is turned into 0 first and
    // ends up as the minimum height.
    layout.trackHeight = std::min(std::max(std::isnan(room) ? 0.0 : room, TimelineGeometry::minimumTrackHeight),
                                  TimelineGeometry::maximumTrackHeight);
    return layout;
}

StreamerBarLayout streamerBarLayout(double trackHeight)
{
    StreamerBarLayout bar;
    bar.laneHeight = trackHeight * 0.5 - 3;
    // The 4-point margin wins over the 22-point minimum. A track of 236 has a lane of 115 and a
    // bar of 94.3; a track of 56 has a lane of 25, where 22 is wanted but 21 is the limit.
    bar.barHeight = std::min(bar.laneHeight - 4, std::max(0.82 * bar.laneHeight, 22.0));
    bar.centerY = bar.laneHeight / 2;
    return bar;
}

TimelineEventMarkerLayout eventMarkerLayout(double trackHeight)
{
    double lane = trackHeight * 0.5 - 3;
    TimelineEventMarkerLayout marker;
    if (lane >= 1) {
        // The stem shrinks with the lane while the hit band stays at 24 or more. For a track of 56
        // the lane is 25, the stem 20.5, the band 24 and the centre 43.5.
        marker.visualHeight = std::max(0.82 * lane, 4.0);
        marker.hitHeight = std::max(marker.visualHeight, 24.0);
    } else {
        // A lane below 1 point, possibly negative, counts as 1 so that the centre still falls
        // below the gap.
        lane = 1;
        marker.visualHeight = 4;
        marker.hitHeight = 24;
    }
    marker.centerY = trackHeight * 0.5 + 3 + lane * 0.5;
    return marker;
}

double timelineX(const TimelineMapping& mapping, double timelineWidth, double totalDuration, double time)
{
    return totalDuration > 0 ? mapping.x(time, timelineWidth) : 0;
}

TimelineRect streamerBarFrame(const TimelineMapping& mapping, const TimelineLayout& layout, double totalDuration,
                              const StreamerConfig& streamer)
{
    const double startX = timelineX(mapping, layout.timelineWidth, totalDuration, streamer.punchTime - streamer.duration);
    const double endX = timelineX(mapping, layout.timelineWidth, totalDuration, streamer.punchTime);
    const StreamerBarLayout bar = streamerBarLayout(layout.trackHeight);
    // The minimum width extends the bar to the right, as its left edge stays at the start time.
    const double width = std::max(2.0, endX - startX);
    return {startX, layout.trackTop() + bar.top(), width, bar.barHeight};
}

TimelineRect eventMarkerFrame(const TimelineMapping& mapping, const TimelineLayout& layout, double totalDuration,
                              double time)
{
    const double x = timelineX(mapping, layout.timelineWidth, totalDuration, time);
    const TimelineEventMarkerLayout marker = eventMarkerLayout(layout.trackHeight);
    return {x - TimelineGeometry::markerGlyphWidth / 2, layout.trackTop() + marker.centerY - marker.hitHeight / 2,
            TimelineGeometry::markerGlyphWidth, marker.hitHeight};
}

std::optional<std::size_t> hitStreamer(const std::vector<StreamerConfig>& streamers, const TimelineMapping& mapping,
                                       const TimelineLayout& layout, double totalDuration, double x, double y)
{
    const StreamerBarLayout bar = streamerBarLayout(layout.trackHeight);
    // The bar's band is relative to the track's top, so y is converted before comparing.
    const double trackY = y - layout.trackTop();
    if (trackY < bar.top() || trackY > bar.bottom())
        return std::nullopt;
    const double width = layout.timelineWidth;
    // Counting down finds the last match first. The test comes before the decrement, so the
    // unsigned index starts at size - 1 and an empty list skips the loop.
    for (std::size_t i = streamers.size(); i-- > 0;) {
        const StreamerConfig& streamer = streamers[i];
        const double startX = timelineX(mapping, width, totalDuration, streamer.punchTime - streamer.duration);
        const double endX = timelineX(mapping, width, totalDuration, streamer.punchTime);
        // The tolerance is added to the times' own x positions, not to the widened frame: a bar
        // from 100 to 150 is hit from 97 to 153.
        if (x >= std::min(startX, endX) - TimelineGeometry::streamerHitXTolerance &&
            x <= std::max(startX, endX) + TimelineGeometry::streamerHitXTolerance)
            return i;
    }
    return std::nullopt;
}

namespace {

// Shared by punches and flutters; `time` is a callable that reads the event's time, the one thing
// in which the two searches differ.
template <class Event, class Time>
std::optional<std::size_t> hitMarker(const std::vector<Event>& events, Time time, const TimelineMapping& mapping,
                                     const TimelineLayout& layout, double totalDuration, double x, double y)
{
    const TimelineEventMarkerLayout marker = eventMarkerLayout(layout.trackHeight);
    if (std::abs(y - layout.trackTop() - marker.centerY) > marker.hitHeight / 2)
        return std::nullopt;
    for (std::size_t i = events.size(); i-- > 0;)
        if (std::abs(x - timelineX(mapping, layout.timelineWidth, totalDuration, time(events[i]))) <=
            TimelineGeometry::markerHitHalfWidth)
            return i;
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> hitPunch(const std::vector<PunchConfig>& punches, const TimelineMapping& mapping,
                                    const TimelineLayout& layout, double totalDuration, double x, double y)
{
    return hitMarker(
        punches, [](const PunchConfig& punch) { return punch.punchTime; }, mapping, layout, totalDuration, x, y);
}

std::optional<std::size_t> hitFlutter(const std::vector<FlutterConfig>& flutters, const TimelineMapping& mapping,
                                      const TimelineLayout& layout, double totalDuration, double x, double y)
{
    return hitMarker(
        flutters, [](const FlutterConfig& flutter) { return flutter.flutterTime; }, mapping, layout, totalDuration, x,
        y);
}

TrackHeaderRows trackHeaderRows(const TimelineLayout& layout)
{
    const double width = TimelineGeometry::headerWidth;
    const double lane = layout.laneHeight();
    TrackHeaderRows rows;
    rows.rulerCorner = {0, 0, width, layout.rulerHeight};
    rows.markerHeader = {0, layout.rulerHeight, width, layout.markerLaneHeight};
    rows.clickHeader = {0, layout.clickLaneTop(), width, layout.clickLaneHeight};
    rows.streamers = {0, layout.trackTop(), width, lane};
    // The two lanes and the gap fill the track exactly: with a track of 236, 115 + 6 + 115.
    rows.punchesAndFlutters = {0, layout.trackTop() + lane + TimelineGeometry::laneGap, width, lane};
    return rows;
}
