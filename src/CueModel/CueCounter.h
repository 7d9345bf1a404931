#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CountInPlan;
class MIDIParser;

// What the overlay counter of a cue says at a time of the cue's timeline (seconds from the cue
// start, negative in the count-in): the bar and beat, the meter, the count-in countdown and whether
// the music has ended. Pure; the transport readouts, the live overlay and every export frame read
// the counter through these functions.
namespace CueCounter {

// The time held to the file (0 ... its length) and the displayed bar and fractional beat there.
// The bar may be 0 or less over count-in bars written into the file.
struct Place {
    double time = 0;
    std::int64_t bar = 1;
    double beat = 1;
};

// Displayed bar = bar of the file + startingBar - 1 (saturating).
std::int64_t displayBar(std::int64_t fileBar, std::int64_t startingBar);
// The whole beat of a fractional 1-based beat.
std::int64_t wholeBeat(double beat);

Place place(const MIDIParser& parser, double time, std::int64_t startingBar);
// The bar shown by the counter (at least 1) and its beat (1 over count-in bars in the file).
std::int64_t barNumber(const MIDIParser& parser, double time, std::int64_t startingBar);
std::int64_t beatNumber(const MIDIParser& parser, double time, std::int64_t startingBar);
// The numerator of the meter in force (1 for a numerator below 2, 4 for an unreadable meter).
std::int64_t beatsPerBar(const MIDIParser& parser, double time);
// The meter text ("4/4"), empty over the bars of a count-in written into the file.
std::string meterText(const MIDIParser& parser, double time, std::int64_t startingBar);
// The countdown ("3 Into") of the generated count-in (held at its full count before counting
// starts) or of the count-in written into the file; empty elsewhere. The label is not applied.
std::string countInText(const MIDIParser& parser, const CountInPlan& plan, double time, std::int64_t startingBar);
bool isPastEnd(const MIDIParser& parser, double time);

// The counter line of the overlay at a time.
struct Reading {
    bool pastEnd = false; // from the music's end on only the end label is shown
    std::string lead;     // the count-in text (labelled) or else the meter; may be empty
    std::int64_t bar = 1;
    std::int64_t beat = 1;
    std::int64_t beatsPerBar = 4;

    // "12 | 3"; the beat two digits wide ("12 | 03") in bars of ten or more beats.
    std::string barBeatText() const;
    bool operator==(const Reading&) const = default;
};

struct Options {
    std::int64_t startingBar = 1;
    bool countInOverlay = true; // show the count-in countdown as the lead
    bool meterOverlay = true;   // show the meter as the lead when no countdown is shown
    std::string countInLabel = "Into";
};

Reading read(const MIDIParser& parser, const CountInPlan& plan, const Options& options, double time);

} // namespace CueCounter
