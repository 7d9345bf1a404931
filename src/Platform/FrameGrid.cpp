#include "Platform/FrameGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace FrameGrid {

namespace {

constexpr std::int64_t exactLimit = std::int64_t{1} << 53; // integers a double holds exactly
constexpr double snapReach = 0.001;
constexpr double snapShare = 0.1; // of a frame

} // namespace

double seconds(std::int64_t ticks, AVRational unit)
{
    if (unit.den == 0)
        return 0;
    // Both integers exact, the quotient rounds once; past 2^53 the product itself rounds, as av_q2d would.
    const std::int64_t within = exactLimit / (std::abs(static_cast<std::int64_t>(unit.num)) + 1);
    if (ticks > -within && ticks < within)
        return static_cast<double>(ticks * unit.num) / unit.den;
    return static_cast<double>(ticks) * unit.num / unit.den;
}

AVRational rational(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return AVRational{0, 1};
    return av_d2q(rate, 1 << 20);
}

double snapped(double time, AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0 || !std::isfinite(time))
        return time;
    const double frames = time * rate.num / rate.den;
    if (!(std::abs(frames) < 9e15))
        return time;
    const double nearest = start(std::llround(frames), rate);
    const double reach = std::min(snapReach, snapShare * rate.den / rate.num);
    return std::abs(time - nearest) <= reach ? nearest : time;
}

std::int64_t frameAt(double time, AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0 || !std::isfinite(time))
        return 0;
    const double guess = std::floor(time * rate.num / rate.den);
    if (!(std::abs(guess) < 9e15))
        return guess < 0 ? -static_cast<std::int64_t>(9e15) : static_cast<std::int64_t>(9e15);
    // The guess is off by a rounding at most; the starts themselves decide.
    auto frame = static_cast<std::int64_t>(guess);
    while (begun(start(frame + 1, rate), time))
        ++frame;
    while (!begun(start(frame, rate), time))
        --frame;
    return frame;
}

} // namespace FrameGrid
