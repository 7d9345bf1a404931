/*
 * Gives each click pulse its names and its length in quarter notes, and maps digit keys to pulses.
 * Names and fixed lengths come from one table indexed by the enum value, while the two pulses that
 * follow the meter are worked out from it. Key codes are first reduced to a digit, so
 * clickPulseForDigit() alone decides which pulse a key means.
 */
#include "Click/ClickPulse.h"

namespace {

struct PulseInfo {
    std::string_view title;
    std::string_view shortTitle;
    double quarterNotes; // 0 for the two that follow the meter
};

// The entries must stand in the order of the ClickPulse cases; the assertion below compares only
// the counts, so a swapped pair would still compile.
constexpr PulseInfo infos[] = {
    {"Auto (Meter)", "Auto", 0},
    {"Notated Beat", "Beat", 0},
    {"Whole", "1/1", 4},
    {"Dotted Whole", "1/1.", 6},
    {"Half", "1/2", 2},
    {"Dotted Half", "1/2.", 3},
    {"Quarter", "1/4", 1},
    {"Dotted Quarter", "1/4.", 1.5},
    {"Eighth", "1/8", 0.5},
    {"Dotted Eighth", "1/8.", 0.75},
    {"Sixteenth", "1/16", 0.25},
    {"Dotted Sixteenth", "1/16.", 0.375},
    {"32nd", "1/32", 0.125},
    {"Dotted 32nd", "1/32.", 0.1875},
};
static_assert(std::size(infos) == EnumTexts<ClickPulse>::cases.size());

const PulseInfo& info(ClickPulse pulse) { return infos[static_cast<int>(pulse)]; }

} // namespace

std::string_view title(ClickPulse pulse) { return info(pulse).title; }

std::string_view shortTitle(ClickPulse pulse) { return info(pulse).shortTitle; }

double quarterNotes(ClickPulse pulse, int numerator, int denominator)
{
    // In 6/8 a beat is 0.5 quarters and the automatic pulse 1.5; in 3/8 it stays 0.5, since the
    // numerator is below 6.
    const double beat = 4.0 / (denominator > 0 ? denominator : 4);
    switch (pulse) {
    case ClickPulse::notatedBeat:
        return beat;
    case ClickPulse::automatic:
        // Compound meters (6/8, 9/8, 12/8, 6/4 ...) click their dotted beat.
        return numerator >= 6 && numerator % 3 == 0 ? 3 * beat : beat;
    default:
        // The table's zero entries are handled above, so the length is positive, as
        // ClickPulseMap::cue needs when it divides by it.
        return info(pulse).quarterNotes;
    }
}

std::optional<ClickPulse> clickPulseForDigit(int digit, bool dotted)
{
    switch (digit) {
    case 3: return dotted ? ClickPulse::dottedThirtySecond : ClickPulse::thirtySecond;
    case 4: return dotted ? ClickPulse::dottedSixteenth : ClickPulse::sixteenth;
    case 5: return dotted ? ClickPulse::dottedEighth : ClickPulse::eighth;
    case 6: return dotted ? ClickPulse::dottedQuarter : ClickPulse::quarter;
    case 7: return dotted ? ClickPulse::dottedHalf : ClickPulse::half;
    case 8: return dotted ? ClickPulse::dottedWhole : ClickPulse::whole;
    // Automatic has no dotted form, so the dotted 0 chooses nothing.
    case 0: return dotted ? std::nullopt : std::optional(ClickPulse::automatic);
    default: return std::nullopt;
    }
}

std::optional<ClickPulse> clickPulseShortcut(std::uint16_t keyCode, bool dotted)
{
    switch (keyCode) {
    case 20: case 85: return clickPulseForDigit(3, dotted);
    case 21: case 86: return clickPulseForDigit(4, dotted);
    case 23: case 87: return clickPulseForDigit(5, dotted);
    case 22: case 88: return clickPulseForDigit(6, dotted);
    case 26: case 89: return clickPulseForDigit(7, dotted);
    case 28: case 91: return clickPulseForDigit(8, dotted);
    case 29: case 82: return clickPulseForDigit(0, dotted);
    default: return std::nullopt;
    }
}
