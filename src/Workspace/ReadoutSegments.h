#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The arithmetic behind the transport readouts' segments: reading the timecode and bar.beat texts,
// stepping a segment with carries, and reading a typed number. No Qt; main thread or tests.
namespace ReadoutSegments {

// Hours, minutes, seconds, frames, subframes (hundredths of a frame).
struct Timecode {
    int hours = 0, minutes = 0, seconds = 0, frames = 0, subFrames = 0;
    int& at(int segment);
    int at(int segment) const;
    bool operator==(const Timecode&) const = default;
};
enum SMPTESegment { hours = 0, minutes = 1, seconds = 2, frames = 3, subFrame = 4 };

// "01:02:03;04.50" or "01:02:03:04": split at ":" and ";"; a missing or unreadable hours, minutes
// or seconds piece gives `missingHours` for the hours and 0 for the others; subframes 0...99.
Timecode readTimecode(std::string_view text, int missingHours = 0);

// The whole frames of a nominal rate, halves away from zero, at least 1 (29.97 gives 30).
int framesPerSecond(double nominalRate);

// The largest value a segment takes: the last hour of the timecode labels (47), 59, 59,
// framesPerSecond - 1, 99.
int segmentTop(int segment, int framesPerSecond);

// Whether drop-frame numbering skips the label: the first frames (2 at 30 frames per second, 4 at 60) of
// second 0 of every minute but each tenth.
bool isDroppedLabel(const Timecode& value, int framesPerSecond);
// What a typed field says of such a label: that drop-frame counting skips it, and where counting goes on.
std::string droppedLabelHelp(const Timecode& value, int framesPerSecond);
// The same for a whole typed timecode ("01:01:00;00", four pieces of digits, ";" before the frames)
// that names a skipped label; nothing for any other text.
std::optional<std::string> droppedLabelHelp(std::string_view text, int framesPerSecond);

// `steps` steps of one segment (at most 10,000 either way), carrying into the larger segments;
// hours wrap from the last hour to 0 and back. In drop-frame numbering a step that lands on a skipped label goes
// on, frame by frame the same way, to the next frame that exists.
Timecode step(Timecode value, int segment, long long steps, int framesPerSecond, bool dropFrame = false);

// A typed whole number: spaces and tabs trimmed, an optional leading "+" or "-"; none for an
// empty text, anything else than digits, or a number outside the int range.
std::optional<long long> readTypedNumber(std::string_view text);

// Bar and beat as displayed.
struct BarBeat {
    long long bar = 1, beat = 1;
    bool operator==(const BarBeat&) const = default;
};
enum BarBeatSegment { bar = 0, beat = 1 };

// "5.1" or "-1.3": split at "."; a missing or unreadable piece gives 1.
BarBeat readBarBeat(std::string_view text);

// The bar range of the cue and the beats in each displayed bar (at least 1).
struct BarRange {
    long long minBar = 1;
    long long lastBar = 1;
    std::function<long long(long long bar)> beatsInBar;
};

// `steps` steps of the bar or the beat (at most 10,000 either way), within the bar range; a beat
// step crosses into the neighbouring bar; the beat never exceeds the beats of its bar.
BarBeat step(BarBeat value, int segment, long long steps, const BarRange& range);

} // namespace ReadoutSegments
