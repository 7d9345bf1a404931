/*
 * Converts between bars and beats, quarter positions and seconds. Each conversion finds the meter
 * or tempo entry in force and measures from where that entry starts, so no earlier entries need
 * adding up.
 */
#include "Click/ClickTiming.h"

#include <algorithm>

namespace ClickTiming {

const TimeSignatureEvent* meterStartingBy(const MIDIParser& parser, std::int64_t bar)
{
    const auto& meters = parser.timeSignatures();
    for (auto it = meters.rbegin(); it != meters.rend(); ++it) {
        if (it->barNumberAtStart <= bar)
            return &*it;
    }
    return nullptr;
}

TimeSignatureEvent meterAtBar(const MIDIParser& parser, std::int64_t bar)
{
    const TimeSignatureEvent* meter = meterStartingBy(parser, bar);
    return meter ? *meter : TimeSignatureEvent{0, 4, 4, 1};
}

double quarterPosition(const MIDIParser& parser, std::int64_t bar, std::int64_t beat)
{
    bar = std::max<std::int64_t>(bar, 1);
    const TimeSignatureEvent meter = meterAtBar(parser, bar);
    // The inner max keeps the upper bound from falling below 1, which std::clamp requires.
    beat = std::clamp<std::int64_t>(beat, 1, std::max(meter.numerator, 1));
    const double unit = beatLength(meter.denominator);
    // With 3/4 starting at bar 5 on quarter 16, bar 7 beat 2 is 16 + 3 * 2 + 1 = 23.
    return meter.beatTime + meter.numerator * static_cast<double>(bar - meter.barNumberAtStart) * unit
        + static_cast<double>(beat - 1) * unit;
}

double seconds(const MIDIParser& parser, double quarterPosition)
{
    const TempoEvent* tempo = parser.tempoEvent(quarterPosition);
    if (!tempo)
        return 0;
    // At 120 bpm from quarter 8 at 4 seconds, quarter 10 is 2 / 2 + 4 = 5 seconds.
    return (quarterPosition - tempo->beatTime) / (tempo->bpm / 60) + tempo->timeInSeconds;
}

double quarterPositionAt(const MIDIParser& parser, double seconds)
{
    const TempoEvent* tempo = parser.tempoEventAtTime(seconds);
    if (!tempo)
        return 0;
    return tempo->beatTime + tempo->bpm / 60 * (seconds - tempo->timeInSeconds);
}

} // namespace ClickTiming
