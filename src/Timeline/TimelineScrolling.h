#pragma once

#include "Timeline/TimelineViewport.h"

#include <optional>

// Every programmatic scroll of a horizontally scrolling timeline, as sums over its viewport: the
// page turn that reveals the playhead, keeping a time in place while the document width changes,
// centring a focus range, and following the playhead as it is published. Pure; offsets are the
// content x at the viewport's left edge.
struct TimelineViewportGeometry {
    double offset = 0;        // content x at the left edge of the visible area
    double visibleWidth = 0;
    double contentWidth = 0;  // the document's width
    double leadingInset = 0;  // the first points of the visible area lie under the header column

    double maxOffset() const;
    // An offset held within 0 ... the largest offset.
    double clamped(double offset) const;
};

namespace TimelineScrolling {

inline constexpr double pageTurnMargin = 24; // the playhead this near the right edge turns a page
inline constexpr double pageTurnLead = 32;   // where a page turn puts the playhead, right of the inset
inline constexpr double stepMargin = 96;     // a stepped or jumped playhead keeps this far from the right edge
inline constexpr double moveThreshold = 0.5;
inline constexpr double navigationThreshold = 0.1;

// The offset that reveals the playhead at content x `x`: unchanged while it lies within the
// visible timeline area short of the last 24 points; else the one that puts it 32 points right of
// the inset. An offset out of range is pulled back in. None when nothing needs to move (by more
// than 0.1) or an input is undefined.
std::optional<double> revealPlayhead(double x, const TimelineViewportGeometry& viewport);

// A place on the timeline that stays put on screen while the document width changes: a fraction
// of the timeline width and its x from the visible area's left edge.
struct Anchor {
    double fraction = 0;
    double visibleX = 0;
};
// The anchor of a zoom at the pointer (`pointerX` in viewport x): the pointer's place, never left
// of the inset nor past the right edge.
Anchor pointerAnchor(double pointerX, const TimelineViewportGeometry& viewport);
// Without a pointer anchor: the playhead (at `playheadFraction` of the timeline) while it is in
// the visible timeline area, else the middle of that area. `viewport` holds the old width.
Anchor defaultAnchor(double playheadFraction, const TimelineViewportGeometry& viewport);
// The offset that puts the anchor back in place on a document whose timeline is now
// `timelineWidth` wide (`viewport` holds the new content width).
double anchoredOffset(const Anchor& anchor, double timelineWidth, const TimelineViewportGeometry& viewport);

// The offset that centres a focus range in the visible timeline area.
double focusOffset(const TimelineViewport::Range& range, double timelineWidth, const TimelineViewportGeometry& viewport);

} // namespace TimelineScrolling

// Follows a published playhead: a page turn while playing and following, the smallest scroll that
// keeps a stepped playhead 96 points from the edge, a centring scroll after a jump out of view.
// The first movement after creation is only recorded.
class PlayheadFollower {
public:
    struct Situation {
        bool scrubbing = false;
        bool playing = false;
        bool following = true;
        bool stepping = false; // the playhead was set by a step forward or backward
    };
    // The offset to scroll to for the playhead now at content x `x`, if any.
    std::optional<double> update(double x, const Situation& situation, const TimelineViewportGeometry& viewport);

    double lastX() const { return last_; }
    bool hasMoved() const { return moved_; }

private:
    double last_ = 0;
    bool moved_ = false;
};
