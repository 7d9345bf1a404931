/*
 * Turns a playhead time into the number of count-in beats left and its "N Into" text, in two
 * separate ways. CountInPlan fixes tempo, meter and pulse when it is built; its generated beats
 * lie at negative times, and overlayText goes from time to beat index to beats left to text. For
 * bars written in the file it counts click times collected by the constructor instead. The
 * AuthoredCountIn functions keep no state: they ask the parser on each call and count meter beats,
 * bar by bar, through beatsThroughBar.
 */
#include "Click/CountIn.h"

#include "Click/ClickMap.h"
#include "Click/ClickTiming.h"
#include "CueModel/MIDIParser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <numeric>

namespace {

// relabel looks for exactly this ending, leading space included, so texts built here must keep
// using the constant.
constexpr std::string_view intoSuffix = " Into";

// Reads the whole text as one int; empty text, trailing characters or an overflow give no value.
std::optional<int> readMeterPart(std::string_view text)
{
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Numerator and denominator of a meter text such as "6/8"; 4/4 when it does not read as two parts.
std::pair<int, int> meterOf(std::string_view signature)
{
    const auto parts = MIDIParser::signatureParts(signature);
    if (parts.size() != 2)
        return {4, 4};
    // Each part falls back by itself, so "x/8" reads as 4/8.
    return {readMeterPart(parts[0]).value_or(4), readMeterPart(parts[1]).value_or(4)};
}

// Narrows a 128-bit intermediate by clamping, so extreme bar numbers end at the limits of int64
// instead of wrapping.
std::int64_t saturated(__int128 value)
{
    return static_cast<std::int64_t>(std::clamp<__int128>(value, INT64_MIN, INT64_MAX));
}

// Beats in the file's bars 1 ... lastBar, in one sweep over the meter map however far the bars reach.
std::int64_t beatsThroughBar(const MIDIParser& parser, std::int64_t lastBar)
{
    if (lastBar < 1)
        return 0;
    const auto& meters = parser.timeSignatures();
    // A file without meters counts as 4/4 throughout.
    if (meters.empty())
        return saturated(static_cast<__int128>(lastBar) * 4);

    // The meter of a bar is the latest in the list that starts at or before it.
    std::vector<std::size_t> byStart(meters.size());
    std::iota(byStart.begin(), byStart.end(), 0);
    std::stable_sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) {
        return meters[a].barNumberAtStart < meters[b].barNumberAtStart;
    });
    // Each pass handles a run of bars under one meter. With 4/4 from bar 1, 3/4 from bar 3 and
    // lastBar 4, bars 1 to 2 add 8 and bars 3 to 4 add 6, giving 14.
    __int128 total = 0;
    std::int64_t bar = 1;
    std::optional<std::size_t> latest;
    std::size_t next = 0;
    while (bar <= lastBar) {
        while (next < byStart.size() && meters[byStart[next]].barNumberAtStart <= bar) {
            // The highest list index wins among the meters already started, not the highest start
            // bar; with two meters on the same bar the later entry counts.
            latest = std::max(latest.value_or(0), byStart[next]);
            ++next;
        }
        // Meters starting at or before this bar are consumed above, so the next start lies beyond
        // it and the run holds at least one bar.
        const std::int64_t until = next < byStart.size()
            ? std::min<std::int64_t>(lastBar, std::int64_t(meters[byStart[next]].barNumberAtStart) - 1)
            : lastBar;
        // Bars before the first meter change use the first listed meter, and a numerator below 1
        // counts as 1.
        const int numerator = std::max(meters[latest.value_or(0)].numerator, 1);
        total += static_cast<__int128>(until - bar + 1) * numerator;
        // Leaving here keeps until + 1 from overflowing when lastBar is the largest int64.
        if (until == lastBar)
            break;
        bar = until + 1;
    }
    return saturated(total);
}

} // namespace

