/*
 * Turns a displayed bar number into a one-based bar of the cue and takes the beats from the meter
 * in force there, or 4 without one.
 */
#include "Show/ClickOut.h"

#include "Click/ClickTiming.h"

#include <algorithm>
#include <limits>

namespace ClickOut {

std::int64_t beatsInBar(const MIDIParser* parser, std::int64_t bar, std::int64_t startingBar)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t relative = 0;
    // Saturates where the difference would overflow. With startingBar 5, bar 7 gives 2, then 3
    // once counted from one.
    if (__builtin_sub_overflow(bar, startingBar, &relative))
        relative = bar > startingBar ? largest : std::numeric_limits<std::int64_t>::min();
    if (relative != largest)
        relative += 1;
    relative = std::max<std::int64_t>(relative, 1);

    const TimeSignatureEvent* meter = parser ? ClickTiming::meterStartingBy(*parser, relative) : nullptr;
    return meter ? std::max(meter->numerator, 1) : 4;
}

} // namespace ClickOut
