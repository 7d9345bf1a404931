#pragma once

#include "CueModel/MIDIParser.h"

#include <cstdint>

// Bar, beat, quarter-note and seconds arithmetic of the click schedule over a cue's tempo and meter maps.
namespace ClickTiming {

// The last meter of the map that starts at or before a bar, if any.
const TimeSignatureEvent* meterStartingBy(const MIDIParser& parser, std::int64_t bar);
// The meter in force at a bar, else 4/4 from bar 1.
TimeSignatureEvent meterAtBar(const MIDIParser& parser, std::int64_t bar);

// Quarter position of a bar and beat; the bar is at least 1 and the beat is kept within the meter.
double quarterPosition(const MIDIParser& parser, std::int64_t bar, std::int64_t beat);

// Seconds of a quarter position by the tempo in force there; 0 with no tempo map.
double seconds(const MIDIParser& parser, double quarterPosition);

// Quarter position of a time by the tempo in force then; 0 with no tempo map.
double quarterPositionAt(const MIDIParser& parser, double seconds);

// Quarter notes in one notated beat of a meter (a denominator of 0 or less reads as 4).
inline double beatLength(int denominator) { return 4.0 / (denominator > 0 ? denominator : 4); }

} // namespace ClickTiming
