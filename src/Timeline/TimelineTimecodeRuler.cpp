/*
 * Turns a stretch of timeline into ruler ticks by working in label numbers rather than seconds.
 * The zoom and the spacing first fix a major step in frames, then a minor step that divides it.
 * The edges of the stretch become label numbers, and the loop walks from one to the other, mapping
 * each label back to its frame and time. Stepping by label keeps the labelled ticks on even
 * timecode under drop-frame numbering too.
 */
#include "Timeline/TimelineTimecodeRuler.h"

#include "Platform/FrameGrid.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TimelineTimecodeRuler {

namespace {

constexpr double maximumTimecodeSeconds = 172800; // 48 hours
constexpr std::int64_t maximumSteps = 19'999;

} // namespace

std::vector<Tick> ticks(double lower, double upper, double origin, double fps, bool dropFrame,
                        double pixelsPerSecond, double labelSpacing)
{
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(origin) || !std::isfinite(pixelsPerSecond) ||
        pixelsPerSecond <= 0 || !std::isfinite(labelSpacing) || labelSpacing <= 0)
        return {};
    const double rate = ShowTimecode::rate(fps);
    const double roundedRate = std::round(rate);
    // Written as a negated range so that a NaN rate also fails here, before the cast to an
    // integer.
    if (!(roundedRate >= 1 && roundedRate <= 240))
        return {};
    const auto nominal = static_cast<std::int64_t>(roundedRate);

    // The label step: the first even step that covers the spacing, else the largest.
    const double minimum = labelSpacing / pixelsPerSecond * rate;
    std::vector<std::int64_t> candidates;
    for (std::int64_t divisor = 1; divisor <= nominal; ++divisor)
        if (nominal % divisor == 0)
            candidates.push_back(divisor);
    for (std::int64_t seconds : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 28800, 86400})
        candidates.push_back(nominal * seconds);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // With a rate of 25, 50 pixels a second and a spacing of 100, the minimum is 50 frames, so the
    // major step is 50, two seconds.
    std::int64_t majorStep = candidates.back();
    for (std::int64_t candidate : candidates)
        if (static_cast<double>(candidate) >= minimum) {
            majorStep = candidate;
            break;
        }

    // For that step of 50, k = 5 gives 10 frames, 20 pixels wide, which passes the floor of 12. If
    // no divisor passes, each tick is a major one.
    std::int64_t minorStep = majorStep;
    for (std::int64_t k : {5, 4, 3, 2})
        if (majorStep % k == 0 &&
            static_cast<double>(majorStep / k) / rate * pixelsPerSecond >= 12) {
            minorStep = majorStep / k;
            break;
        }

    // The label number of the frame at a timecode, drop-frame numbering included.
    auto nominalFrame = [&](double timecode) {
        const std::int64_t frames = std::max<std::int64_t>(
            FrameGrid::frameAt(std::min(std::max(timecode, 0.0), maximumTimecodeSeconds), rate), 0);
        return ShowTimecode::labelNumber(frames, fps, dropFrame);
    };

    const std::int64_t first = nominalFrame(lower + origin);
    const std::int64_t last = nominalFrame(upper + origin);
    // Starts up to one step early, on a multiple of the minor step; the loop drops what falls
    // outside the range.
    const std::int64_t start = std::max<std::int64_t>(first / minorStep - 1, 0) * minorStep;
    // No tick past the last label of the timecode.
    const std::int64_t end = std::min<std::int64_t>(last + minorStep, ShowTimecode::lastLabelNumber(fps));
    if (end < start || (end - start) / minorStep > maximumSteps)
        return {};

    std::vector<Tick> result;
    for (std::int64_t label = start; label <= end; label += minorStep) {
        const double time = static_cast<double>(ShowTimecode::frameOfLabel(label, fps, dropFrame)) / rate - origin;
        if (time < lower - 0.000001 || time > upper + 0.000001)
            continue;
        // Labels that map to the same time give one tick, the earlier label's.
        if (!result.empty() && std::abs(time - result.back().time) <= 0.000001)
            continue;
        result.push_back({time, label % majorStep == 0});
    }
    return result;
}

} // namespace TimelineTimecodeRuler
