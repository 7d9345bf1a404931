/*
 * Converts between timecode texts, frame counts and seconds, with drop-frame numbering where the
 * rate has it. Reading splits a text into four parts, turns them into a frame count and divides by
 * the true rate; writing finds the frame at a time, renumbers it as a label and prints its digits.
 * Two rates run through everything: the exact one relates frames to seconds, the whole one relates
 * frames to labels, and mixing them up shifts times by 1 part in 1000 at 23.976, 29.97 and 59.94.
 * The functions keep no state between calls.
 */
#include "Show/ShowTimecode.h"

#include "Platform/FrameGrid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Upper limit of a time before it becomes text: a larger finite value gives the text of this
// moment.
constexpr double maximumSeconds = 172800; // 48 hours

// Unicode white space and line breaks as UTF-8, beyond the ASCII ones.
constexpr std::array<std::string_view, 20> unicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\u180E"};

// Strips white space from both ends, repeating until a pass removes nothing, so mixed ASCII and
// multi-byte spaces go in whatever order they appear.
std::string_view trimmed(std::string_view text)
{
    auto isAscii = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        if (isAscii(text.front())) {
            text.remove_prefix(1);
            changed = true;
        } else if (isAscii(text.back())) {
            text.remove_suffix(1);
            changed = true;
        } else if (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80) {
            // The table is searched only when an end byte is 0x80 or above, because an ASCII byte
            // is never part of a multi-byte UTF-8 character.
            for (auto space : unicodeSpaces) {
                if (text.starts_with(space)) {
                    text.remove_prefix(space.size());
                    changed = true;
                } else if (text.ends_with(space)) {
                    text.remove_suffix(space.size());
                    changed = true;
                }
            }
        }
    }
    return text;
}

// A decimal integer: an optional sign, then digits only; overflow reads as nothing.
std::optional<long long> readInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Parsing as unsigned rejects a second sign, as in "+-5". The limit below also keeps the
    // negation from overflowing.
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()
        || value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

// A floating-point number in the C locale (whatever locale the application set).
std::optional<double> readNumber(std::string_view text)
{
    // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Expects a value of 0 or more. Values from 100 up are written in full instead of being cut to two
// digits.
void appendTwoDigits(std::string& out, long long value)
{
    if (value >= 100) {
        std::array<char, 24> digits{};
        auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        (void)error;
        out.append(digits.data(), end);
        return;
    }
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// Labels skipped at the start of a dropping minute: 2 for 30 frames per second, 4 for 60.
long long dropCount(long long nominal) { return nominal / 15; }

// Whose seconds a rate's frames are counted in: the whole rates of the pulldown families, their
// pulled-down rates (1000/1001 slower), or a rate with no pulldown kin (25, 50, anything else).
enum class Clock { whole, pulledDown, own };

// Comparing doubles with == works here because rate() has already replaced a rounded input such as
// 23.976 with the same quotient, 24000.0 / 1001.0.
Clock clockOf(double fps)
{
    const double effective = ShowTimecode::rate(fps);
    if (effective == 24 || effective == 30 || effective == 60)
        return Clock::whole;
    if (effective == 24000.0 / 1001.0 || effective == 30000.0 / 1001.0 || effective == 60000.0 / 1001.0)
        return Clock::pulledDown;
    return Clock::own;
}

} // namespace

namespace ShowTimecode {

// Replaces the usual rounded spellings with the exact pulldown rate; without this, 29.97 would
// drift from 30000/1001 over a long film. Zero, negative, infinite and NaN rates become 24, so
// callers can divide by the result.
double rate(double fps)
{
    if (fps >= 23.975 && fps <= 23.977)
        return 24000.0 / 1001.0;
    if (fps >= 29.969 && fps <= 29.971)
        return 30000.0 / 1001.0;
    if (fps >= 59.939 && fps <= 59.941)
        return 60000.0 / 1001.0;
    if (fps > 0 && std::isfinite(fps))
        return fps;
    return 24;
}

// Labels per second, a whole number of at least 1: 23.976 gives 24 and 29.97 gives 30. Use it for
// label arithmetic, and rate() for time.
long long nominalRate(double fps)
{
    // Rates below 0.5 would round to 0 frames per second; absurdly high ones would overflow.
    return std::clamp<long long>(std::llround(std::min(rate(fps), 1e9)), 1, 1000000000);
}

bool supportsDropFrame(double fps)
{
    const double effective = rate(fps);
    return std::abs(effective - 30000.0 / 1001.0) < 0.0001 || std::abs(effective - 60000.0 / 1001.0) < 0.0001;
}

// Frames from label 00:00:00:00 to the text, or nothing for an unreadable text. The frames part
// may be fractional, and so may the result. A semicolon switches to drop-frame counting:
// "00:10:00;00" at 29.97 is 600 * 30 = 18000 labels minus 2 * (10 - 1) = 18 skipped ones, so frame
// 17982.
std::optional<double> frameCount(std::string_view text, double fps)
{
    text = trimmed(text);
    const auto semicolon = text.find(';');
    const bool dropFrame = semicolon != std::string_view::npos;
    if (dropFrame) {
        if (!supportsDropFrame(fps) || text.find(';', semicolon + 1) != std::string_view::npos)
            return std::nullopt;
        // Two colons must precede the semicolon, so it can stand only before the frames:
        // "01:00;00:00" is refused.
        if (std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(semicolon), ':') != 2)
            return std::nullopt;
    }

    std::array<std::string_view, 4> pieces;
    std::size_t count = 0;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is closed too. Empty pieces
    // are not counted, and a fifth non-empty one refuses the text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':' || text[i] == ';') {
            if (i > start) {
                if (count == pieces.size())
                    return std::nullopt;
                pieces[count++] = text.substr(start, i - start);
            }
            start = i + 1;
        }
    }
    if (count != pieces.size())
        return std::nullopt;

    const auto hours = readInteger(pieces[0]);
    const auto minutes = readInteger(pieces[1]);
    const auto secs = readInteger(pieces[2]);
    const auto frames = readNumber(pieces[3]);
    if (!hours || !minutes || !secs || !frames)
        return std::nullopt;

    const long long nominal = nominalRate(fps);
    if (*hours < 0 || *hours > lastHour || *minutes < 0 || *minutes > 59 || *secs < 0 || *secs > 59)
        return std::nullopt;
    // readNumber also accepts "inf" and "nan", which the finite check turns away.
    if (!std::isfinite(*frames) || *frames < 0 || *frames >= static_cast<double>(nominal))
        return std::nullopt;

    const long long drop = dropFrame ? dropCount(nominal) : 0;
    if (dropFrame && *minutes % 10 != 0 && *secs == 0 && *frames < static_cast<double>(drop))
        return std::nullopt; // a label drop-frame numbering skips

    const long long totalMinutes = *hours * 60 + *minutes;
    // Every minute drops labels except those divisible by ten, hence the tenth part taken off
    // again.
    const long long dropped = drop * (totalMinutes - totalMinutes / 10);
    const long long wholeSeconds = *hours * 3600 + *minutes * 60 + *secs;
    return static_cast<double>(wholeSeconds) * static_cast<double>(nominal) + *frames - static_cast<double>(dropped);
}

