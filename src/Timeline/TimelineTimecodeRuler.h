#pragma once

#include <vector>

// The ticks of a ruler labelled in SMPTE timecode: every tick on a whole timecode frame, the
// labelled ones on even steps (a divisor of a second, or a whole number of seconds from a fixed
// list) at least a label spacing apart. Pure; drop-frame labels map to the frames that carry them.
namespace TimelineTimecodeRuler {

struct Tick {
    double time = 0;    // seconds on the caller's timeline (timecode seconds minus the origin)
    bool major = false; // labelled
    bool operator==(const Tick&) const = default;
};

// Ticks within [lower, upper] (seconds of timeline), ascending. `origin` is the timecode in
// seconds at timeline time 0. Invalid input, or more than 20,000 steps, gives no ticks.
std::vector<Tick> ticks(double lower, double upper, double origin, double fps, bool dropFrame,
                        double pixelsPerSecond, double labelSpacing);

} // namespace TimelineTimecodeRuler
