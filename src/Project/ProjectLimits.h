#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The sane ranges that integers read from a stored cue are held to before any arithmetic uses them.
namespace ProjectLimits {

inline constexpr std::int64_t minimumStartingBar = -99;
inline constexpr std::int64_t maximumStartingBar = 999;
inline constexpr std::int64_t maximumCountInBeats = 64;
// Bars and beats of click events lie within 1 ... this.
inline constexpr std::int64_t maximumClickPosition = 1'000'000;
// Entries each recent-file list keeps, when adding and when reading the stored list.
inline constexpr std::size_t maximumRecentFiles = 10;

constexpr std::int64_t startingBar(std::int64_t stored)
{
    return std::clamp(stored, minimumStartingBar, maximumStartingBar);
}

constexpr std::int64_t countInBeats(std::int64_t stored) { return std::clamp<std::int64_t>(stored, 0, maximumCountInBeats); }

// A displayed click-out bar, kept where the file bar it names stays within the click range.
constexpr std::int64_t clickOutBar(std::int64_t stored)
{
    return std::clamp(stored, minimumStartingBar - 1, maximumStartingBar + maximumClickPosition);
}

constexpr std::int64_t clickOutBeat(std::int64_t stored) { return std::clamp<std::int64_t>(stored, 1, maximumClickPosition); }

// The file bar of a legacy click-out given in displayed bars: (displayed − startingBar) held to
// 0 ... 999,999, plus 1; a difference too large to compute counts as far above or below the range.
constexpr std::int64_t legacyClickOutFileBar(std::int64_t displayedBar, std::int64_t startingBar)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(displayedBar, startingBar, &difference))
        difference = displayedBar > startingBar ? maximumClickPosition : 0;
    return std::clamp<std::int64_t>(difference, 0, maximumClickPosition - 1) + 1;
}

} // namespace ProjectLimits
