#pragma once

#include "Timeline/TimelineMapping.h"

#include <optional>
#include <vector>

class MIDIParser;
struct StreamerConfig;
struct PunchConfig;
struct FlutterConfig;

// Where every layer of the cue timeline puts things. One place for drawing, hit testing, the
// header column and the marquee, so that a thing is hit exactly where it is drawn.
//
// Coordinates: y grows downwards from the top of the timeline document. "Content x" is measured
// from the document's left edge; "timeline x" from the start of the mapped span, which lies
// `leadingInset` points to the right (under the header column).
namespace TimelineGeometry {

inline constexpr double leadingInset = 124;      // content x where the mapped span begins
inline constexpr double headerWidth = 116;       // the pinned header column over the document's left edge
inline constexpr double markerLaneHeight = 24;   // when the cue has MIDI markers
inline constexpr double minimumTrackHeight = 1;
inline constexpr double maximumTrackHeight = 262;
inline constexpr double laneGap = 6;             // between the streamer lane and the punch and flutter lane
inline constexpr double streamerHitXTolerance = 3;
inline constexpr double markerHitHalfWidth = 12; // punch and flutter glyphs are 24 points wide
inline constexpr double markerGlyphWidth = 24;

// The ruler's height: 52 in bars and beats when the file holds more than one meter or more than
// one tempo event, else 32 (also without a file and in timecode display).
double rulerHeight(bool barsAndBeats, const MIDIParser* parser);

} // namespace TimelineGeometry

// A rectangle of the timeline (x, y its top-left corner). Edges are inclusive for hits.
struct TimelineRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool contains(double px, double py) const { return px >= x && px <= maxX() && py >= y && py <= maxY(); }
    bool intersects(const TimelineRect& other) const
    {
        return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
    }
    TimelineRect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    bool operator==(const TimelineRect&) const = default;
};

// The vertical layout of one timeline document: ruler, marker lane, click lane, then the event
// track (a streamer lane, a 6-point gap, a punch and flutter lane).
struct TimelineLayout {
    double timelineWidth = 0;   // the width the mapping spreads its span over
    double contentHeight = 0;
    double rulerHeight = 32;
    double markerLaneHeight = 0; // 24 with MIDI markers, else 0
    double clickLaneHeight = 32;
    double trackHeight = 1;      // 1 ... 262

    // The track takes what is left below the lanes above it, within its limits.
    static TimelineLayout make(double timelineWidth, double contentHeight, double rulerHeight, bool hasMarkers,
                               double clickLaneHeight);

    double contentWidth() const { return TimelineGeometry::leadingInset + timelineWidth; }
    double clickLaneTop() const { return rulerHeight + markerLaneHeight; }
    double trackTop() const { return rulerHeight + markerLaneHeight + clickLaneHeight; }
    // Each of the two event lanes is this high (below 1 on a very low track).
    double laneHeight() const { return trackHeight * 0.5 - 3; }
    double streamerLaneTop() const { return trackTop(); }
    double punchLaneTop() const { return trackTop() + trackHeight * 0.5 + 3; }
    double trackBottom() const { return trackTop() + trackHeight; }
};

// The bar of a streamer within the streamer lane (y from the track's top).
struct StreamerBarLayout {
    double laneHeight = 0;
    double barHeight = 0; // laneHeight - 4, at most; 82 % of the lane, at least 22
    double centerY = 0;   // the middle of the lane
    // The band the bar covers, drawn and hit alike.
    double top() const { return centerY - barHeight / 2; }
    double bottom() const { return centerY + barHeight / 2; }
};
StreamerBarLayout streamerBarLayout(double trackHeight);

// A punch or flutter glyph within the punch and flutter lane (centerY from the track's top).
struct TimelineEventMarkerLayout {
    double centerY = 0;
    double visualHeight = 0; // the stem
    double hitHeight = 0;    // the glyph's frame: its drawn height and its hit band
};
TimelineEventMarkerLayout eventMarkerLayout(double trackHeight);

// The x of a time across the timeline width; every time sits at 0 when the timeline has no length.
double timelineX(const TimelineMapping& mapping, double timelineWidth, double totalDuration, double time);

// Where a streamer's bar lies in timeline x and document y: from the x of its start to the x of its
// hit point, at least 2 points wide, centred in the streamer lane.
TimelineRect streamerBarFrame(const TimelineMapping& mapping, const TimelineLayout& layout, double totalDuration,
                              const StreamerConfig& streamer);
// The frame of a punch or flutter glyph at a time, in timeline x and document y.
TimelineRect eventMarkerFrame(const TimelineMapping& mapping, const TimelineLayout& layout, double totalDuration,
                              double time);

// Hit tests at a point in timeline x and document y. Later entries of a list win over earlier
// ones; a flutter is found only at its first flash. The index of the event hit, if any.
std::optional<std::size_t> hitStreamer(const std::vector<StreamerConfig>& streamers, const TimelineMapping& mapping,
                                       const TimelineLayout& layout, double totalDuration, double x, double y);
std::optional<std::size_t> hitPunch(const std::vector<PunchConfig>& punches, const TimelineMapping& mapping,
                                    const TimelineLayout& layout, double totalDuration, double x, double y);
std::optional<std::size_t> hitFlutter(const std::vector<FlutterConfig>& flutters, const TimelineMapping& mapping,
                                      const TimelineLayout& layout, double totalDuration, double x, double y);

// The rows of the header column, top to bottom, in document y: the ruler corner, the marker-lane
// header (empty when there are no markers), the click header and the two lane names.
struct TrackHeaderRows {
    TimelineRect rulerCorner;
    TimelineRect markerHeader;
    TimelineRect clickHeader;
    TimelineRect streamers;
    TimelineRect punchesAndFlutters;
};
TrackHeaderRows trackHeaderRows(const TimelineLayout& layout);
