/*
 * Turns the texts of the transport readouts into numbers and moves those numbers by whole steps.
 * Displayed texts are split into pieces and read leniently, with a fallback for each bad piece,
 * while a typed number is refused as a whole. Timecode steps carry from small segments to large
 * ones and can pass over the labels that drop-frame counting skips; bar and beat steps stay inside
 * a range and ask for the length of each bar. The functions keep no state between calls.
 */
#include "Workspace/ReadoutSegments.h"

#include "Show/ShowTimecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ReadoutSegments {
namespace {

// Stepping runs one loop pass per step, so this bound limits the work a huge count can cause.
constexpr long long maximumSteps = 10'000;

// Empty pieces are dropped, so "1::2" gives two pieces and the later one moves up a place. The
// views point into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

// A whole decimal number with an optional sign and nothing around it.
std::optional<long long> readWhole(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    // One sign at most: "+-7" and "++7" are not numbers.
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-'))
        return std::nullopt;
    long long value = 0;
    // from_chars takes a leading minus but no plus, which is why the plus is removed above. Text
    // left over, as in "12a", or a value too large for long long counts as unreadable.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int toInt(std::optional<long long> value, int fallback)
{
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*value);
}

} // namespace

int& Timecode::at(int segment)
{
    switch (segment) {
    case SMPTESegment::hours: return hours;
    case SMPTESegment::minutes: return minutes;
    case SMPTESegment::seconds: return seconds;
    case SMPTESegment::frames: return frames;
    default: return subFrames;
    }
}

int Timecode::at(int segment) const
{
    return const_cast<Timecode&>(*this).at(segment);
}

Timecode readTimecode(std::string_view text, int missingHours)
{
    const auto pieces = split(text, ":;");
    auto piece = [&pieces](std::size_t index) {
        return index < pieces.size() ? readWhole(pieces[index]) : std::nullopt;
    };
    Timecode value;
    value.hours = toInt(piece(0), missingHours);
    value.minutes = toInt(piece(1), 0);
    value.seconds = toInt(piece(2), 0);
    // A text of three pieces takes "0" for its frames. The part after the dot is read as a whole
    // number, not as a fraction: "04.50" gives 50 subframes and "04.5" gives 5.
    const std::string_view last = pieces.size() > 3 ? pieces[3] : std::string_view("0");
    const std::size_t dot = last.find('.');
    value.frames = toInt(readWhole(last.substr(0, dot)), 0);
    if (dot != std::string_view::npos)
        value.subFrames = std::clamp(toInt(readWhole(last.substr(dot + 1)), 0), 0, 99);
    return value;
}

int framesPerSecond(double nominalRate)
{
    if (!std::isfinite(nominalRate))
        return 1;
    // The cap of one million comes before the cast, since a larger double might not fit an int. A
    // rate of 23.976 gives 24; zero and negative rates give 1.
    return static_cast<int>(std::max(1.0, std::round(std::min(nominalRate, 1e6))));
}

int segmentTop(int segment, int framesPerSecond)
{
    switch (segment) {
    case SMPTESegment::hours: return static_cast<int>(ShowTimecode::lastHour);
    case SMPTESegment::minutes:
    case SMPTESegment::seconds: return 59;
    case SMPTESegment::frames: return std::max(framesPerSecond, 1) - 1;
    default: return 99;
    }
}

bool isDroppedLabel(const Timecode& value, int framesPerSecond)
{
    // The integer division gives 2 at 30 and 4 at 60, but also 1 at 25, so callers must know that
    // drop-frame counting applies before they ask.
    return value.seconds == 0 && value.minutes % 10 != 0 && value.frames >= 0 && value.frames < framesPerSecond / 15;
}

std::string droppedLabelHelp(const Timecode& value, int framesPerSecond)
{
    const auto two = [](int number) { return std::string(number < 10 ? "0" : "") + std::to_string(number); };
    return "The label " + two(value.hours) + ":" + two(value.minutes) + ":" + two(value.seconds) + ";" + two(value.frames)
           + " is skipped in drop-frame counting: every minute but each tenth starts at frame "
           + two(framesPerSecond / 15) + ". Enter another value.";
}

