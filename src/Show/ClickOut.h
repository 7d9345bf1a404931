#pragma once

#include <cstdint>

class MIDIParser;

// Bar arithmetic the click-out and bar:beat editors share.
namespace ClickOut {

// Beats in a displayed bar of a cue whose first bar is shown as `startingBar`; never below 1.
std::int64_t beatsInBar(const MIDIParser* parser, std::int64_t bar, std::int64_t startingBar);

} // namespace ClickOut
