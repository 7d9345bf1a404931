/*
 * Turns a frame rate into a whole number of ticks per frame, and durations into frame counts on
 * that tick grid. Callers get a timing from make first, and the other methods work from its two
 * integers, so long films gather no rounding drift. The flash length is computed separately, in
 * plain seconds.
 */
#include "Export/VideoFrameTiming.h"

#include <algorithm>
#include <cmath>

std::optional<VideoFrameTiming> VideoFrameTiming::make(double frameRate)
{
    if (!std::isfinite(frameRate) || frameRate <= 0)
        return std::nullopt;
    if (std::fabs(frameRate - 23.976) < 0.0001)
        return VideoFrameTiming{1001, 24000};
    if (std::fabs(frameRate - 29.97) < 0.0001)
        return VideoFrameTiming{1001, 30000};
    if (std::fabs(frameRate - 59.94) < 0.0001)
        return VideoFrameTiming{1001, 60000};
    // 25 fps gives 24000 ticks of 1/600000 s.
    const double ticks = std::round(600000.0 / frameRate);
    // A rate above 1,200,000 fps rounds to no time at all; it cannot step through anything.
    if (ticks < 1)
        return std::nullopt;
    return VideoFrameTiming{static_cast<std::int64_t>(ticks), 600000};
}

std::optional<std::int64_t> VideoFrameTiming::frameCount(double duration) const
{
    if (!std::isfinite(duration) || duration <= 0)
        return std::nullopt;
    const double ticks = std::round(duration * timescale);
    // Staying below the int64 limit keeps the cast defined; an infinite product fails here too.
    if (!(ticks < 9.0e18))
        return std::nullopt;
    // A positive duration shorter than half a tick still needs its one frame.
    const auto whole = std::max<std::int64_t>(static_cast<std::int64_t>(ticks), 1);
    // Integer round-up: 10 s at 29.97 is 300000 ticks, and (300000 + 1000) / 1001 gives 300
    // frames.
    return (whole + value - 1) / value;
}

double VideoFrameTiming::frameTime(std::int64_t index) const
{
    return static_cast<double>(index) * static_cast<double>(value) / timescale;
}

namespace FlashTiming {

double duration(double frameRate, std::optional<double> milliseconds)
{
    if (milliseconds && std::isfinite(*milliseconds) && *milliseconds > 0)
        return std::clamp(*milliseconds, 1.0, 1000.0) / 1000.0;
    return std::isfinite(frameRate) && frameRate > 0 ? 1.0 / frameRate : 1.0 / 24;
}

} // namespace FlashTiming
