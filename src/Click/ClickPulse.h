#pragma once

#include "CueModel/StoredFormat.h"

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

template <>
struct EnumTexts<ClickPulse> {
    static constexpr std::array cases{
        std::pair{ClickPulse::automatic, std::string_view("automatic")},
        std::pair{ClickPulse::notatedBeat, std::string_view("notatedBeat")},
        std::pair{ClickPulse::whole, std::string_view("whole")},
        std::pair{ClickPulse::dottedWhole, std::string_view("dottedWhole")},
        std::pair{ClickPulse::half, std::string_view("half")},
        std::pair{ClickPulse::dottedHalf, std::string_view("dottedHalf")},
        std::pair{ClickPulse::quarter, std::string_view("quarter")},
        std::pair{ClickPulse::dottedQuarter, std::string_view("dottedQuarter")},
        std::pair{ClickPulse::eighth, std::string_view("eighth")},
        std::pair{ClickPulse::dottedEighth, std::string_view("dottedEighth")},
        std::pair{ClickPulse::sixteenth, std::string_view("sixteenth")},
        std::pair{ClickPulse::dottedSixteenth, std::string_view("dottedSixteenth")},
        std::pair{ClickPulse::thirtySecond, std::string_view("thirtySecond")},
        std::pair{ClickPulse::dottedThirtySecond, std::string_view("dottedThirtySecond")}};
};

std::string_view title(ClickPulse pulse);      // "Dotted Quarter"
std::string_view shortTitle(ClickPulse pulse); // "1/4."

// Length of one click of the pulse in quarter notes, in a meter (a denominator of 0 or less reads as 4).
double quarterNotes(ClickPulse pulse, int numerator, int denominator);

// The pulse a digit key chooses (3 ... 8 and 0; Shift gives the dotted value), if any.
std::optional<ClickPulse> clickPulseForDigit(int digit, bool dotted);
// The same by the platform key code of the main-row or keypad digit, as the stored shortcuts name it.
std::optional<ClickPulse> clickPulseShortcut(std::uint16_t keyCode, bool dotted);
