// Bar and beat readouts of the playhead, meter and count-in texts, typed bar positions and snapping.

#include "State/AppState.h"

#include "Click/ClickMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::string_view figureSpace = "\u2007";
constexpr std::string_view divider = "  |  ";
constexpr std::string_view intoSuffix = " Into";

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Displayed bar = bar of the file + startingBar − 1.
std::int64_t displayBar(std::int64_t fileBar, std::int64_t startingBar)
{
    return saturatingAdd(fileBar, saturatingAdd(startingBar, -1));
}

// The whole beat of a fractional 1-based beat.
std::int64_t wholeBeat(double beat)
{
    if (!std::isfinite(beat))
        return 1;
    return static_cast<std::int64_t>(std::clamp(std::trunc(beat), -9e15, 9e15));
}

// A number right-aligned with figure spaces to `width` characters.
std::string padded(std::int64_t value, std::size_t width)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = digits.size(); i < width; ++i)
        text += figureSpace;
    return text + digits;
}

// A whole decimal number with an optional sign, as a meter's numerator is read; nothing otherwise.
std::optional<std::int64_t> readInteger(std::string_view text)
{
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

// The playhead held to the file (0 ... its length) and the displayed bar and beat there.
struct PlayheadPlace {
    double time = 0;
    std::int64_t bar = 1;
    double beat = 1;
};

PlayheadPlace placeOf(const MIDIParser& parser, double playhead, std::int64_t startingBar)
{
    PlayheadPlace place;
    place.time = std::min(std::isfinite(playhead) ? std::max(playhead, 0.0) : 0.0, parser.trueDurationInSeconds());
    const BarBeatPosition position = parser.position(place.time);
    place.bar = displayBar(position.bar, startingBar);
    place.beat = position.beat;
    return place;
}

// Of two candidates the nearer to x, the first on a tie.
double nearer(double first, double second, double x) { return std::abs(first - x) <= std::abs(second - x) ? first : second; }

// The nearest of ascending times to x: the one before or the one at its place, the earlier on a tie.
double nearestIn(const std::vector<double>& times, double x)
{
    const auto i = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), x) - times.begin());
    if (i == times.size())
        return times.back();
    return i == 0 ? times.front() : nearer(times[i - 1], times[i], x);
}

} // namespace

std::int64_t AppState::currentBarNumber() const
{
    if (!midiParser())
        return 1;
    return std::max<std::int64_t>(placeOf(*midiParser(), playheadPosition(), startingBar()).bar, 1);
}

std::int64_t AppState::currentBeatNumber() const
{
    if (!midiParser())
        return 1;
    const PlayheadPlace place = placeOf(*midiParser(), playheadPosition(), startingBar());
    return place.bar <= 0 ? 1 : wholeBeat(place.beat);
}

std::int64_t AppState::currentBeatsPerBar() const
{
    if (!midiParser())
        return 4;
    const std::string signature = midiParser()->currentMetrics(playheadPosition()).signature;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= signature.size(); ++i) {
        if (i == signature.size() || signature[i] == '/') {
            if (i > start)
                pieces.emplace_back(signature.data() + start, i - start);
            start = i + 1;
        }
    }
    if (pieces.size() != 2)
        return 4;
    const auto numerator = readInteger(pieces[0]);
    if (!numerator)
        return 4;
    return *numerator >= 2 ? *numerator : 1;
}

std::string AppState::playheadBarBeatFormatted() const
{
    if (!midiParser())
        return "1.1";
    const PlayheadPlace place = placeOf(*midiParser(), playheadPosition(), startingBar());
    return std::to_string(place.bar) + "." + std::to_string(wholeBeat(place.beat));
}

std::string AppState::currentBarBeatText() const
{
    if (!midiParser())
        return "1  |  1";
    const PlayheadPlace place = placeOf(*midiParser(), playheadPosition(), startingBar());
    std::string text;
    if (enableMeterOverlay())
        text = midiParser()->currentMetrics(place.time).signature + std::string(divider);
    return text + padded(place.bar, 3) + std::string(divider) + padded(wholeBeat(place.beat), 2);
}