std::optional<std::string> droppedLabelHelp(std::string_view text, int framesPerSecond)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const std::size_t semicolon = text.rfind(';');
    if (semicolon == std::string_view::npos)
        return std::nullopt;
    int pieces = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':' || c == ';') {
            // Empty pieces are refused here because split would drop them silently and shift the
            // rest. A colon after the last semicolon is refused too, so the last piece is one that
            // follows ";".
            if (i == 0 || i + 1 == text.size() || text[i - 1] == ':' || text[i - 1] == ';' || (c == ':' && i > semicolon))
                return std::nullopt;
            ++pieces;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const Timecode value = readTimecode(text);
    if (pieces != 4 || !isDroppedLabel(value, framesPerSecond))
        return std::nullopt;
    return droppedLabelHelp(value, framesPerSecond);
}

namespace {

// One step of a segment, carrying into the larger ones.
void stepOnce(Timecode& value, int segment, bool up, int framesPerSecond)
{
    // Going up from 00:00:59:29 at 30 frames, frames and seconds wrap to 0 and minutes become 1;
    // going down from 00:01:00:00 the same path leads back.
    for (int current = segment; current >= 0; --current) {
        int& digit = value.at(current);
        const int top = segmentTop(current, framesPerSecond);
        if (up) {
            if (digit + 1 <= top) {
                ++digit;
                return;
            }
            digit = 0; // carries into the next larger segment; hours wrap without carry
        } else {
            if (digit - 1 >= 0) {
                --digit;
                return;
            }
            digit = top;
        }
    }
}

} // namespace

Timecode step(Timecode value, int segment, long long steps, int framesPerSecond, bool dropFrame)
{
    const long long count = std::min(std::llabs(steps), maximumSteps);
    // With dropFrame at 30 frames, one frame up from 00:00:59;29 lands on 00:01:00;00, passes ;01
    // and stops at ;02. One frame down from there passes ;01 and ;00 and returns to 00:00:59;29.
    for (long long i = 0; i < count; ++i) {
        stepOnce(value, segment, steps > 0, framesPerSecond);
        // At most the dropped frames of one minute are passed.
        for (int passed = 0; dropFrame && passed < 4 && isDroppedLabel(value, framesPerSecond); ++passed)
            stepOnce(value, SMPTESegment::frames, steps > 0, framesPerSecond);
    }
    return value;
}

std::optional<long long> readTypedNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const auto value = readWhole(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return value;
}

BarBeat readBarBeat(std::string_view text)
{
    const auto pieces = split(text, ".");
    auto piece = [&pieces](std::size_t index) {
        const auto value = index < pieces.size() ? readWhole(pieces[index]) : std::nullopt;
        return value.value_or(1);
    };
    return {piece(0), piece(1)};
}

BarBeat step(BarBeat value, int segment, long long steps, const BarRange& range)
{
    // Without a beatsInBar function a bar has 4 beats. A result below 1 counts as 1, which keeps
    // the bounds of the beat's clamp in order.
    auto beatsIn = [&range](long long bar) { return std::max<long long>(range.beatsInBar ? range.beatsInBar(bar) : 4, 1); };
    // std::clamp needs a lower bound no greater than the upper one, so a lastBar below minBar
    // counts as minBar.
    long long bar = std::clamp(value.bar, range.minBar, std::max(range.minBar, range.lastBar));
    long long beat = std::clamp(value.beat, 1LL, beatsIn(bar));
    const long long count = std::min(std::llabs(steps), maximumSteps);
    for (long long i = 0; i < count; ++i) {
        // In 4-beat bars 5.4 goes up to 6.1 and 6.1 goes down to 5.4. At either end of the range
        // the beat stays where it is.
        if (segment == BarBeatSegment::beat) {
            if (steps > 0) {
                if (beat < beatsIn(bar)) {
                    ++beat;
                } else if (bar < range.lastBar) {
                    ++bar;
                    beat = 1;
                }
            } else if (beat >= 2) {
                --beat;
            } else if (bar > range.minBar) {
                --bar;
                beat = beatsIn(bar);
            }
        } else {
            bar = std::clamp(bar + (steps > 0 ? 1 : -1), range.minBar, std::max(range.minBar, range.lastBar));
        }
        // A step into a shorter bar pulls the beat down, and later bar steps don't restore it:
        // from 5.4 through a 3-beat bar 6, the result in bar 7 is 7.3.
        beat = std::min(beat, beatsIn(bar));
    }
    return {bar, beat};
}

} // namespace ReadoutSegments
