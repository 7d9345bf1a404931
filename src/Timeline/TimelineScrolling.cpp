/*
 * Computes horizontal scroll offsets from plain numbers and touches no widget. An anchor pairs a
 * fraction of the timeline with the visible x it should keep: it is measured in the viewport
 * before a zoom, and anchoredOffset() solves for the offset afterwards. PlayheadFollower is the
 * part with memory, comparing each playhead position with the last.
 */
#include "Timeline/TimelineScrolling.h"

#include <algorithm>
#include <cmath>

double TimelineViewportGeometry::maxOffset() const
{
    return std::max(0.0, contentWidth - visibleWidth);
}

double TimelineViewportGeometry::clamped(double value) const
{
    return std::min(std::max(0.0, value), maxOffset());
}

std::optional<double> TimelineScrolling::revealPlayhead(double x, const TimelineViewportGeometry& v)
{
    const double s = v.offset;
    const double w = v.visibleWidth;
    if (!std::isfinite(x) || !std::isfinite(s) || !std::isfinite(w) || !std::isfinite(v.contentWidth) ||
        !std::isfinite(v.leadingInset) || w <= 0)
        return std::nullopt;
    const double maxX = v.maxOffset();
    const double c = std::min(std::max(0.0, s), maxX);
    double target = c;
    // The playhead counts as visible from the inset up to pageTurnMargin before the right edge.
    // Outside that, the page turns so that it lands pageTurnLead past the inset, as far as the
    // document's ends allow.
    if (v.leadingInset + c > x || x > c + w - pageTurnMargin)
        target = std::min(maxX, std::max(0.0, x - v.leadingInset - pageTurnLead));
    // Compared with the raw offset, not the clamped one, so an offset out of range is corrected
    // even when the playhead is visible.
    if (std::abs(target - s) > navigationThreshold)
        return target;
    return std::nullopt;
}

TimelineScrolling::Anchor TimelineScrolling::pointerAnchor(double pointerX, const TimelineViewportGeometry& v)
{
    // A pointer over the inset is treated as being at the timeline's visible left edge.
    const double visibleX = std::min(std::max(v.leadingInset, pointerX), v.visibleWidth);
    const double fraction = (v.offset + visibleX - v.leadingInset) / std::max(v.contentWidth - v.leadingInset, 1.0);
    return {fraction, visibleX};
}

TimelineScrolling::Anchor TimelineScrolling::defaultAnchor(double playheadFraction, const TimelineViewportGeometry& v)
{
    const double i = v.leadingInset;
    const double oldTimeline = v.contentWidth - i;
    const double p = i + playheadFraction * oldTimeline;
    if (v.offset + i <= p && p <= v.offset + v.visibleWidth)
        return {playheadFraction, p - v.offset};
    const double visibleX = (v.visibleWidth + i) / 2;
    return {oldTimeline > 0 ? (v.offset + visibleX - i) / oldTimeline : 0, visibleX};
}

double TimelineScrolling::anchoredOffset(const Anchor& anchor, double timelineWidth, const TimelineViewportGeometry& v)
{
    // With an inset of 100, a fraction of 0.5, a width of 2000 and a visible x of 400, the offset
    // is 100 + 1000 - 400 = 700.
    return v.clamped(v.leadingInset + anchor.fraction * timelineWidth - anchor.visibleX);
}

double TimelineScrolling::focusOffset(const TimelineViewport::Range& range, double timelineWidth,
                                      const TimelineViewportGeometry& v)
{
    const double middle = v.leadingInset + (range.lower + range.upper) / 2 * timelineWidth;
    // Centres the range in the area right of the inset, not in the full width.
    return v.clamped(middle - (v.leadingInset + v.visibleWidth) / 2);
}

std::optional<double> PlayheadFollower::update(double x, const Situation& situation,
                                               const TimelineViewportGeometry& v)
{
    using namespace TimelineScrolling;
    const double last = last_;
    const double i = v.leadingInset;
    // The position is still recorded, so that resuming does not mistake the distance covered
    // meanwhile for a jump.
    if (situation.scrubbing || (situation.playing && !situation.following)) {
        last_ = x;
        return std::nullopt;
    }
    // Tested before moved_, so a return to the start scrolls back even as the first movement.
    if (std::abs(last - x) > moveThreshold && x <= i + 1) {
        last_ = x;
        moved_ = true;
        return v.clamped(0);
    }
    // Any other first movement only arms the follower and does not scroll.
    if (!moved_) {
        if (std::abs(x - last) > moveThreshold)
            moved_ = true;
        last_ = x;
        return std::nullopt;
    }
    std::optional<double> target;
    if (situation.playing) {
        target = revealPlayhead(x, v);
    } else if (std::abs(last - x) > moveThreshold) {
        const double r = x - v.offset;
        const double w = v.visibleWidth;
        // Stepping scrolls just far enough to put the playhead at the edge it crossed.
        if (situation.stepping) {
            if (r < i)
                target = v.clamped(x - i);
            else if (r >= w - stepMargin)
                target = v.clamped(x - w + stepMargin);
        } else if (x <= i + moveThreshold) {
            target = 0.0;
        } else if (r < i || r > w - stepMargin) {
            // Any other jump out of view puts the playhead in the middle of the visible width.
            target = v.clamped(x - w / 2);
        }
    }
    last_ = x;
    return target;
}