CountInPlan::CountInPlan(std::int64_t beatCount, const MIDIParser& parser, ClickPulse pulse,
                         const std::vector<ClickEvent>& events, std::int64_t startingBar)
{
    const auto metrics = parser.currentMetrics(0);
    const auto [numerator, denominator] = meterOf(metrics.signature);
    setMeter(beatCount, metrics.bpm, numerator, denominator, ClickPulseMap::opening(pulse, events));

    // Outside -9999 ... 0 both authored members stay empty, which authoredOverlayText reads as no
    // authored count-in.
    if (startingBar < -9999 || startingBar > 0)
        return;
    // The file's own bar number of the cue's bar 1: a first bar shown as -1 puts bars -1 and 0 in
    // file bars 1 and 2, so this is 3.
    const std::int64_t cueBarOne = 2 - startingBar;
    const double end = ClickTiming::seconds(parser, ClickTiming::quarterPosition(parser, cueBarOne, 1));
    std::vector<double> times;
    for (const auto& click : ClickPulseMap::cue(parser, pulse, events, end)) {
        // The small margin drops the click on the downbeat of bar 1, which belongs to the cue and
        // would raise the count by one.
        if (click.time < end - 1e-7)
            times.push_back(click.time);
    }
    authoredEndTime = end;
    authoredPulseTimes = std::move(times);
}

CountInPlan::CountInPlan(std::int64_t beatCount, double bpm, int numerator, int denominator, ClickPulse pulse)
{
    setMeter(beatCount, bpm, numerator, denominator, pulse);
}

void CountInPlan::setMeter(std::int64_t beatCount, double bpm, int numerator, int denominator, ClickPulse pulse)
{
    // The leading :: is needed because the member quarterNotes() hides the free function. The
    // result must be stored before beatDuration_ is derived from it.
    quarterNotesPerBeat_ = ::quarterNotes(pulse, numerator, denominator);
    // A tempo that is zero, negative or not finite falls back to 0.5 s per quarter, as at 120 bpm.
    const double secondsPerQuarter = bpm > 0 && std::isfinite(bpm) ? 60 / bpm : 0.5;
    beatDuration_ = secondsPerQuarter * quarterNotesPerBeat_;
    beatCount_ = std::max<std::int64_t>(beatCount, 0);
    beatsPerBar_ = std::max(numerator, 1);
    // The bar length follows the meter and not the pulse: 6/8 gives 6 * 4 / 8 = 3 quarters.
    quarterNotesPerBar_ = denominator > 0 ? static_cast<double>(beatsPerBar_) * 4.0 / denominator : 4.0;
}

std::vector<double> CountInPlan::beatTimes() const
{
    std::vector<double> times;
    if (!isActive())
        return times;
    times.reserve(static_cast<std::size_t>(beatCount_));
    // The last beat falls one beat before 0: four beats of 0.5 s give -2, -1.5, -1 and -0.5.
    for (std::int64_t i = 0; i < beatCount_; ++i)
        times.push_back(static_cast<double>(i) * beatDuration_ - static_cast<double>(beatCount_) * beatDuration_);
    return times;
}

std::optional<std::int64_t> CountInPlan::beatIndex(double at) const
{
    // The negated comparisons also turn away an undefined time; 0.1 ms of slack admits a playhead
    // just short of the start.
    if (!isActive() || !(at < 0) || !(at >= startTime() - 0.0001))
        return std::nullopt;
    const double elapsed = (at + static_cast<double>(beatCount_) * beatDuration_) / beatDuration_;
    const double nearest = std::round(elapsed);
    // Snaps to a beat within a millionth, so rounding cannot show the previous beat on a boundary.
    // With four beats of 0.5 s, -1.5 gives elapsed 1 and index 2.
    const double whole = std::abs(elapsed - nearest) <= 1e-6 ? nearest : std::floor(elapsed);
    // The clamp covers both edges: slack before the start would give 0, and a time just under 0
    // can snap to one beat too many.
    const double index = std::clamp(whole + 1, 1.0, static_cast<double>(beatCount_));
    return static_cast<std::int64_t>(index);
}

std::optional<std::int64_t> CountInPlan::beatsRemaining(double at) const
{
    const auto index = beatIndex(at);
    if (!index)
        return std::nullopt;
    // The current beat is included: index 2 of 4 leaves 3, and the last beat leaves 1.
    return beatCount_ - *index + 1;
}

std::string CountInPlan::overlayTextForRemaining(std::int64_t beatsRemaining)
{
    if (beatsRemaining < 1)
        return {};
    return std::to_string(beatsRemaining) + std::string(intoSuffix);
}

std::string CountInPlan::overlayText(double at) const
{
    const auto remaining = beatsRemaining(at);
    return remaining ? overlayTextForRemaining(*remaining) : std::string();
}

