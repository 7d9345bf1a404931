#pragma once

#include "Timeline/TimelineGeometry.h"

class AppState;

// Selects the events a marquee swept, lane by lane: streamers overlapping its time span when it
// reaches into the streamer lane, punches and flutters (by their first flash) within the span when
// it reaches into their lane. `rect` is in document coordinates; the span is cut at the ends of the
// mapped span. Without `additive` the old selection is replaced, kinds not swept included.
void performMarqueeSelection(AppState& state, const TimelineRect& rect, const TimelineLayout& layout, bool additive);
