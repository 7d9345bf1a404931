// Bar and beat readouts of the playhead, meter and count-in texts, typed bar positions and snapping.

#include "State/AppState.h"

#include "Click/ClickMap.h"
#include "CueModel/CueCounter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::string_view figureSpace = "\u2007";
constexpr std::string_view divider = "  |  ";

// A number right-aligned with figure spaces to `width` characters.
std::string padded(std::int64_t value, std::size_t width)
{
    const std::string digits = std::to_string(value);
    std::string text;
    // The loop starts at the digits already there, so a number as wide as the field or wider is
    // left whole: at width 3, 7 gets two figure spaces and 1234 none. A minus sign counts as a
    // character.
    for (std::size_t i = digits.size(); i < width; ++i)
        text += figureSpace;
    return text + digits;
}

// Of two candidates the nearer to x, the first on a tie.
double nearer(double first, double second, double x) { return std::abs(first - x) <= std::abs(second - x) ? first : second; }

// The nearest of ascending times to x: the one before or the one at its place, the earlier on a tie.
double nearestIn(const std::vector<double>& times, double x)
{
    // The list must be ascending for the search and must not be empty, since an empty one would
    // reach back(); both callers check that first. For times 0, 0.5 and 1 and x = 0.75, the search
    // lands on 1, the tie is with 0.5, and 0.5 is returned.
    const auto i = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), x) - times.begin());
    if (i == times.size())
        return times.back();
    return i == 0 ? times.front() : nearer(times[i - 1], times[i], x);
}

} // namespace

std::int64_t AppState::currentBarNumber() const
{
    return midiParser() ? CueCounter::barNumber(*midiParser(), playheadPosition(), startingBar()) : 1;
}

std::int64_t AppState::currentBeatNumber() const
{
    return midiParser() ? CueCounter::beatNumber(*midiParser(), playheadPosition(), startingBar()) : 1;
}

std::int64_t AppState::currentBeatsPerBar() const
{
    return midiParser() ? CueCounter::beatsPerBar(*midiParser(), playheadPosition()) : 4;
}

std::string AppState::playheadBarBeatFormatted() const
{
    if (!midiParser())
        return "1.1";
    const CueCounter::Place place = CueCounter::place(*midiParser(), playheadPosition(), startingBar());
    return std::to_string(place.bar) + "." + std::to_string(CueCounter::wholeBeat(place.beat));
}

std::string AppState::currentBarBeatText() const
{
    if (!midiParser())
        return "1  |  1";
    const CueCounter::Place place = CueCounter::place(*midiParser(), playheadPosition(), startingBar());
    std::string text;
    // The meter is read at the time of the same place that gives bar and beat, so the three parts
    // of the text agree with each other.
    if (enableMeterOverlay())
        text = midiParser()->currentMetrics(place.time).signature + std::string(divider);
    return text + padded(place.bar, 3) + std::string(divider) + padded(CueCounter::wholeBeat(place.beat), 2);
}

std::string AppState::currentMeterSignature() const
{
    if (!midiParser())
        return "4/4";
    const CueCounter::Place place = CueCounter::place(*midiParser(), playheadPosition(), startingBar());
    return midiParser()->currentMetrics(place.time).signature;
}

std::string AppState::currentMeterOverlayText() const
{
    return midiParser() ? CueCounter::meterText(*midiParser(), playheadPosition(), startingBar()) : "4/4";
}

std::string AppState::currentCountInOverlayText()
{
    if (!midiParser())
        return {};
    return CountInPlan::relabel(CueCounter::countInText(*midiParser(), countInPlan(), playheadPosition(), startingBar()),
                                countInLabel());
}

bool AppState::isPastMidiEnd() const
{
    return midiParser() && CueCounter::isPastEnd(*midiParser(), playheadPosition());
}

std::int64_t AppState::minDisplayBar() const
{
    if (!midiParser())
        return 1;
    // The bar at time 0 is the lowest one a typed position can reach; timeForDisplayBarBeat sends
    // anything before it to 0.
    return CueCounter::displayBar(midiParser()->position(0).bar, startingBar());
}

std::int64_t AppState::maxDisplayBar() const
{
    if (!midiParser())
        return 1;
    return CueCounter::displayBar(midiParser()->position(midiParser()->trueDurationInSeconds()).bar, startingBar());
}