// Divides by the exact rate, not the label rate: "01:00:00:00" at 29.97 is 108000 frames and
// therefore 3603.6 seconds, not 3600.
std::optional<double> seconds(std::string_view text, double fps)
{
    const auto frames = frameCount(text, fps);
    return frames ? std::optional<double>(*frames / rate(fps)) : std::nullopt;
}

// The rate to divide a frame count at fps by, so that the seconds fit a film running at clockFps.
// 30 read against 59.94 gives 30000/1001, and 29.97 against 60 gives 30; rates of the same clock,
// or without pulldown kin, stay as they are.
double readingRate(double fps, double clockFps)
{
    const Clock from = clockOf(fps), to = clockOf(clockFps);
    const double own = rate(fps);
    // Only where every frame of the lower rate is a frame of the higher (30 and 59.94, 60 and 29.97)
    // does the pulldown pair decide alone; 24 and 29.97 share no frames and keep the moment.
    const long long a = nominalRate(fps), b = nominalRate(clockFps);
    // 60 % 30 is 0, so that pair goes on to the clock test; 30 % 24 is 6, so that pair keeps its
    // own rate.
    if (std::max(a, b) % std::min(a, b) != 0)
        return own;
    if (from == Clock::whole && to == Clock::pulledDown)
        return own * 1000 / 1001; // exactly the double of 24000/1001, 30000/1001, 60000/1001
    if (from == Clock::pulledDown && to == Clock::whole)
        return static_cast<double>(nominalRate(fps));
    return own;
}

std::optional<double> seconds(std::string_view text, double fps, double clockFps)
{
    const auto frames = frameCount(text, fps);
    return frames ? std::optional<double>(*frames / readingRate(fps, clockFps)) : std::nullopt;
}

// Takes seconds counted at fps back to frames and divides by the reading rate: 3600 s at 30
// against 29.97 is 108000 frames, or 3603.6 s. With equal rates the value is returned untouched,
// free of rounding.
double onClockOf(double seconds, double fps, double clockFps)
{
    const double reading = readingRate(fps, clockFps);
    const double own = rate(fps);
    return reading == own ? seconds : seconds * own / reading;
}

