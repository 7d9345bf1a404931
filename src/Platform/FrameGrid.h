#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

// Where a time falls among a film's frames. The player's pick of a picture, the decoder's, the export's, the
// timecode readout and ruler all place a time in a frame by this one rule, so at a frame's boundary they name
// the same frame.
namespace FrameGrid {

// A time this little before a frame's start already lies in that frame: the rounding of a time made by another
// sum (an anchor plus host seconds, a timecode's seconds, a time stamp times its time base) never moves it
// into the frame before.
inline constexpr double tolerance = 1e-6;

// Seconds of `ticks` of `unit` seconds: the double nearest the exact quotient (one rounding), so a picture
// stamped on frame k reads the very value `start` gives frame k, whatever time base stamps it.
double seconds(std::int64_t ticks, AVRational unit);

// The exact rational of a rate held as a double (24000/1001 for 23.976023976...).
AVRational rational(double rate);

// Frame `index`'s start at `rate` frames a second.
inline double start(std::int64_t index, AVRational rate) { return seconds(index, av_inv_q(rate)); }

// Whether something starting at `begin` has begun by `time`: the test every pick makes.
inline bool begun(double begin, double time) { return begin <= time + tolerance; }

// A picture stamped within a millisecond (a tenth of a frame at most) of a frame's start starts there. Containers
// that count in milliseconds (Matroska, a QuickTime track's start delay) stamp 23.976, 24, 29.97 and 59.94 up to
// half a millisecond off the frames; taken as stamped, such a picture would show before the timeline reaches its
// frame, and a tick in that half millisecond would never show the picture before it.
double snapped(double time, AVRational rate);

// The frame `time` lies in: the last whose start has begun by then (negative before the first).
std::int64_t frameAt(double time, AVRational rate);
inline std::int64_t frameAt(double time, double rate) { return frameAt(time, rational(rate)); }

} // namespace FrameGrid
