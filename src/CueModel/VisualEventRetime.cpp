// The timing work that needs a MIDI analysis: travel to duration and retiming of streamers.
#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "CueModel/VisualEventTiming.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double defaultBPM = 120;
constexpr double unusableTravelDuration = 2.5;
constexpr double shortestTravelDuration = 0.001;
constexpr double meterTolerance = 0.0000001;
constexpr int maximumBarSteps = 512;

double firstBPM(const MIDIParser& parser)
{
    const auto& tempos = parser.tempoEvents();
    // This tempo is also extended backwards to cover the time before 0 s.
    return tempos.empty() ? defaultBPM : tempos.front().bpm;
}

double barLength(const TimeSignatureEvent& meter)
{
    // In quarter notes: 6/8 gives 6 * 4 / 8 = 3.
    return meter.numerator * 4.0 / meter.denominator;
}

// The meter with the greatest start strictly before `threshold` (the later of equal starts),
// else the first meter; nothing when there are none.
const TimeSignatureEvent* meterBefore(const std::vector<TimeSignatureEvent>& meters, double threshold)
{
    if (meters.empty())
        return nullptr;
    // The binary search needs the meters sorted by beatTime. It finds the first meter at or after
    // the threshold, so the wanted one stands just before it.
    auto it = std::partition_point(meters.begin(), meters.end(),
                                   [threshold](const TimeSignatureEvent& m) { return m.beatTime < threshold; });
    return it == meters.begin() ? &meters.front() : &*(it - 1);
}

// The start position in quarter notes of a travel of `bars` bars ending at `end`.
double barsBack(double end, double bars, const MIDIParser& parser)
{
    static const TimeSignatureEvent commonTime{};
    double remaining = bars;
    double p = end;
    // Each step stays within one meter. With 4/4 from 0 and 3/4 from 8, three bars back from 14
    // take two bars of 3/4 to reach 8, then one of 4/4 to reach 4. The step limit bounds the walk,
    // and the tolerance keeps a rounding remainder from causing another step.
    for (int step = 0; step < maximumBarSteps && remaining > meterTolerance; ++step) {
        // The tolerance makes a position on a meter change, or a rounding error past it, use the
        // meter before the change, which is the one that applies going backwards.
        const TimeSignatureEvent* meter = meterBefore(parser.timeSignatures(), p - meterTolerance);
        if (!meter)
            meter = &commonTime;
        double length = barLength(*meter);
        // No earlier meter is left, so the first one is extended backwards for all remaining bars.
        // The result may be negative: one bar of 4/4 ending at 2 starts at -2.
        if (p <= meter->beatTime) {
            p -= remaining * length;
            remaining = 0;
        } else {
            double k = std::min((p - meter->beatTime) / length, remaining);
            p -= k * length;
            remaining -= k;
        }
    }
    return p;
}

} // namespace

double StreamerTravel::duration(double endingAt, const MIDIParser& parser) const
{
    // A NaN passes the comparison with 0, so the finite test is needed as well.
    if (!std::isfinite(value) || value <= 0)
        return unusableTravelDuration;
    double counted = std::min(value, cap(unit));
    if (unit == Unit::seconds)
        return counted;

    double end = 0;
    // The hit point in quarter notes: at 120 BPM from 0 s and beat 0, a hit at 3 s gives 120 / 60
    // * 3 = 6. With no tempo event it stays 0.
    if (const TempoEvent* tempo = parser.tempoEventAtTime(endingAt))
        end = tempo->bpm / 60 * (endingAt - tempo->timeInSeconds) + tempo->beatTime;

    double start = unit == Unit::quarters ? end - counted : barsBack(end, counted, parser);

    // Kept if neither branch below applies, which amounts to a start at 0 s.
    double result = endingAt;
    if (start < 0) {
        result = endingAt - start * 60 / firstBPM(parser);
    } else if (const TempoEvent* tempo = parser.tempoEvent(start)) {
        // The start may lie under another tempo than the hit point, so its own tempo event turns
        // it back into seconds.
        result = endingAt - ((start - tempo->beatTime) / (tempo->bpm / 60) + tempo->timeInSeconds);
    }
    // A NaN fails this comparison and gives the shortest duration, while std::max(result,
    // shortestTravelDuration) would return the NaN.
    return result >= shortestTravelDuration ? result : shortestTravelDuration;
}