std::string CountInPlan::overlayTextHoldingThroughLeadIn(double at) const
{
    if (!isActive() || !(at < 0))
        return {};
    // The time is already known to be before 0, so a missing index means that counting has not
    // started yet.
    if (!beatIndex(at))
        return overlayTextForRemaining(beatCount_);
    return overlayText(at);
}

std::optional<std::string> CountInPlan::authoredOverlayText(double at) const
{
    if (!authoredPulseTimes || !authoredEndTime || !(at < *authoredEndTime) || authoredPulseTimes->empty())
        return std::nullopt;
    const auto& pulses = *authoredPulseTimes;
    // Times before 0 count as 0, and the margin makes a click count as passed at its own time.
    const double limit = std::max(at, 0.0) + 1e-7;
    const auto passed = static_cast<std::int64_t>(std::upper_bound(pulses.begin(), pulses.end(), limit) - pulses.begin());
    const auto count = static_cast<std::int64_t>(pulses.size());
    // Counts clicks, not meter beats: with 8 clicks of which 3 have passed, the text is "6 Into".
    // Before the first click the maximum with 1 keeps the full count.
    return std::to_string(count - std::max<std::int64_t>(passed, 1) + 1) + std::string(intoSuffix);
}

std::string CountInPlan::relabel(std::string_view text, std::string_view suffix)
{
    // Text without the ending is returned unchanged. "4 Into" becomes "4 Go" with the label "Go",
    // and "4" with an empty one.
    if (!text.ends_with(intoSuffix))
        return std::string(text);
    std::string result(text.substr(0, text.size() - intoSuffix.size()));
    if (!suffix.empty()) {
        result.push_back(' ');
        result.append(suffix);
    }
    return result;
}

namespace AuthoredCountIn {

std::int64_t beatsPerBar(const MIDIParser& parser, std::int64_t internalBar)
{
    const auto& meters = parser.timeSignatures();
    if (meters.empty())
        return 4;
    const TimeSignatureEvent* meter = ClickTiming::meterStartingBy(parser, internalBar);
    // A bar before any meter change uses the first listed meter.
    return std::max((meter ? meter : &meters.front())->numerator, 1);
}

std::int64_t totalBeats(const MIDIParser& parser, std::int64_t startingBar)
{
    if (startingBar > 0)
        return 0;
    // A first bar of -1 means file bars 1 and 2, so 8 beats in 4/4. The 128-bit subtraction cannot
    // overflow for the lowest startingBar.
    return beatsThroughBar(parser, saturated(static_cast<__int128>(1) - startingBar));
}

std::optional<std::int64_t> beatIndex(const MIDIParser& parser, std::int64_t startingBar, double at)
{
    if (startingBar > 0)
        return std::nullopt;
    const BarBeatPosition position = parser.position(at);
    // startingBar + bar - 1 is the displayed bar number; from 1 on the cue itself is playing.
    if (static_cast<__int128>(startingBar) + position.bar - 1 > 0)
        return std::nullopt;
    // Beats are 1-based with a fraction that is cut off. Replacing non-finite values and clamping
    // keep the integer conversion defined.
    const double whole = std::isfinite(position.beat) ? std::trunc(position.beat) : 1;
    const auto beat = static_cast<std::int64_t>(std::clamp(whole, 1.0, 1e15));
    // Whole bars before this one plus the beat within it: bar 2, beat 3.5 in 4/4 gives 4 + 3 = 7.
    return saturated(static_cast<__int128>(beatsThroughBar(parser, std::int64_t(position.bar) - 1)) + beat);
}

std::optional<std::int64_t> beatsRemaining(const MIDIParser& parser, std::int64_t startingBar, double at)
{
    const auto index = beatIndex(parser, startingBar, at);
    if (!index)
        return std::nullopt;
    // Includes the current beat: index 7 of 8 leaves 2. A beat beyond the total still leaves 1, so
    // the count does not reach 0 inside the count-in.
    return std::max<std::int64_t>(totalBeats(parser, startingBar) - *index, 0) + 1;
}

std::string overlayText(const MIDIParser& parser, std::int64_t startingBar, double at)
{
    const auto remaining = beatsRemaining(parser, startingBar, at);
    return remaining ? std::to_string(*remaining) + std::string(intoSuffix) : std::string();
}

} // namespace AuthoredCountIn
