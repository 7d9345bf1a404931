#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <string_view>
#include <utility>

// The ten overlay elements whose look the appearance inspector edits; the raw value is the display name.
enum class AppearanceElement { counter, cueName, timecode, nextCue, countdown, streamers, punches, strikeZone, blackBars, preview };

template <>
struct EnumTexts<AppearanceElement> {
    using E = AppearanceElement;
    static constexpr std::array cases{
        std::pair{E::counter, std::string_view("Counter")},       std::pair{E::cueName, std::string_view("Cue Name")},
        std::pair{E::timecode, std::string_view("Timecode")},     std::pair{E::nextCue, std::string_view("Next Cue")},
        std::pair{E::countdown, std::string_view("Countdown")},   std::pair{E::streamers, std::string_view("Streamers")},
        std::pair{E::punches, std::string_view("Punches / Flutters")}, std::pair{E::strikeZone, std::string_view("Strike Zone")},
        std::pair{E::blackBars, std::string_view("Black Bars")},  std::pair{E::preview, std::string_view("Preview")}};
};

// The first five are overlay texts.
constexpr bool isText(AppearanceElement element)
{
    return element <= AppearanceElement::countdown;
}

// Only shown while a show is open.
constexpr bool needsShow(AppearanceElement element)
{
    return element == AppearanceElement::timecode || element == AppearanceElement::nextCue || element == AppearanceElement::countdown;
}

constexpr bool hasVisibilitySwitch(AppearanceElement element)
{
    return element != AppearanceElement::punches && element != AppearanceElement::preview;
}
