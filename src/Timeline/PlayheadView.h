#pragma once

#include "Platform/Cancellable.h"
#include "Timeline/TimelinePaintContext.h"

#include <functional>

class QPainter;

// The playhead of the cue timeline: a downward triangle standing on the ruler's bottom edge and a
// 2-point line with a faint 6-point glow down to the bottom of the document. It keeps the time
// the transport last sent, so a moving playhead redraws only its own strip.
class PlayheadView {
public:
    static constexpr double headWidth = 14;
    static constexpr double headHeight = 12;
    static constexpr double lineWidth = 2;
    static constexpr double glowWidth = 6;

    // Follows the state's playhead subject; `moved` is told the old and new x of every change.
    PlayheadView(AppState& state, std::function<void(double oldTime, double newTime)> moved);

    double playheadTime() const { return playheadTime_; }
    // The playhead's timeline x: the time clamped into the mapped span, 0 without a length.
    static double x(const TimelinePaintContext& context, double time);
    // The strip a playhead at `x` covers, in timeline x: what a move must redraw.
    static TimelineRect strip(const TimelinePaintContext& context, double x);
    void paint(QPainter& painter, const TimelinePaintContext& context) const;

private:
    double playheadTime_ = 0;
    Cancellable subscription_;
};
