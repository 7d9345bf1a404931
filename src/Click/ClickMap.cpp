/*
 * Computes when the clicks of a cue fall and which are downbeats. ClickPulseMap::cue splits the
 * cue, in quarter notes, at meter changes and click events, steps through each segment at the
 * pulse in force and converts each position to seconds. ClickMap::build puts the count-in in front
 * of that grid, cuts the result at the end and gives each click the same end time. Positions come
 * from floating-point tempo arithmetic, so comparisons allow small tolerances.
 */
#include "Click/ClickMap.h"

#include "Click/ClickTiming.h"
#include "Click/CountIn.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double positionTolerance = 1e-8;

bool isWhole(double value, double tolerance) { return std::abs(value - std::round(value)) <= tolerance; }

// The last meter starting at or before a quarter position (the list is in position order).
TimeSignatureEvent meterAtPosition(const std::vector<TimeSignatureEvent>& meters, double position)
{
    // upper_bound finds the first meter that starts after the position, so the one before it is in
    // force; with none before it, 4/4 from bar 1 applies.
    auto after = std::upper_bound(meters.begin(), meters.end(), position,
                                  [](double q, const TimeSignatureEvent& meter) { return q < meter.beatTime; });
    if (after == meters.begin())
        return TimeSignatureEvent{0, 4, 4, 1};
    return *std::prev(after);
}

std::vector<ClickBeat> beatPath(const MIDIParser& parser, double duration)
{
    std::vector<ClickBeat> clicks;
    for (double time : parser.beatTimestamps(duration)) {
        if (clicks.size() >= ClickPulseMap::maximumClicks)
            break;
        // The parser's beat number is a fraction, so a beat within 0.001 of 1 counts as the
        // downbeat.
        clicks.push_back({time, std::abs(parser.position(time).beat - 1) <= 0.001, std::nullopt});
    }
    return clicks;
}

} // namespace