long long labelNumber(long long frame, double fps, bool dropFrame)
{
    const long long nominal = nominalRate(fps);
    // A frame past the last label renumbers past it too, so clamping first keeps the sums small.
    long long label = std::clamp(frame, 0LL, lastLabelNumber(fps));
    if (dropFrame && supportsDropFrame(fps)) {
        const long long drop = dropCount(nominal);
        const long long perMinute = nominal * 60 - drop;
        // Ten minutes hold 18000 - 18 = 17982 frames at 29.97, as nine of them drop 2 labels.
        const long long perTen = nominal * 600 - 9 * drop;
        const long long tens = label / perTen;
        const long long rest = label % perTen;
        label += 9 * drop * tens;
        // The first minute of each ten drops nothing and is longer by `drop` frames, so these are
        // subtracted before dividing by the shorter minute.
        if (rest >= drop)
            label += drop * ((rest - drop) / perMinute);
    }
    return std::min(label, lastLabelNumber(fps));
}

long long lastLabelNumber(double fps) { return nominalRate(fps) * 3600 * (lastHour + 1) - 1; }

// The reverse of labelNumber. A label that drop-frame numbering skips moves to the first one that
// exists in its minute: at 29.97, label 1800 becomes 1802 and gives frame 1800.
long long frameOfLabel(long long label, double fps, bool dropFrame)
{
    if (!dropFrame || !supportsDropFrame(fps))
        return label;
    const long long nominal = nominalRate(fps);
    const long long drop = dropCount(nominal);
    const long long framesPerMinute = nominal * 60;
    const long long minute = label / framesPerMinute;
    if (minute % 10 != 0 && label % framesPerMinute < drop)
        label += drop - label % framesPerMinute;
    return label - drop * (minute - minute / 10);
}

// Times before zero give the zero label.
std::string string(double seconds, double fps, bool dropFrame)
{
    if (!std::isfinite(seconds))
        return "00:00:00:00";
    const double effective = rate(fps);
    const long long nominal = nominalRate(fps);
    // The frame the player shows at that time, by the same rule.
    long long frames = std::max<long long>(FrameGrid::frameAt(std::min(seconds, maximumSeconds), effective), 0);

    // Decides the separator: a rate without drop frame gets ":" even when drop frame was asked
    // for, as frameCount refuses ";" there.
    const bool renumber = dropFrame && supportsDropFrame(fps);
    frames = labelNumber(frames, fps, dropFrame);

    const long long totalSeconds = frames / nominal;
    std::string text;
    text.reserve(11);
    appendTwoDigits(text, totalSeconds / 3600);
    text.push_back(':');
    appendTwoDigits(text, totalSeconds / 60 % 60);
    text.push_back(':');
    appendTwoDigits(text, totalSeconds % 60);
    text.push_back(renumber ? ';' : ':');
    appendTwoDigits(text, frames % nominal);
    return text;
}

// The time at which the labels run out: the number of existing labels over the exact rate, at most
// maximumSeconds. Drop-frame numbering has fewer labels, so it can end sooner.
double labelsEnd(double fps, bool dropFrame)
{
    const long long nominal = nominalRate(fps);
    const long long minutes = (lastHour + 1) * 60;
    const long long dropped = dropFrame && supportsDropFrame(fps) ? dropCount(nominal) * (minutes - minutes / 10) : 0;
    const double end = (static_cast<double>(nominal) * 3600 * (lastHour + 1) - static_cast<double>(dropped)) / rate(fps);
    return std::min(end, maximumSeconds);
}

// The first frame boundary not before the moment, written with the separator style of `matching`.
// At 25 fps, 1.01 s is frame 25.25 and moves up to frame 26, "00:00:01:01".
std::string placementAtOrAfter(double seconds, double fps, std::string_view matching)
{
    const bool dropFrame = matching.find(';') != std::string_view::npos;
    if (!std::isfinite(seconds))
        return string(seconds, fps, dropFrame);
    const double effective = rate(fps);
    const double f = std::clamp(seconds, 0.0, maximumSeconds) * effective;
    double n = std::round(f);
    // A time computed from a frame may land a hair above the whole number, and a bare ceil would
    // then skip a frame. The tolerance grows with f because near 48 hours at 60 fps one step
    // between doubles is about 1.9e-9, already more than the fixed 1e-9.
    const double ulp = std::nextafter(f, std::numeric_limits<double>::infinity()) - f;
    if (std::abs(f - n) > std::max(1e-9, 4 * ulp))
        n = std::ceil(f);
    return string(n / effective, fps, dropFrame);
}

// Rounds up, so "0:00" appears only once no time is left: 61.2 s shows "1:02". Minutes are not
// carried into hours, so 3600 s shows "60:00"; negative and non-finite times show "0:00".
std::string countdown(double seconds)
{
    const long long s = std::isfinite(seconds)
        ? static_cast<long long>(std::ceil(std::max(0.0, std::min(seconds, maximumSeconds))))
        : 0;
    std::string text = std::to_string(s / 60);
    text.push_back(':');
    appendTwoDigits(text, s % 60);
    return text;
}

} // namespace ShowTimecode