// Turns a typed bar and beat into seconds: it bounds the bar to the file, finds the meter in force
// there, counts quarter notes from that meter's start and lets the tempo map convert them. The
// result stays between 0 and the file's true duration.
double AppState::timeForDisplayBarBeat(std::int64_t displayBar, std::int64_t displayBeat) const
{
    const auto& parser = midiParser();
    if (!parser)
        return 0;
    const std::int64_t first = minDisplayBar();
    if (displayBar < first || (displayBar == first && displayBeat <= 0))
        return 0;
    const double end = parser->trueDurationInSeconds();
    if (displayBar > maxDisplayBar())
        return end;

    // Within the file's bars, so the file bar cannot overflow.
    const std::int64_t fileBar = displayBar - startingBar() + 1;
    const auto& meters = parser->timeSignatures();
    TimeSignatureEvent meter{0, 4, 4, 1};
    if (!meters.empty()) {
        meter = meters.front();
        // The last meter that starts at or before the bar wins, which relies on the list being in
        // ascending order. Without any meter events the bar is counted in 4/4.
        for (const auto& candidate : meters)
            if (candidate.barNumberAtStart <= fileBar)
                meter = candidate;
    }
    // Lengths are in quarter notes, so an eighth-note beat is 4.0 / 8 = 0.5.
    const double beatLength = 4.0 / meter.denominator;
    // For a 6/8 meter that starts at bar 5 on quarter note 16, file bar 7 beat 4 gives 16 + 2 * 6
    // * 0.5 + 3 * 0.5 = 23.5. A beat below 1 counts as beat 1, while one beyond the meter's
    // numerator runs on into the next bar.
    const double position = meter.beatTime
        + static_cast<double>(fileBar - meter.barNumberAtStart) * meter.numerator * beatLength
        + std::max(static_cast<double>(displayBeat) - 1, 0.0) * beatLength;
    const double seconds = parser->tempoEvents().empty() ? 0 : parser->seconds(position);
    // The comparison is also false for a result that is not a number, which then becomes 0.
    return seconds > 0 ? std::min(seconds, end) : 0;
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. Without a MIDI file the time is
// left as it is.
double AppState::snapToNearestSecond(double time) const { return midiParser() ? std::round(time) : time; }

std::optional<double> AppState::nearestCountInStamp(double to, bool downbeatsOnly)
{
    const CountInPlan& plan = countInPlan();
    if (!plan.isActive())
        return std::nullopt;
    std::vector<double> candidates;
    if (downbeatsOnly) {
        for (const ClickBeat& click : ClickMap::countInBeats(plan))
            if (click.isDownbeat)
                candidates.push_back(click.time);
        // A count-in without a downbeat still offers one bar position to snap to, its start.
        if (candidates.empty())
            candidates.push_back(plan.startTime());
    } else {
        candidates = plan.beatTimes();
    }
    if (candidates.empty())
        return std::nullopt;
    double best = candidates.front();
    // Only a strictly nearer candidate replaces the best, so on a tie the one listed first stays.
    for (double candidate : candidates)
        if (std::abs(candidate - to) < std::abs(best - to))
            best = candidate;
    return best;
}

double AppState::snapToNearestBeat(double time)
{
    const auto stamp = nearestCountInStamp(time, false);
    // With no beats in the file to compare against, the count-in alone decides, and without one
    // the time comes back unchanged.
    if (!midiParser() || midiParser()->beatTimestamps().empty())
        return stamp.value_or(time);
    const double beat = nearestIn(midiParser()->beatTimestamps(), time);
    // The count-in has to be strictly nearer; on a tie the file's own beat wins.
    return stamp && std::abs(*stamp - time) < std::abs(beat - time) ? *stamp : beat;
}

double AppState::snapToNearestBar(double time)
{
    if (!midiParser() || midiParser()->downbeatTimestamps().empty())
        return snapToNearestBeat(time);
    const double downbeat = nearestIn(midiParser()->downbeatTimestamps(), time);
    // Only the count-in's downbeats compete here, so that snapping to bars does not stop on a beat
    // inside the count-in.
    const auto stamp = nearestCountInStamp(time, true);
    return stamp && std::abs(*stamp - time) < std::abs(downbeat - time) ? *stamp : downbeat;
}

double AppState::snapForBarsAndBeatsMode(double time)
{
    return snapToBarsInBarsAndBeats() ? snapToNearestBar(time) : snapToNearestBeat(time);
}
