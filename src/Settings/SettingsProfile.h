#pragma once

#include "Click/ClickPulse.h"
#include "CueModel/StoredFormat.h"
#include "Export/ShowExportSettings.h"
#include "Show/ShowOverlayStyle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A named user's copy of the overlay appearance, cue timing and click settings and export settings.
// A plain value: texts of choices, colour texts and numbers are checked only when it is applied.
struct SettingsProfile {
    double frameRate = 60;
    std::optional<bool> exportMatchSource;
    std::string resolution;
    std::string codec;
    std::string clickTrackPreset;
    std::string textFontName;
    std::optional<std::string> cueNameFontName;
    double counterFontSizePt = 96;
    double cueNameFontSizePt = 72;
    std::optional<bool> counterFontBold;
    std::optional<bool> counterFontItalic;
    std::optional<bool> counterFontUnderline;
    std::optional<bool> cueNameFontBold;
    std::optional<bool> cueNameFontItalic;
    std::optional<bool> cueNameFontUnderline;
    float clickVolume = 1.0f;
    double streamerOpacity = 1.0;
    bool enableCounter = true;
    bool enableMeterOverlay = true;
    std::optional<bool> enableCountInOverlay;
    std::optional<std::string> endLabel;
    std::optional<std::string> countInLabel;
    bool enableStreamers = true;
    std::int64_t startingBar = 1;
    double additionalVideoTime = 3.0;
    bool enableCueName = true;
    bool isClickMuted = false;
    bool accentDownbeat = true;
    std::string timelineDisplayMode;
    bool snapToBars = true;
    std::string counterAlignH;
    std::string counterAlignV;
    double counterX = 0;
    double counterY = 0;
    std::string cueNameAlignH;
    std::string cueNameAlignV;
    double cueNameX = 0;
    double cueNameY = -15;
    std::string textColorHex;
    std::string meterTextColorHex;
    std::string cueNameTextColorHex;
    std::string previewBgColorHex;
    bool showBlackBars = true;
    std::string letterboxAspectRatio;
    std::optional<bool> counterBackgroundEnabled;
    std::optional<std::string> counterBackgroundColorHex;
    std::optional<double> counterBackgroundOpacity;
    std::optional<bool> cueNameBackgroundEnabled;
    std::optional<std::string> cueNameBackgroundColorHex;
    std::optional<double> cueNameBackgroundOpacity;
    std::optional<bool> showHitZone;
    std::optional<double> hitZoneWidth;
    std::optional<std::string> hitZoneColorHex;
    std::optional<double> hitZoneOpacity;
    std::optional<bool> enablePunches;
    std::optional<bool> enableFlutters;
    std::optional<std::string> punchColorHex;
    std::optional<double> punchSize;
    std::optional<double> punchOpacity;
    std::optional<double> punchDurationMS;
    std::optional<std::int64_t> countInBeats;
    std::optional<ClickPulse> clickPulse;
    std::optional<ShowOverlayStyle> timecodeStyle;
    std::optional<ShowOverlayStyle> nextCueStyle;
    std::optional<ShowOverlayStyle> countdownStyle;
    std::optional<std::string> nextCuePrefix;
    std::optional<std::string> countdownPrefix;
    std::optional<bool> nextCueOnlyInGaps;
    std::optional<ShowExportSettings> delivery;

    // The factory settings; `delivery` only for a whole-show export scope, where it holds the show defaults.
    static SettingsProfile factoryDefault(bool showExportScope);

    // Keys in declaration order, optional ones only when present; a non-finite number throws EncodingError.
    Json toJSON() const;
    // A missing required key, a wrong type, an unknown pulse or a bad style or delivery throws DecodingError.
    static SettingsProfile fromJSON(const Json& json);

    bool operator==(const SettingsProfile&) const = default;
};

// One stored profile: its trimmed name and its JSON bytes (Base64 in the library).
struct SettingsProfileEntry {
    std::string name;
    std::string data;

    Json toJSON() const;
    static SettingsProfileEntry fromJSON(const Json& json);
};

namespace SettingsProfileLibrary {
// The stored library: the compact JSON array of its entries, oldest first.
std::string encode(const std::vector<SettingsProfileEntry>& entries);
// Throws DecodingError when the bytes are not such an array, or any entry is incomplete or not Base64.
std::vector<SettingsProfileEntry> decode(std::string_view bytes);
// A profile's JSON bytes and back (throws EncodingError, DecodingError).
std::string encodeProfile(const SettingsProfile& profile);
SettingsProfile decodeProfile(std::string_view bytes);
} // namespace SettingsProfileLibrary

// What a profile load takes its values from: the factory settings or a saved profile by name.
struct SettingsProfileChoice {
    enum class Kind { factoryDefault, saved };
    Kind kind = Kind::factoryDefault;
    std::string name; // of a saved profile

    static SettingsProfileChoice factoryDefault() { return {}; }
    static SettingsProfileChoice saved(std::string name) { return {Kind::saved, std::move(name)}; }

    bool operator==(const SettingsProfileChoice&) const = default;
};

// The categories of a profile that a load applies: a set of flags.
struct SettingsProfileParts {
    int rawValue = 0;

    static constexpr SettingsProfileParts appearance() { return {1}; }
    static constexpr SettingsProfileParts cueSettings() { return {2}; }
    static constexpr SettingsProfileParts exportSettings() { return {4}; }
    static constexpr SettingsProfileParts all() { return {7}; }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(SettingsProfileParts other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr SettingsProfileParts operator|(SettingsProfileParts other) const { return {rawValue | other.rawValue}; }
    constexpr SettingsProfileParts operator&(SettingsProfileParts other) const { return {rawValue & other.rawValue}; }
    constexpr bool operator==(const SettingsProfileParts&) const = default;
};
