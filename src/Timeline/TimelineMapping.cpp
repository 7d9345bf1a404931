/*
 * Converts cue times to horizontal positions and back. The constructor fixes the start, the end
 * and the lengths in quarter notes; the conversions then only read them. Going forward, a time
 * becomes a position that is divided by the extent; going back, a fraction is multiplied by the
 * same extent and turned into a time, so both ways must use the same unit.
 */
#include "Timeline/TimelineMapping.h"

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"

#include <algorithm>
#include <cmath>

namespace {

// max and min that fall back to the second value when the first is undefined.
double maxOr(double a, double b) { return std::isnan(a) ? b : std::max(a, b); }
double minOr(double a, double b) { return std::isnan(a) ? b : std::min(a, b); }

// Keeps the extent above zero, as `fraction()` and `x()` divide by it.
constexpr double smallestSpan = 0.000001;

} // namespace

TimelineMapping::TimelineMapping(const CountInPlan& countIn, std::optional<double> timelineStart,
                                 double totalDuration, bool usesBarsAndBeats, std::shared_ptr<const MIDIParser> parser)
    : parser(std::move(parser))
{
    const double beatDuration = countIn.beatDuration();
    const double countInStart = -static_cast<double>(countIn.beatCount()) * beatDuration;
    // The earlier start wins. A count-in of 4 beats at 0.5 s starts at -2; a timeline start of -3
    // moves that to -3, one of -1 leaves it at -2.
    startTime = timelineStart ? minOr(*timelineStart, countInStart) : countInStart;
    preRollQuarterNotesPerSecond = beatDuration > 0 ? countIn.quarterNotesPerBeat() / beatDuration : 0;
    // From a start of -3 with one quarter note per 0.5 s beat, the pre-roll is 3 * 2 = 6 quarter
    // notes, more than the 4 counted.
    if (beatDuration > 0 && preRollQuarterNotesPerSecond > 0)
        preRollQuarterNotes = maxOr(-startTime, 0) * preRollQuarterNotesPerSecond;
    else
        preRollQuarterNotes = countIn.quarterNotesPerBeat() * static_cast<double>(countIn.beatCount());
    // Needs `this->parser`: the parameter of the same name has been moved from and is empty here.
    cueQuarterNotes = this->parser ? maxOr(this->parser->beats(maxOr(totalDuration, 0)), 0) : 0;
    // An undefined length counts as none, so the span stays usable.
    endTime = totalDuration > startTime + 0.001 ? totalDuration : startTime + 0.001;
    this->usesBarsAndBeats = usesBarsAndBeats && this->parser;
}

double TimelineMapping::quarterPosition(double time) const
{
    if (time < 0) {
        // Times before the start land on position 0, and rounding cannot carry a negative time
        // past the cue start.
        const double elapsed = maxOr(time - startTime, 0) * preRollQuarterNotesPerSecond;
        return minOr(elapsed, preRollQuarterNotes);
    }
    if (!parser)
        return preRollQuarterNotes;
    return preRollQuarterNotes + maxOr(parser->beats(time), 0);
}

double TimelineMapping::timeAtQuarterPosition(double position) const
{
    // Inverse of the pre-roll branch above. Without a rate, each position in the pre-roll gives
    // the start time instead of dividing by zero.
    if (position < preRollQuarterNotes)
        return preRollQuarterNotesPerSecond > 0 ? startTime + position / preRollQuarterNotesPerSecond : startTime;
    if (!parser)
        return startTime + position;
    return parser->seconds(position - preRollQuarterNotes);
}

double TimelineMapping::positionOf(double time) const
{
    return usesBarsAndBeats ? quarterPosition(time) : time - startTime;
}

double TimelineMapping::extent() const
{
    return usesBarsAndBeats ? maxOr(preRollQuarterNotes + cueQuarterNotes, smallestSpan)
                            : maxOr(endTime - startTime, smallestSpan);
}

double TimelineMapping::fraction(double time) const
{
    return positionOf(time) / extent();
}

double TimelineMapping::timeForFraction(double fraction) const
{
    if (!usesBarsAndBeats)
        return startTime + fraction * extent();
    return timeAtQuarterPosition(fraction * extent());
}

double TimelineMapping::x(double time, double width) const
{
    // Written as a negation so that an undefined width is caught along with zero and negative
    // ones.
    if (!(width > 0))
        return 0;
    return width * positionOf(time) / extent();
}

double TimelineMapping::timeForX(double x, double width) const
{
    if (!(width > 0))
        return startTime;
    return timeForFraction(x / width);
}

double TimelineMapping::clamp(double time) const
{
    // Tested first because `std::max` and `std::min` would pass an undefined first argument
    // through.
    if (std::isnan(time))
        return startTime;
    return std::min(std::max(time, startTime), endTime);
}

double TimelineMapping::preRollEndFraction() const
{
    if (!(startTime < 0))
        return 0;
    return fraction(0);
}

std::array<double, 5> TimelineMapping::signature() const
{
    return {startTime, endTime, usesBarsAndBeats ? 1.0 : 0.0, preRollQuarterNotes, cueQuarterNotes};
}