namespace ClickPulseMap {

ClickPulse opening(ClickPulse pulse, const std::vector<ClickEvent>& events)
{
    for (const auto& event : ClickAutomation::normalized(events)) {
        if (event.kind == ClickEvent::Kind::pulse && event.bar == 1 && event.beat == 1)
            return event.pulse.value_or(pulse);
    }
    return pulse;
}

std::vector<ClickBeat> cue(const MIDIParser& parser, ClickPulse pulse, const std::vector<ClickEvent>& events,
                           double duration)
{
    if (!std::isfinite(duration) || duration < 0)
        return {};
    const auto normalized = ClickAutomation::normalized(events);
    const bool hasPulseChanges = std::any_of(normalized.begin(), normalized.end(),
                                             [](const ClickEvent& e) { return e.kind == ClickEvent::Kind::pulse; });
    // With notated beats throughout, the parser's own beat times serve and no segments are needed.
    if (pulse == ClickPulse::notatedBeat && !hasPulseChanges)
        return beatPath(parser, duration);

    const double end = ClickTiming::quarterPositionAt(parser, duration);
    struct Change {
        double position;
        ClickPulse pulse;
    };
    std::vector<Change> changes;
    std::vector<double> boundaries{0};
    for (const auto& event : normalized) {
        const double position = ClickTiming::quarterPositionAt(parser, ClickAutomation::time(event, parser));
        if (event.kind == ClickEvent::Kind::pulse)
            changes.push_back({position, event.pulse.value_or(ClickPulse::automatic)});
        // A click-out does not restart the grid. The other kinds open a segment whose first click
        // falls on the event itself: a change to half notes at quarter 5 clicks at 5, 7, 9.
        if (event.kind != ClickEvent::Kind::clickOut)
            boundaries.push_back(position);
    }
    const auto& meters = parser.timeSignatures();
    for (const auto& meter : meters)
        boundaries.push_back(meter.beatTime);
    // Written as a negated range test so that a NaN position is dropped too.
    std::erase_if(boundaries, [&](double b) { return !(b >= 0 && b <= end + positionTolerance); });
    std::sort(boundaries.begin(), boundaries.end());
    // This merges exact duplicates only. Boundaries a rounding error apart both stay, but the tiny
    // segment between them yields no click, because its start already fails the end test below.
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    std::vector<ClickBeat> clicks;
    for (std::size_t k = 0; k < boundaries.size(); ++k) {
        const bool last = k + 1 == boundaries.size();
        const double segmentStart = boundaries[k];
        const double segmentEnd = last ? end : boundaries[k + 1];
        // The tolerance lets a segment that starts a rounding error before a meter change take the
        // new meter.
        const TimeSignatureEvent meter = meterAtPosition(meters, segmentStart + positionTolerance);
        ClickPulse segmentPulse = pulse;
        // Searched from the back, so the last listed change at or before the segment start wins;
        // with none, the cue's default pulse stays.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->position <= segmentStart + positionTolerance) {
                segmentPulse = it->pulse;
                break;
            }
        }
        const double step = quarterNotes(segmentPulse, meter.numerator, meter.denominator);
        const double barLength = meter.numerator * ClickTiming::beatLength(meter.denominator);
        const double room = static_cast<double>(ClickPulseMap::maximumClicks - clicks.size());
        // The last segment can start a hair past the end, which makes the quotient negative;
        // clamping to 0 still leaves one pass of the loop for its first click.
        const double count = std::min(std::max(std::ceil((segmentEnd - segmentStart) / step), 0.0), room);
        for (double i = 0; i <= count && clicks.size() < ClickPulseMap::maximumClicks; ++i) {
            const double q = segmentStart + i * step;
            // A click on the end of an inner segment belongs to the next one. From 0 to 4 in steps
            // of 1.5 the candidates are 0, 1.5, 3 and 4.5, and 4.5 is dropped as the next segment
            // clicks at 4.
            if (q > end + positionTolerance || (!last && !(q < segmentEnd - positionTolerance)))
                continue;
            // Bars are counted from the start of the meter, not of the segment, so a pulse change
            // in mid-bar does not shift the downbeats.
            clicks.push_back({ClickTiming::seconds(parser, q), isWhole((q - meter.beatTime) / barLength, 1e-7),
                              std::nullopt});
        }
    }
    return clicks;
}

} // namespace ClickPulseMap

namespace ClickMap {

std::vector<ClickBeat> countInBeats(const CountInPlan& plan)
{
    std::vector<ClickBeat> clicks;
    if (!plan.isActive())
        return clicks;
    const auto times = plan.beatTimes();
    clicks.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Counted back from the cue's start: six quarter beats in 4/4 leave 1.5 bars at the first
        // click and 1 bar at the third, so the third is the downbeat.
        const double barsLeft = static_cast<double>(plan.beatCount() - static_cast<std::int64_t>(i))
            * plan.quarterNotesPerBeat() / plan.quarterNotesPerBar();
        clicks.push_back({times[i], isWhole(barsLeft, 1e-7), std::nullopt});
    }
    return clicks;
}

std::vector<ClickBeat> build(const MIDIParser& parser, const CountInPlan& plan, double extendedTo, ClickPulse pulse,
                             const std::vector<ClickEvent>& events)
{
    const double end = std::min(parser.trueDurationInSeconds(), extendedTo);
    if (!std::isfinite(end) || end < 0)
        return {};
    auto clicks = countInBeats(plan);
    auto grid = ClickPulseMap::cue(parser, pulse, events, end);
    clicks.insert(clicks.end(), grid.begin(), grid.end());
    // The cue grid may include a click right at its end, which would have no length; it goes here.
    std::erase_if(clicks, [&](const ClickBeat& click) { return !(click.time < end - 1e-7); });
    for (auto& click : clicks)
        click.endTime = end;
    return clicks;
}

} // namespace ClickMap
