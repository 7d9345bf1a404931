#pragma once

#include "CueModel/StoredFormat.h"
#include "Project/VelmoraProject.h"

#include <optional>
#include <string>

// The overlay look shared by every cue of a show: a value copy of the cue project's appearance
// fields, each with the same name, type and meaning. An absent field is a real state ("not set")
// and is carried through capture, storage and application like a value.
struct ShowAppearance {
    bool enableCounter = true;
    bool enableMeterOverlay = true;
    std::optional<std::string> endLabel;
    std::optional<std::string> countInLabel;
    std::optional<bool> enableCountInOverlay;
    bool enableStreamers = true;
    bool showHitZone = true;
    std::optional<bool> showBlackBars;
    std::optional<std::string> letterboxAspectRatioRaw;
    std::optional<bool> enableCueName;
    double hitZoneWidth = 0.015;
    double hitZoneLineThickness = 2.0;
    std::optional<double> hitZoneOpacity;
    std::optional<bool> enablePunches;
    std::optional<bool> enableFlutters;
    std::optional<std::string> punchColorHex;
    std::optional<double> punchSize;
    std::optional<double> punchOpacity;
    std::optional<double> punchDurationMS;
    std::optional<double> streamerOpacity;
    std::optional<std::string> previewBackgroundColorHex;
    std::optional<std::string> hitZoneColorHex;
    std::optional<std::string> counterAlignH;
    std::optional<std::string> counterAlignV;
    std::optional<double> counterX;
    std::optional<double> counterY;
    std::optional<std::string> cueNameAlignH;
    std::optional<std::string> cueNameAlignV;
    std::optional<double> cueNameX;
    std::optional<double> cueNameY;
    std::optional<std::string> counterPosition;
    std::optional<std::string> cueNamePosition;
    std::string textColorHex = "#FFFFFF";
    std::optional<std::string> meterTextColorHex;
    std::optional<std::string> cueNameTextColorHex;
    std::optional<std::string> textFontName;
    std::optional<std::string> cueNameFontName;
    std::optional<double> counterFontSizePt;
    std::optional<double> cueNameFontSizePt;
    std::optional<bool> counterFontBold;
    std::optional<bool> counterFontItalic;
    std::optional<bool> counterFontUnderline;
    std::optional<bool> cueNameFontBold;
    std::optional<bool> cueNameFontItalic;
    std::optional<bool> cueNameFontUnderline;
    std::optional<double> counterSizeScale;
    std::optional<double> cueNameSizeScale;
    std::optional<bool> counterBackgroundEnabled;
    std::optional<std::string> counterBackgroundColorHex;
    std::optional<double> counterBackgroundOpacity;
    std::optional<bool> cueNameBackgroundEnabled;
    std::optional<std::string> cueNameBackgroundColorHex;
    std::optional<double> cueNameBackgroundOpacity;

    // The required fields at the cue project's defaults; every optional field absent.
    ShowAppearance() = default;
    // Copies the appearance fields of the project, absent values included.
    explicit ShowAppearance(const VelmoraProject& project);

    // The project with every appearance field replaced by this one's (absent stays absent); the
    // rest of the project unchanged.
    VelmoraProject applying(const VelmoraProject& project) const;

    // The seven required keys always; an optional key only when it has a value.
    Json toJSON() const;
    // No default is ever substituted: a missing required key or a wrong type throws DecodingError.
    static ShowAppearance fromJSON(const Json& json);

    bool operator==(const ShowAppearance&) const = default;
};
