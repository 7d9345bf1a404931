#pragma once

#include <string>

// The cue timeline's zoom: points of timeline width per second of the mapped span. Its limits,
// the logarithmic slider over them and the spoken value. Pure.
namespace TimelineZoom {

inline constexpr double initialLevel = 20;
inline constexpr double stepFactor = 1.5;       // Zoom In and Zoom Out
inline constexpr double maximumLevel = 500;     // one second is never wider
inline constexpr double maximumTimelineWidth = 2'000'000;
inline constexpr double unmeasuredFit = 0.01;   // the fit before the timeline area has a width
inline constexpr double animationSeconds = 0.16;

struct Limits {
    double fit = unmeasuredFit;
    double minimum = unmeasuredFit;
    double maximum = maximumLevel;
    // The zoom a layout uses for a stored level (which may lie outside the limits for a while).
    double clamp(double level) const;
};

// The limits for a timeline area `viewportWidth` wide (0 until measured) over `span` seconds; the
// leading inset under the header column does not count.
Limits limits(double viewportWidth, double span);

// The mapped span in seconds as every zoom sum takes it: at least a millisecond.
double effectiveSpan(double startTime, double endTime);

// The document width of the mapped span at a zoom: it fills at least the visible width `available`
// and never exceeds the width cap.
double timelineWidth(double span, double level, double available);

// The slider position of a zoom, 0 at the fit and 1 at the maximum, on a logarithmic scale; and back.
double sliderPosition(double level, const Limits& limits);
double levelForSlider(double position, const Limits& limits);

// The level after the minimum changed from `oldMinimum` (a resize or a new span): a fitted zoom
// stays fitted, any other is only kept within the new limits.
double refitted(double level, double oldMinimum, const Limits& now);

// "Fit", "2.5 times fit" below ten, "12 times fit" from ten.
std::string spokenValue(double level, double fit);

} // namespace TimelineZoom
