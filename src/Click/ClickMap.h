#pragma once

#include "Click/ClickBeat.h"
#include "Click/ClickEvents.h"
#include "Click/ClickPulse.h"

#include <cstddef>
#include <vector>

class MIDIParser;
class CountInPlan;

// The pulse grid of one cue, from its tempo and meter maps, default pulse and pulse changes.
namespace ClickPulseMap {

// No grid grows past this many clicks, whatever length a damaged file claims.
inline constexpr std::size_t maximumClicks = 4'000'000;

// The pulse in force at the very start of the cue: a pulse change at bar 1, beat 1, else the default.
ClickPulse opening(ClickPulse pulse, const std::vector<ClickEvent>& events);

// Clicks from 0 up to `duration` seconds, without gates and without end times.
std::vector<ClickBeat> cue(const MIDIParser& parser, ClickPulse pulse, const std::vector<ClickEvent>& events,
                           double duration);

} // namespace ClickPulseMap

// A cue's clicks with its count-in in front.
namespace ClickMap {

// The generated count-in clicks (negative times), downbeats where the beats left fill whole bars.
std::vector<ClickBeat> countInBeats(const CountInPlan& plan);

// Count-in plus the cue grid, cut before the end of the music (or `extendedTo`) and held to it.
std::vector<ClickBeat> build(const MIDIParser& parser, const CountInPlan& plan, double extendedTo, ClickPulse pulse,
                             const std::vector<ClickEvent>& events);

} // namespace ClickMap
