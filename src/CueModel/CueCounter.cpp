/*
 * Turns a time on the cue's timeline into the numbers and text of the overlay counter. The place
 * function holds the time to the file and asks the parser for bar and beat there; the bar, beat,
 * meter and countdown functions start from its answer. The read function gathers the pieces into
 * one Reading, with the countdown taking the lead and the meter filling in when that is empty.
 */
#include "CueModel/CueCounter.h"

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view intoSuffix = " Into";

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which limit
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// A whole decimal number with an optional sign, as a meter's numerator is read; nothing otherwise.
std::optional<std::int64_t> readInteger(std::string_view text)
{
    // from_chars takes a minus sign but no plus, so the plus is dropped by hand, and "+-3" is
    // refused here.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

namespace CueCounter {

std::int64_t displayBar(std::int64_t fileBar, std::int64_t startingBar)
{
    // With startingBar -1, file bar 3 shows as 3 + (-2) = 1, and file bars 1 and 2 as -1 and 0.
    return saturatingAdd(fileBar, saturatingAdd(startingBar, -1));
}

std::int64_t wholeBeat(double beat)
{
    if (!std::isfinite(beat))
        return 1;
    // The clamp must come before the cast, since casting a double outside the integer's range is
    // undefined.
    return static_cast<std::int64_t>(std::clamp(std::trunc(beat), -9e15, 9e15));
}

Place place(const MIDIParser& parser, double time, std::int64_t startingBar)
{
    Place place;
    // NaN and either infinity become 0, not the end of the file.
    place.time = std::min(std::isfinite(time) ? std::max(time, 0.0) : 0.0, parser.trueDurationInSeconds());
    const BarBeatPosition position = parser.position(place.time);
    place.bar = displayBar(position.bar, startingBar);
    place.beat = position.beat;
    return place;
}

std::int64_t barNumber(const MIDIParser& parser, double time, std::int64_t startingBar)
{
    return std::max<std::int64_t>(place(parser, time, startingBar).bar, 1);
}

std::int64_t beatNumber(const MIDIParser& parser, double time, std::int64_t startingBar)
{
    const Place at = place(parser, time, startingBar);
    // Tests the bar before barNumber raises it to 1, so beat 3 of bar 0 reads as bar 1, beat 1.
    return at.bar <= 0 ? 1 : wholeBeat(at.beat);
}

std::int64_t beatsPerBar(const MIDIParser& parser, double time)
{
    // Times before 0 get the first meter from the parser's lookup.
    const std::string signature = parser.currentMetrics(time).signature;
    const auto pieces = MIDIParser::signatureParts(signature);
    if (pieces.size() != 2)
        return 4;
    const auto numerator = readInteger(pieces[0]);
    if (!numerator)
        return 4;
    return *numerator >= 2 ? *numerator : 1;
}

std::string meterText(const MIDIParser& parser, double time, std::int64_t startingBar)
{
    const Place at = place(parser, time, startingBar);
    // No meter over the bars of a count-in written into the file.
    if (startingBar <= 0 && at.bar <= 0)
        return {};
    return parser.currentMetrics(at.time).signature;
}

std::string countInText(const MIDIParser& parser, const CountInPlan& plan, double time, std::int64_t startingBar)
{
    // Must precede the call to place, which would turn a negative time into 0.
    if (plan.isActive() && time < 0)
        return plan.overlayTextHoldingThroughLeadIn(time);
    const double t = place(parser, time, startingBar).time;
    if (auto authored = plan.authoredOverlayText(t))
        return *authored;
    if (auto remaining = AuthoredCountIn::beatsRemaining(parser, startingBar, t); remaining && *remaining >= 1)
        return std::to_string(*remaining) + std::string(intoSuffix);
    return {};
}

bool isPastEnd(const MIDIParser& parser, double time) { return time >= parser.trueDurationInSeconds(); }

std::string Reading::barBeatText() const
{
    char digits[32];
    std::snprintf(digits, sizeof digits, beatsPerBar >= 10 ? "%02lld" : "%lld", static_cast<long long>(beat));
    return std::to_string(bar) + " | " + digits;
}

Reading read(const MIDIParser& parser, const CountInPlan& plan, const Options& options, double time)
{
    Reading reading;
    reading.pastEnd = isPastEnd(parser, time);
    // The other fields keep their defaults, so readings past the end compare equal.
    if (reading.pastEnd)
        return reading;
    if (options.countInOverlay)
        reading.lead = CountInPlan::relabel(countInText(parser, plan, time, options.startingBar), options.countInLabel);
    if (reading.lead.empty() && options.meterOverlay)
        reading.lead = meterText(parser, time, options.startingBar);
    reading.bar = barNumber(parser, time, options.startingBar);
    reading.beat = beatNumber(parser, time, options.startingBar);
    reading.beatsPerBar = beatsPerBar(parser, time);
    return reading;
}

} // namespace CueCounter
