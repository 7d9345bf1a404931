/*
 * Computes the click sample by sample from a fixed curve over time. generateClick turns the sample
 * rate into a length, evaluates shape at each sample's time, scales it and limits the result.
 */
#include "Click/UREIClickSynthesis.h"

#include <cmath>
#include <numbers>

namespace UREIClickSynthesis {

namespace {

constexpr double fallEnd = 0.00004;
constexpr double plateauEnd = 0.00065;
constexpr double riseEnd = 0.0007;
constexpr double fadeStart = 0.006;
constexpr double fadeLength = 0.001;
constexpr double plateau = -0.55;
constexpr double peak = 0.09;
constexpr double slowLevel = 0.07;

// Level at t seconds: a fall to the plateau, a hold, a rise to the peak, then a decay.
double shape(double t)
{
    if (t < fallEnd)
        return (t / fallEnd) * plateau;
    if (t < plateauEnd)
        return plateau;
    if (t < riseEnd) {
        const double a = (t - plateauEnd) / (riseEnd - plateauEnd);
        // Straight blend from plateau to peak: halfway, 0.5 * 0.09 - 0.5 * 0.55 = -0.23.
        return a * peak + (1 - a) * plateau;
    }
    const double d = t - riseEnd;
    const double fade = t <= fadeStart ? 1.0 : (std::cos(((t - fadeStart) / fadeLength) * std::numbers::pi) + 1) * 0.5;
    // At d = 0 the two terms add up to the peak (0.02 + 0.07), so the rise joins without a step.
    // Only the slow term needs the fade; the fast one has died out long before 6 ms.
    return std::exp(-15000 * d) * (peak - slowLevel) + slowLevel * std::exp(-65 * d) * fade;
}

} // namespace

std::vector<float> generateClick(double sampleRate, bool isDownbeat, double amplitude)
{
    if (!std::isfinite(sampleRate))
        return {};
    // Fractions of a sample are dropped: 44100 Hz gives 308.7, so 308 samples.
    const double length = std::trunc(0.007 * sampleRate);
    // Beyond a few seconds of samples the rate is nonsense; refuse rather than allocate without bound.
    if (!(length > 0) || length > 1e7)
        return {};
    const auto count = static_cast<std::size_t>(length);
    const double gain = amplitude * (isDownbeat ? 1.0 : 0.82);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double value = shape(static_cast<double>(i) / sampleRate) * gain;
        double limited;
        // An amplitude of 2 takes the downbeat's plateau to -1.1, which is limited to -1.
        if (!(value < 1))
            limited = 1; // also catches an undefined value
        else if (value < -1)
            limited = -1;
        else
            limited = value;
        samples[i] = static_cast<float>(limited);
    }
    return samples;
}

} // namespace UREIClickSynthesis
