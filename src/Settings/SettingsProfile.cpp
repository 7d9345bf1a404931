/*
 * Builds the factory profile and converts profiles, and the library of named ones, to and from
 * JSON bytes. One field list, a macro that takes two other macros, drives both writing and
 * reading, so the keys cannot drift apart. A library entry carries its profile as bytes, so
 * decoding the library leaves those bytes unread; decodeProfile is a second step for the chosen
 * entry.
 */
#include "Settings/SettingsProfile.h"

#include "Show/ShowProject.h"

// Every field once, in stored order: `F` for required fields, `O` for optional ones.
#define VELMORA_PROFILE_FIELDS(F, O)                                                                                   \
    F(frameRate) O(exportMatchSource) F(resolution) F(codec) F(clickTrackPreset) F(textFontName) O(cueNameFontName)   \
    F(counterFontSizePt) F(cueNameFontSizePt) O(counterFontBold) O(counterFontItalic) O(counterFontUnderline)          \
    O(cueNameFontBold) O(cueNameFontItalic) O(cueNameFontUnderline) F(clickVolume) F(streamerOpacity)                  \
    F(enableCounter) F(enableMeterOverlay) O(enableCountInOverlay) O(endLabel) O(countInLabel) F(enableStreamers)      \
    F(startingBar) F(additionalVideoTime) F(enableCueName) F(isClickMuted) F(accentDownbeat) F(timelineDisplayMode)    \
    F(snapToBars) F(counterAlignH) F(counterAlignV) F(counterX) F(counterY) F(cueNameAlignH) F(cueNameAlignV)          \
    F(cueNameX) F(cueNameY) F(textColorHex) F(meterTextColorHex) F(cueNameTextColorHex) F(previewBgColorHex)           \
    F(showBlackBars) F(letterboxAspectRatio) O(counterBackgroundEnabled) O(counterBackgroundColorHex)                  \
    O(counterBackgroundOpacity) O(cueNameBackgroundEnabled) O(cueNameBackgroundColorHex) O(cueNameBackgroundOpacity)   \
    O(showHitZone) O(hitZoneWidth) O(hitZoneColorHex) O(hitZoneOpacity) O(enablePunches) O(enableFlutters)             \
    O(punchColorHex) O(punchSize) O(punchOpacity) O(punchDurationMS) O(countInBeats) O(clickPulse) O(timecodeStyle)    \
    O(nextCueStyle) O(countdownStyle) O(nextCuePrefix) O(countdownPrefix) O(nextCueOnlyInGaps) O(delivery)

// Fields not assigned here keep their initial values from the struct, such as 96 for
// counterFontSizePt and -15 for cueNameY. Every optional field except `delivery` gets a value, so
// a new optional field needs a line here or it stays empty.
SettingsProfile SettingsProfile::factoryDefault(bool showExportScope)
{
    SettingsProfile p;
    p.frameRate = 60;
    p.exportMatchSource = true;
    p.resolution = "4K (UHD)";
    p.codec = "proRes4444";
    p.clickTrackPreset = "preset48_24_stereo";
    p.textFontName = "Arial";
    p.cueNameFontName = "Arial";
    // Assigning false fills the optionals; they then hold a definite "off" and are written out,
    // unlike an empty optional, which leaves its key out.
    p.counterFontBold = p.counterFontItalic = p.counterFontUnderline = false;
    p.cueNameFontBold = p.cueNameFontItalic = p.cueNameFontUnderline = false;
    p.enableCountInOverlay = true;
    p.endLabel = "END";
    p.countInLabel = "Into";
    p.timelineDisplayMode = "Bar : Beat";
    p.counterAlignH = "Right";
    p.counterAlignV = "Top";
    p.cueNameAlignH = "Center";
    p.cueNameAlignV = "Bottom";
    p.textColorHex = "#FFFFFF";
    p.meterTextColorHex = "#FFEA00";
    p.cueNameTextColorHex = "#FFFFFF";
    p.previewBgColorHex = "#595959";
    p.letterboxAspectRatio = "2.39:1";
    p.counterBackgroundEnabled = p.cueNameBackgroundEnabled = true;
    p.counterBackgroundColorHex = p.cueNameBackgroundColorHex = "#000000";
    p.counterBackgroundOpacity = p.cueNameBackgroundOpacity = 0.6;
    p.showHitZone = true;
    p.hitZoneWidth = 0.015;
    p.hitZoneColorHex = "#FFFFFF";
    p.hitZoneOpacity = 1.0;
    p.enablePunches = p.enableFlutters = true;
    p.punchColorHex = "#FFFFFF";
    p.punchSize = 0.35;
    p.punchOpacity = 1.0;
    p.punchDurationMS = 0;
    p.countInBeats = 0;
    p.clickPulse = ClickPulse::automatic;
    p.timecodeStyle = ShowProject::defaultTimecodeStyle();
    p.nextCueStyle = ShowProject::defaultNextCueStyle();
    p.countdownStyle = ShowProject::defaultCountdownStyle();
    p.nextCuePrefix = "Next Cue:";
    p.countdownPrefix = "Time to next cue:";
    p.nextCueOnlyInGaps = true;
    // Without the show scope `delivery` stays empty and the profile has no such key.
    if (showExportScope)
        p.delivery = ShowExportSettings{};
    return p;
}

