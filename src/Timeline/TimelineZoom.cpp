/*
 * Derives the range of usable zoom levels from the area's width and the span, and converts a level
 * to a document width, a slider position or spoken text. Nothing is stored between calls: a caller
 * gets its Limits from limits() and passes them to the slider and refit functions.
 */
#include "Timeline/TimelineZoom.h"

#include "Timeline/TimelineGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double TimelineZoom::Limits::clamp(double level) const
{
    // A level that is not a number takes the minimum.
    return std::min(maximum, level > minimum ? level : minimum);
}

double TimelineZoom::effectiveSpan(double startTime, double endTime)
{
    const double span = endTime - startTime;
    // A span that is not a number fails the comparison and becomes 0.001 too.
    return span > 0.001 ? span : 0.001;
}

TimelineZoom::Limits TimelineZoom::limits(double viewportWidth, double span)
{
    span = span > 0.001 ? span : 0.001;
    Limits limits;
    limits.fit = viewportWidth > 0 ? std::max(viewportWidth - TimelineGeometry::leadingInset, 1.0) / span
                                   : unmeasuredFit;
    limits.minimum = std::max(limits.fit, 0.000001);
    // A span of 10,000 s caps the level at 2,000,000 / 10,000 = 200 instead of 500. When the fit
    // lies above that cap it becomes the maximum as well, so the limits never cross.
    limits.maximum = std::max(limits.minimum, std::min(maximumLevel, maximumTimelineWidth / span));
    return limits;
}

double TimelineZoom::timelineWidth(double span, double level, double available)
{
    span = span > 0.001 ? span : 0.001;
    return std::min(maximumTimelineWidth, std::max(span * level, available));
}

double TimelineZoom::sliderPosition(double level, const Limits& limits)
{
    if (!(limits.maximum > limits.minimum))
        return 0;
    const double shown = level > limits.minimum ? level : limits.minimum;
    // With limits 5 and 500, level 50 gives log 10 / log 100 = 0.5; levelForSlider turns 0.5 back
    // into 5 * 10 = 50.
    return std::log(shown / limits.minimum) / std::log(limits.maximum / limits.minimum);
}

double TimelineZoom::levelForSlider(double position, const Limits& limits)
{
    const double v = std::clamp(std::isnan(position) ? 0.0 : position, 0.0, 1.0);
    return limits.minimum * std::pow(limits.maximum / limits.minimum, v);
}

double TimelineZoom::refitted(double level, double oldMinimum, const Limits& now)
{
    // Relative for small minimums, so that a level merely close to a tiny fit is not taken as
    // fitted.
    const double tolerance = std::min(oldMinimum * 0.000001, 0.000001);
    if (std::abs(level - oldMinimum) < tolerance)
        return now.minimum;
    return now.clamp(level);
}

std::string TimelineZoom::spokenValue(double level, double fit)
{
    const double ratio = level / std::max(fit, 0.000001);
    if (!(ratio >= 1.05))
        return "Fit";
    char text[64];
    if (ratio < 10)
        std::snprintf(text, sizeof text, "%.1f times fit", ratio);
    else
        std::snprintf(text, sizeof text, "%.0f times fit", std::round(ratio));
    return text;
}