namespace VisualEventRetime {

double musicLockedTime(double time, const MIDIParser& oldParser, const MIDIParser& newParser)
{
    if (!std::isfinite(time))
        return time;

    double q = 0;
    if (time < 0) {
        // Before 0 s there are no bars to keep, only a distance in quarter notes: -1 s at 120 BPM
        // is -2, which becomes -2 s at 60 BPM.
        q = time * firstBPM(oldParser) / 60;
    } else {
        BarBeatPosition position = oldParser.position(time);
        const auto& meters = newParser.timeSignatures();
        // The last meter whose first bar is at or before the event's bar.
        auto it = std::partition_point(meters.begin(), meters.end(), [&](const TimeSignatureEvent& m) {
            return m.barNumberAtStart <= position.bar;
        });
        // Used when no meter starts by this bar: bars of four quarter notes, counted from bar 1.
        double barStart = (static_cast<double>(position.bar) - 1) * 4;
        double beatLength = 1;
        if (it != meters.begin()) {
            const TimeSignatureEvent& meter = *(it - 1);
            double barsIn = static_cast<double>(position.bar) - meter.barNumberAtStart;
            // With 6/8 starting at bar 5 on quarter 16, bar 7 starts at 16 + 6 * 2 * 4 / 8 = 22,
            // and beat 4 lands at 22 + 3 * 0.5 = 23.5.
            barStart = meter.beatTime + meter.numerator * barsIn * 4 / meter.denominator;
            beatLength = 4.0 / meter.denominator;
        }
        // The beat is not limited to the new bar's length: beat 4 moved into a 3/4 bar falls on
        // the next downbeat.
        q = barStart + (position.beat - 1) * beatLength;
    }

    if (q < 0)
        return q * 60 / firstBPM(newParser);
    return newParser.seconds(q);
}

namespace {

// The member pointer names the field to move, so one body serves punches and flutters. An absent
// lock does not equal music, so such events stay.
template <class Event>
std::vector<Event> moveMusicLocked(const std::vector<Event>& events, double Event::*time, const MIDIParser& oldParser,
                                   const MIDIParser& newParser)
{
    std::vector<Event> result = events;
    for (auto& event : result)
        if (event.timingLock == VisualTimingLock::music)
            event.*time = musicLockedTime(event.*time, oldParser, newParser);
    return result;
}

} // namespace

std::vector<StreamerConfig> streamers(const std::vector<StreamerConfig>& streamers, const MIDIParser& oldParser,
                                      const MIDIParser& newParser)
{
    std::vector<StreamerConfig> result = streamers;
    for (auto& streamer : result) {
        if (streamer.timingLock == VisualTimingLock::music)
            streamer.punchTime = musicLockedTime(streamer.punchTime, oldParser, newParser);
        // Must follow the move above, because the duration depends on the tempo and meters leading
        // up to the new hit point. It also runs for streamers that are not music-locked.
        if (streamer.travel)
            streamer.duration = streamer.travel->duration(streamer.punchTime, newParser);
    }
    return result;
}

std::vector<PunchConfig> punches(const std::vector<PunchConfig>& punches, const MIDIParser& oldParser,
                                 const MIDIParser& newParser)
{
    return moveMusicLocked(punches, &PunchConfig::punchTime, oldParser, newParser);
}

std::vector<FlutterConfig> flutters(const std::vector<FlutterConfig>& flutters, const MIDIParser& oldParser,
                                    const MIDIParser& newParser)
{
    // Only the first flash is moved. The interval stays in seconds, so the flutter keeps its pace
    // under a new tempo.
    return moveMusicLocked(flutters, &FlutterConfig::flutterTime, oldParser, newParser);
}

} // namespace VisualEventRetime
