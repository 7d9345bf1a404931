#pragma once

#include "Click/ClickBeat.h"
#include "Click/ClickEvents.h"
#include "Click/ClickPulse.h"
#include "CueModel/PaletteColor.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/StreamerConfig.h"
#include "Project/RecordingSettings.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class AppState;
class MIDIParser;
class QColor;

// A project written by a newer version of the app than this one.
class ProjectCompatibilityError : public std::runtime_error {
public:
    enum class Kind { newerVersion };
    explicit ProjectCompatibilityError(Kind kind = Kind::newerVersion);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The stored form of one cue: every setting and every event of the cue the user edits. It is
// "project.json" of a project package, the project of every show cue and the cue of a recovery
// snapshot. Decoding applies no defaults and no clamping: a field without a value stays without
// one, and `apply` settles absent values, clamps and legacy layouts when the cue is installed.
// Enumerated settings whose unknown texts are kept as they stand are stored as their texts.
struct VelmoraProject {
    // The version every record made by capture carries.
    static constexpr std::int64_t currentSchemaVersion = 8;

    std::optional<std::int64_t> schemaVersion;
    std::optional<std::string> midiFilePath;
    std::optional<std::string> midiFileBookmarkData; // bytes
    std::string smpteTimecode;
    std::optional<RecordingSettings> recordingSettings;
    std::optional<double> cueFrameRate;
    std::int64_t startingBar = 1;
    double selectedFrameRate = 24; // frames per second of the export rate
    std::optional<bool> exportMatchSource;
    std::optional<std::string> lastExportedStartTimecode;
    double additionalVideoTime = 0;
    bool enableCounter = true;
    bool enableMeterOverlay = true;
    std::optional<std::string> endLabel;
    std::optional<std::string> countInLabel;
    std::optional<bool> enableCountInOverlay;
    bool enableStreamers = true;
    bool showHitZone = true;
    std::optional<bool> showBlackBars;
    std::optional<std::string> letterboxAspectRatioRaw;
    std::optional<std::string> cueName;
    std::optional<bool> enableCueName;
    double hitZoneWidth = 0.015;
    double hitZoneLineThickness = 2.0; // written for older readers; never applied
    std::optional<double> hitZoneOpacity;
    std::optional<bool> enablePunches;
    std::optional<bool> enableFlutters;
    std::optional<std::string> punchColorHex;
    std::optional<double> punchSize;
    std::optional<double> punchOpacity;
    std::optional<double> punchDurationMS;
    std::optional<std::int64_t> countInBeats;
    std::optional<ClickPulse> clickPulse;
    std::optional<std::vector<ClickEvent>> clickEvents;
    std::optional<bool> clickOutEnabled;
    std::optional<std::int64_t> clickOutBar; // displayed bar number
    std::optional<std::int64_t> clickOutBeat;
    std::optional<bool> isClickMuted;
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
    std::optional<std::string> counterPosition;  // legacy corner name; read, never written by capture
    std::optional<std::string> cueNamePosition;  // legacy corner name; read, never written by capture
    std::optional<float> clickVolume;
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
    std::optional<double> counterSizeScale; // read by a show's appearance only
    std::optional<double> cueNameSizeScale; // read by a show's appearance only
    std::optional<bool> counterBackgroundEnabled;
    std::optional<std::string> counterBackgroundColorHex;
    std::optional<double> counterBackgroundOpacity;
    std::optional<bool> cueNameBackgroundEnabled;
    std::optional<std::string> cueNameBackgroundColorHex;
    std::optional<double> cueNameBackgroundOpacity;
    std::optional<std::string> exportResolution;
    std::optional<std::string> exportCodec;
    std::optional<std::string> clickTrackPreset;
    std::optional<bool> accentDownbeat;
    std::vector<StreamerConfig> activeStreamers;
    std::optional<std::vector<PunchConfig>> activePunches;
    std::optional<std::vector<FlutterConfig>> activeFlutters;
    std::vector<PaletteColor> colorPalette;

    bool operator==(const VelmoraProject&) const = default;

    // A record with the required fields only; every optional field without a value.
    VelmoraProject() = default;
    // Captures the working cue of the state; never changes the state and never fails.
    explicit VelmoraProject(const AppState& appState);

    // Installs the record into the state: true when installed; false when its MIDI file failed
    // to load, and then only `loadError` (and what the MIDI loader changed) has changed.
    // The format version is the caller's to check, before.
    bool apply(AppState& appState) const;

    // Keys in declared order; a field without a value writes no key. Non-finite numbers throw EncodingError.
    Json toJSON() const;
    // A missing required key, a wrong type or an unknown click pulse throws DecodingError; unknown keys are ignored.
    static VelmoraProject fromJSON(const Json& json);

    // No version is a legacy record (version 1); below 1 throws the corrupt-file Error; above the
    // current version throws ProjectCompatibilityError.
    void validateFormatVersion() const;

    std::int64_t resolvedSchemaVersion() const { return schemaVersion.value_or(1); }
    ClickPulse resolvedClickPulse() const { return clickPulse.value_or(ClickPulse::notatedBeat); }
    // The click events the cue's click track uses: the stored ones, or a click-out made from the
    // legacy click-out fields, normalised.
    std::vector<ClickEvent> resolvedClickEvents() const;
    // The same rule over any cue's click settings (the state's too); the click-out bar is a displayed bar.
    static std::vector<ClickEvent> resolveClickEvents(const std::optional<std::vector<ClickEvent>>& events,
                                                      bool clickOutEnabled, std::int64_t clickOutBar,
                                                      std::int64_t clickOutBeat, std::int64_t startingBar);
    // The count-in and cue clicks of the stored cue up to the end of its music (or `extendedTo`),
    // gated by its click events and ending at `stopAt` when given.
    std::vector<ClickBeat> clickSchedule(const MIDIParser& parser, double extendedTo,
                                         std::optional<double> stopAt) const;

    // "#RRGGBB" of a colour: components rounded half away from zero, black when not convertible.
    static std::string hexString(const RGBColor& color);
    static std::string hexString(const QColor& color);
};
