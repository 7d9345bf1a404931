#pragma once

#include "Timeline/TimelineGrid.h"
#include "Timeline/TimelinePaintContext.h"

class QPainter;

// Paints the ruler ticks and labels, the grid lines through the track, the count-in and the cue
// end of the cue timeline for the stretch being drawn. Its properties are read from the state
// again only after `invalidate()` or a change of the layout or mapping.
class TimelineGridView {
public:
    void invalidate() { stale_ = true; }
    // Whether a grid shows at all: not in bars and beats without a MIDI file.
    bool isShown(const AppState& state) const;
    void paint(QPainter& painter, const TimelinePaintContext& context);
    const TimelineGrid& grid() const { return grid_; }

    // The properties the grid takes from the state for a layout.
    static TimelineGrid::Properties properties(AppState& state, const TimelineLayout& layout, double totalDuration);

private:
    void refresh(const TimelinePaintContext& context);

    TimelineGrid grid_;
    bool stale_ = true;
    TimelineLayout layout_;
    double totalDuration_ = -1;
    std::array<double, 5> signature_{};
};