Json SettingsProfile::toJSON() const
{
    Json json = Json::object();
// The member's name itself becomes the JSON key, so renaming a member changes the stored format
// and profiles saved earlier no longer match. Required and optional fields use the same macro
// here; the difference matters only when reading.
#define VELMORA_PUT(field) StoredFormat::put(json, #field, field);
    VELMORA_PROFILE_FIELDS(VELMORA_PUT, VELMORA_PUT)
#undef VELMORA_PUT
    return json;
}

SettingsProfile SettingsProfile::fromJSON(const Json& json)
{
    SettingsProfile p;
// The target type comes from the member's declaration, so frameRate is read as a double. A new
// field listed as required makes every profile saved without it fail to decode; listed as optional
// it just reads as empty.
#define VELMORA_REQUIRED(field) p.field = StoredFormat::required<decltype(p.field)>(json, #field);
// value_type strips the std::optional wrapper: exportMatchSource is asked for as a bool, and the
// result may be empty.
#define VELMORA_OPTIONAL(field) p.field = StoredFormat::optional<decltype(p.field)::value_type>(json, #field);
    VELMORA_PROFILE_FIELDS(VELMORA_REQUIRED, VELMORA_OPTIONAL)
#undef VELMORA_REQUIRED
#undef VELMORA_OPTIONAL
    return p;
}

Json SettingsProfileEntry::toJSON() const
{
    Json json = Json::object();
    StoredFormat::put(json, "name", name);
    StoredFormat::putBytes(json, "data", data);
    return json;
}

SettingsProfileEntry SettingsProfileEntry::fromJSON(const Json& json)
{
    // The values fill the members in declaration order, name then data. Braces also fix the
    // evaluation order, so a bad name throws before the data is looked at.
    return {StoredFormat::required<std::string>(json, "name"), StoredFormat::requiredBytes(json, "data")};
}

namespace SettingsProfileLibrary {

std::string encode(const std::vector<SettingsProfileEntry>& entries)
{
    return StoredFormat::dump(StoredFormat::encode(entries));
}

std::vector<SettingsProfileEntry> decode(std::string_view bytes)
{
    // Strict, unlike the recent-file list: one bad entry makes the whole library fail to decode.
    return StoredFormat::decode<std::vector<SettingsProfileEntry>>(StoredFormat::parse(bytes));
}

// The result is in the form an entry holds in its `data`.
std::string encodeProfile(const SettingsProfile& profile) { return StoredFormat::dump(profile.toJSON()); }

SettingsProfile decodeProfile(std::string_view bytes)
{
    return StoredFormat::decode<SettingsProfile>(StoredFormat::parse(bytes));
}

} // namespace SettingsProfileLibrary
