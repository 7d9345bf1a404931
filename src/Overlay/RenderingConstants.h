#pragma once

#include <algorithm>
#include <cmath>

// The reference canvas every overlay surface and export frame scales from, and the geometry rules
// shared by the screen and the export renderers. Pure functions, callable from any thread.
namespace RenderingConstants {

inline constexpr double referenceWidth = 1920;
inline constexpr double referenceHeight = 1080;
inline constexpr double textBackgroundCornerRadius = 8;

inline constexpr double hitZoneWidthProportion = 0.015;
inline constexpr double hitZoneWidthMinimum = 0.002;
inline constexpr double hitZoneWidthMaximum = 0.1;
inline constexpr double hitZoneWidthPercentMinimum = 0.2;
inline constexpr double hitZoneWidthPercentMaximum = 10;
inline constexpr double punchRadiusProportion = 0.35;
inline constexpr double punchRadiusMinimum = 0.05;
inline constexpr double punchRadiusMaximum = 0.5;
inline constexpr double punchRadiusPercentMinimum = 5;
inline constexpr double punchRadiusPercentMaximum = 50;

// The letterbox of a picture ratio on the reference canvas: the exact bar height, the picture
// height between the bars, and the whole-unit bar and band heights that are drawn.
struct Letterbox {
    double barHeight = 0;     // b
    double pictureHeight = 0; // p = H - 2b
    double roundedBar = 0;    // B = ceil(b)
    double band = 0;          // P: H - 2B with bars on, else H
};

inline Letterbox letterbox(double ratio, bool barsOn)
{
    Letterbox box;
    const double fitted = ratio > 0 ? std::min(referenceWidth / ratio, referenceHeight) : referenceHeight;
    box.barHeight = std::max(0.0, referenceHeight - fitted) / 2;
    box.pictureHeight = referenceHeight - 2 * box.barHeight;
    box.roundedBar = std::ceil(box.barHeight);
    box.band = barsOn ? std::max(0.0, referenceHeight - 2 * box.roundedBar) : referenceHeight;
    return box;
}

// How long one punch or flutter flash stays up: the set milliseconds (1...1000) when positive,
// else one frame of the project rate given as its decimal number (23.976, not 24000/1001).
inline double flashLength(double punchDurationMS, double projectFrameRate)
{
    if (std::isfinite(punchDurationMS) && punchDurationMS > 0)
        return std::min(std::max(punchDurationMS, 1.0), 1000.0) / 1000;
    return projectFrameRate > 0 ? 1 / projectFrameRate : 1.0 / 24;
}

// Frame times and flash times reach the canvas by different sums; this much is the same instant.
inline constexpr double flashTimeTolerance = 1e-6;

// A flash starting at `start` is drawn for start <= t < start + length. A one-frame flash at the
// decimal rate (1/29.97 s) outlasts a frame of the exact rate (1001/30000 s) by some 30 ns; the
// tolerance keeps it off the following frame.
inline bool flashVisible(double start, double length, double t)
{
    return start - flashTimeTolerance <= t && t < start + length - flashTimeTolerance;
}

} // namespace RenderingConstants
