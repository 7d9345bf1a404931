#pragma once

#include <optional>
#include <string>
#include <string_view>

// SMPTE timecode of a show: texts "HH:MM:SS:FF" (";" before the frames for drop-frame numbering)
// and seconds at a project frame rate. Pure functions, callable from any thread.
namespace ShowTimecode {

// The exact timing rate of a project rate (29.97 becomes 30000/1001); 24 for zero, negative or
// non-finite rates, so no caller ever divides by zero.
double rate(double fps);

// Frames counted per second in the frame field (24, 25, 30, 50, 60 ...), never below 1.
long long nominalRate(double fps);

// Labels run through hour 47: a show's timeline goes on past midnight into a second day, so a time
// after the day is named 24:00:00:00 and on, never the morning it left.
inline constexpr long long lastHour = 47;

// Drop-frame numbering exists only at 29.97 and 59.94.
bool supportsDropFrame(double fps);

// The seconds of a timecode text at a rate; nothing for anything a timecode field must refuse.
std::optional<double> seconds(std::string_view text, double fps);

// Frames counted from 00:00:00:00 to a timecode text (fractional frames kept): the frames `seconds`
// divides by the rate.
std::optional<double> frameCount(std::string_view text, double fps);

// The rate at which labels counted at `fps` are read on the clock of `clockFps`. 23.976, 29.97 and
// 59.94 are 24, 30 and 60 pulled down by 1000/1001: the same frames, the same labels, a slower clock.
// So a label counted on one of these clocks names, on the other, the frame with the same count:
// whole-rate labels read on a pulled-down clock run at the pulled-down rate and the other way
// round, also between 30 and 59.94 or 60 and 29.97, whose frames are every other one of the
// higher rate's. Everywhere else (25 and 50 have no pulled-down kin; 24 and 29.97 share no frames;
// two rates on one clock) a label keeps its moment.
double readingRate(double fps, double clockFps);

// The seconds, on the clock of `clockFps`, of a label written at `fps` (see `readingRate`).
std::optional<double> seconds(std::string_view text, double fps, double clockFps);

// A time measured at `fps` carried onto the clock of `clockFps`: the same frame count where the
// clocks differ by the pulldown, the same moment otherwise.
double onClockOf(double seconds, double fps, double clockFps);

// The label number of a frame counted from 00:00:00:00: frames as the labels count them, the numbers
// drop frame skips included, clamped to the last label of hour 47 (`lastLabelNumber`).
long long labelNumber(long long frame, double fps, bool dropFrame);
long long lastLabelNumber(double fps);

// The frame counted from 00:00:00:00 that a label number names; a number drop frame skips names the
// frame of the next label.
long long frameOfLabel(long long label, double fps, bool dropFrame);

// The text of the frame at a time; clamped to 0 ... 48 h and to the last label of hour 47.
std::string string(double seconds, double fps, bool dropFrame);

// The first time no label of the numbering names: 48 h, or 48:00:00:00 where drop frame reaches it first.
double labelsEnd(double fps, bool dropFrame);

// The text of the first frame boundary at or after a time, in the numbering of `matching`.
std::string placementAtOrAfter(double seconds, double fps, std::string_view matching);

// Whole seconds left, rounded up, as "M:SS".
std::string countdown(double seconds);

} // namespace ShowTimecode