std::string AppState::currentMeterSignature() const
{
    if (!midiParser())
        return "4/4";
    const PlayheadPlace place = placeOf(*midiParser(), playheadPosition(), startingBar());
    return midiParser()->currentMetrics(place.time).signature;
}

std::string AppState::currentMeterOverlayText() const
{
    if (!midiParser())
        return "4/4";
    const PlayheadPlace place = placeOf(*midiParser(), playheadPosition(), startingBar());
    // No meter over the bars of a count-in written into the file.
    if (startingBar() <= 0 && place.bar <= 0)
        return {};
    return midiParser()->currentMetrics(place.time).signature;
}

std::string AppState::currentCountInOverlayText()
{
    if (!midiParser())
        return {};
    const CountInPlan& plan = countInPlan();
    const double playhead = playheadPosition();
    std::string text;
    if (plan.isActive() && playhead < 0) {
        text = plan.overlayTextHoldingThroughLeadIn(playhead);
    } else {
        const double t = placeOf(*midiParser(), playhead, startingBar()).time;
        if (auto authored = plan.authoredOverlayText(t))
            text = *authored;
        else if (auto remaining = AuthoredCountIn::beatsRemaining(*midiParser(), startingBar(), t); remaining && *remaining >= 1)
            text = std::to_string(*remaining) + std::string(intoSuffix);
    }
    return CountInPlan::relabel(text, countInLabel());
}

bool AppState::isPastMidiEnd() const
{
    return midiParser() && playheadPosition() >= midiParser()->trueDurationInSeconds();
}

std::int64_t AppState::minDisplayBar() const
{
    if (!midiParser())
        return 1;
    return displayBar(midiParser()->position(0).bar, startingBar());
}

std::int64_t AppState::maxDisplayBar() const
{
    if (!midiParser())
        return 1;
    return displayBar(midiParser()->position(midiParser()->trueDurationInSeconds()).bar, startingBar());
}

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
        for (const auto& candidate : meters)
            if (candidate.barNumberAtStart <= fileBar)
                meter = candidate;
    }
    const double beatLength = 4.0 / meter.denominator;
    const double position = meter.beatTime
        + static_cast<double>(fileBar - meter.barNumberAtStart) * meter.numerator * beatLength
        + std::max(static_cast<double>(displayBeat) - 1, 0.0) * beatLength;
    const double seconds = parser->tempoEvents().empty() ? 0 : parser->seconds(position);
    return seconds > 0 ? std::min(seconds, end) : 0;
}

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
        if (candidates.empty())
            candidates.push_back(plan.startTime());
    } else {
        candidates = plan.beatTimes();
    }
    if (candidates.empty())
        return std::nullopt;
    double best = candidates.front();
    for (double candidate : candidates)
        if (std::abs(candidate - to) < std::abs(best - to))
            best = candidate;
    return best;
}

double AppState::snapToNearestBeat(double time)
{
    const auto stamp = nearestCountInStamp(time, false);
    if (!midiParser() || midiParser()->beatTimestamps().empty())
        return stamp.value_or(time);
    const double beat = nearestIn(midiParser()->beatTimestamps(), time);
    return stamp && std::abs(*stamp - time) < std::abs(beat - time) ? *stamp : beat;
}

double AppState::snapToNearestBar(double time)
{
    if (!midiParser() || midiParser()->downbeatTimestamps().empty())
        return snapToNearestBeat(time);
    const double downbeat = nearestIn(midiParser()->downbeatTimestamps(), time);
    const auto stamp = nearestCountInStamp(time, true);
    return stamp && std::abs(*stamp - time) < std::abs(downbeat - time) ? *stamp : downbeat;
}

double AppState::snapForBarsAndBeatsMode(double time)
{
    return snapToBarsInBarsAndBeats() ? snapToNearestBar(time) : snapToNearestBeat(time);
}
