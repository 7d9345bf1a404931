#pragma once

#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineMapping.h"

class AppState;

// What every painted layer of the cue timeline reads while drawing: the state, its mapping, the
// layout of the document and the stretch of timeline x to draw. Painters draw in timeline x
// (0 at the start of the mapped span) and document y.
// The layout of the cue timeline for the state: its ruler, marker lane and click lane (64 or 32
// points, worked out by the caller when it keeps the figure), then the track.
double timelineRulerHeight(const AppState& state);
TimelineLayout timelineLayout(AppState& state, double timelineWidth, double contentHeight, double clickLaneHeight);

struct TimelinePaintContext {
    AppState& state;
    const TimelineMapping& mapping;
    TimelineLayout layout;
    double totalDuration = 0;
    double visibleMinX = 0; // timeline x of the view's left edge (under the header column)
    double visibleMaxX = 0; // timeline x of the view's right edge
    double dirtyMinX = 0;   // the stretch being drawn
    double dirtyMaxX = 0;

    double x(double time) const { return timelineX(mapping, layout.timelineWidth, totalDuration, time); }
};
