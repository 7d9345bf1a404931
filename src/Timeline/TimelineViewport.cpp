/*
 * Merges a set of ranges into one window: their union is widened, capped at the bounds' length,
 * slid inside the bounds and rescaled to fractions of them.
 */
#include "Timeline/TimelineViewport.h"

#include <algorithm>
#include <cmath>

std::optional<TimelineViewport::Range> TimelineViewport::focusRange(const std::vector<Range>& ranges, Range bounds,
                                                                    double minimumSpan)
{
    const double b0 = bounds.lower;
    const double b1 = bounds.upper;
    if (!std::isfinite(b0) || !std::isfinite(b1) || b1 <= b0)
        return std::nullopt;
    std::optional<double> lo, hi;
    for (const Range& range : ranges) {
        if (!std::isfinite(range.lower) || !std::isfinite(range.upper))
            continue;
        lo = lo ? std::min(*lo, range.lower) : range.lower;
        hi = hi ? std::max(*hi, range.upper) : range.upper;
    }
    if (!lo)
        return std::nullopt;
    const double span = *hi - *lo;
    const double centre = std::clamp(*lo + span / 2, b0, b1);
    // Ranges 2 to 4 and 5 to 7 in bounds 0 to 100 with a minimum of 10: span 5, centre 4.5, width
    // max(6, 10) = 10, start moved from -0.5 to 0, result 0 to 0.1.
    double width = std::max(1.2 * span, std::isfinite(minimumSpan) ? minimumSpan : 0.0);
    width = std::min(std::max(width, 0.0), b1 - b0);
    const double start = std::clamp(centre - width / 2, b0, b1 - width);
    return Range{(start - b0) / (b1 - b0), (start + width - b0) / (b1 - b0)};
}
