#pragma once

#include "Timeline/TimelineEventIndex.h"
#include "Timeline/TimelinePaintContext.h"

#include <QString>

#include <optional>
#include <vector>

class QPainter;

// The MIDI markers of the cue on the timeline: a thin accent line per marker from the ruler down,
// and a caption chip under the ruler where the next marker leaves room. A click on a marker's tap
// area adds a streamer ending at the marker.
namespace TimelineMarkerLane {

inline constexpr double stripHeight = 24;

struct Item {
    std::size_t index = 0; // into the state's markers
    double x = 0;
    TimelineRect tapArea;
    TimelineRect line;
    std::optional<TimelineRect> caption;
    QString text; // the caption's, where one shows
};

// The markers drawn in the stretch minX ... maxX of the context (timeline x), in order.
std::vector<Item> items(const TimelinePaintContext& context, double minX, double maxX);
// Draws the markers in the context's dirty stretch; `markers` indexes the state's markers, so where
// they stand is worked out once per mapping and width.
void paint(QPainter& painter, const TimelinePaintContext& context, const TimelineEventIndex& markers);
// The caption chip of an item that has one.
void paintCaption(QPainter& painter, const Item& item);
// The marker whose tap area holds the point (timeline x, document y), if any.
std::optional<std::size_t> markerAt(const TimelinePaintContext& context, double x, double y);

} // namespace TimelineMarkerLane
