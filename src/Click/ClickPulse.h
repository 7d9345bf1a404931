#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The note value a click falls on; stored by its raw text, the case name.
enum class ClickPulse {
    automatic,
    notatedBeat,
    whole,
    dottedWhole,
    half,
    dottedHalf,
    quarter,
    dottedQuarter,
    eighth,
    dottedEighth,
    sixteenth,
    dottedSixteenth,
    thirtySecond,
    dottedThirtySecond,
};

// Every pulse in the order the pulse pickers offer them.
inline constexpr std::array<ClickPulse, 14> allClickPulses = {
    ClickPulse::automatic, ClickPulse::notatedBeat, ClickPulse::whole, ClickPulse::dottedWhole,
    ClickPulse::half, ClickPulse::dottedHalf, ClickPulse::quarter, ClickPulse::dottedQuarter,
    ClickPulse::eighth, ClickPulse::dottedEighth, ClickPulse::sixteenth, ClickPulse::dottedSixteenth,
    ClickPulse::thirtySecond, ClickPulse::dottedThirtySecond};

std::string_view toString(ClickPulse pulse);
template <class E> std::optional<E> fromString(std::string_view text);
template <> std::optional<ClickPulse> fromString<ClickPulse>(std::string_view text);

std::string_view title(ClickPulse pulse);      // "Dotted Quarter"
std::string_view shortTitle(ClickPulse pulse); // "1/4."

// Length of one click of the pulse in quarter notes, in a meter (a denominator of 0 or less reads as 4).
double quarterNotes(ClickPulse pulse, int numerator, int denominator);

// The pulse a digit key chooses (3 ... 8 and 0; Shift gives the dotted value), if any.
std::optional<ClickPulse> clickPulseForDigit(int digit, bool dotted);
// The same by the platform key code of the main-row or keypad digit, as the stored shortcuts name it.
std::optional<ClickPulse> clickPulseShortcut(std::uint16_t keyCode, bool dotted);
