/*
 * Carries a cue record between memory and JSON, checks its format version and works out its click
 * events and click track. Saving and loading walk the same field list, so keys and order cannot
 * drift apart between them. Decoding does not check the version; a caller runs that check itself
 * before installing the record. The click methods settle absent values on the fly and leave the
 * record unchanged, with stored events taking priority over the older click-out fields. Colours
 * leave as hexadecimal text.
 */
#include "Project/VelmoraProject.h"

#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Platform/Error.h"
#include "Project/ProjectLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Runs `visit(key, field)` over every field in declared order; the bookmark goes to `visitBytes`.
template <class Project, class Visit, class VisitBytes>
void forEachField(Project& p, Visit&& visit, VisitBytes&& visitBytes)
{
    // The key texts are the stored format: renaming one makes existing records lose that field or
    // fail to decode. A new member needs a line here, or it is neither saved nor loaded although
    // equality still compares it.
    visit("schemaVersion", p.schemaVersion);
    visit("midiFilePath", p.midiFilePath);
    // The bookmark has the same C++ type as an optional text but holds raw bytes, so the ordinary
    // visitor would treat it as text. The separate visitor keeps the two apart.
    visitBytes("midiFileBookmarkData", p.midiFileBookmarkData);
    visit("smpteTimecode", p.smpteTimecode);
    visit("recordingSettings", p.recordingSettings);
    visit("cueFrameRate", p.cueFrameRate);
    visit("startingBar", p.startingBar);
    visit("selectedFrameRate", p.selectedFrameRate);
    visit("exportMatchSource", p.exportMatchSource);
    visit("lastExportedStartTimecode", p.lastExportedStartTimecode);
    visit("additionalVideoTime", p.additionalVideoTime);
    visit("enableCounter", p.enableCounter);
    visit("enableMeterOverlay", p.enableMeterOverlay);
    visit("endLabel", p.endLabel);
    visit("countInLabel", p.countInLabel);
    visit("enableCountInOverlay", p.enableCountInOverlay);
    visit("enableStreamers", p.enableStreamers);
    visit("showHitZone", p.showHitZone);
    visit("showBlackBars", p.showBlackBars);
    visit("letterboxAspectRatioRaw", p.letterboxAspectRatioRaw);
    visit("cueName", p.cueName);
    visit("enableCueName", p.enableCueName);
    visit("hitZoneWidth", p.hitZoneWidth);
    visit("hitZoneLineThickness", p.hitZoneLineThickness);
    visit("hitZoneOpacity", p.hitZoneOpacity);
    visit("enablePunches", p.enablePunches);
    visit("enableFlutters", p.enableFlutters);
    visit("punchColorHex", p.punchColorHex);
    visit("punchSize", p.punchSize);
    visit("punchOpacity", p.punchOpacity);
    visit("punchDurationMS", p.punchDurationMS);
    visit("countInBeats", p.countInBeats);
    visit("clickPulse", p.clickPulse);
    visit("clickEvents", p.clickEvents);
    visit("clickOutEnabled", p.clickOutEnabled);
    visit("clickOutBar", p.clickOutBar);
    visit("clickOutBeat", p.clickOutBeat);
    visit("isClickMuted", p.isClickMuted);
    visit("streamerOpacity", p.streamerOpacity);
    visit("previewBackgroundColorHex", p.previewBackgroundColorHex);
    visit("hitZoneColorHex", p.hitZoneColorHex);
    visit("counterAlignH", p.counterAlignH);
    visit("counterAlignV", p.counterAlignV);
    visit("counterX", p.counterX);
    visit("counterY", p.counterY);
    visit("cueNameAlignH", p.cueNameAlignH);
    visit("cueNameAlignV", p.cueNameAlignV);
    visit("cueNameX", p.cueNameX);
    visit("cueNameY", p.cueNameY);
    visit("counterPosition", p.counterPosition);
    visit("cueNamePosition", p.cueNamePosition);
    visit("clickVolume", p.clickVolume);
    visit("textColorHex", p.textColorHex);
    visit("meterTextColorHex", p.meterTextColorHex);
    visit("cueNameTextColorHex", p.cueNameTextColorHex);
    visit("textFontName", p.textFontName);
    visit("cueNameFontName", p.cueNameFontName);
    visit("counterFontSizePt", p.counterFontSizePt);
    visit("cueNameFontSizePt", p.cueNameFontSizePt);
    visit("counterFontBold", p.counterFontBold);
    visit("counterFontItalic", p.counterFontItalic);
    visit("counterFontUnderline", p.counterFontUnderline);
    visit("cueNameFontBold", p.cueNameFontBold);
    visit("cueNameFontItalic", p.cueNameFontItalic);
    visit("cueNameFontUnderline", p.cueNameFontUnderline);
    visit("counterSizeScale", p.counterSizeScale);
    visit("cueNameSizeScale", p.cueNameSizeScale);
    visit("counterBackgroundEnabled", p.counterBackgroundEnabled);
    visit("counterBackgroundColorHex", p.counterBackgroundColorHex);
    visit("counterBackgroundOpacity", p.counterBackgroundOpacity);
    visit("cueNameBackgroundEnabled", p.cueNameBackgroundEnabled);
    visit("cueNameBackgroundColorHex", p.cueNameBackgroundColorHex);
    visit("cueNameBackgroundOpacity", p.cueNameBackgroundOpacity);
    visit("exportResolution", p.exportResolution);
    visit("exportCodec", p.exportCodec);
    visit("clickTrackPreset", p.clickTrackPreset);
    visit("accentDownbeat", p.accentDownbeat);
    visit("activeStreamers", p.activeStreamers);
    visit("activePunches", p.activePunches);
    visit("activeFlutters", p.activeFlutters);
    visit("colorPalette", p.colorPalette);
}

} // namespace

ProjectCompatibilityError::ProjectCompatibilityError(Kind kind)
    : std::runtime_error("This project requires a newer version of Velmora. Update the app, then open the project again."),
      kind_(kind)
{
}

// The record is const here, so the template hands out const fields. The two visitors write into
// one shared object.
Json VelmoraProject::toJSON() const
{
    Json json = Json::object();
    forEachField(
        *this, [&json](std::string_view key, const auto& field) { StoredFormat::put(json, key, field); },
        [&json](std::string_view key, const std::optional<std::string>& bytes) {
            // Here the bookmark is unwrapped by hand, and an absent one adds no key.
            if (bytes)
                StoredFormat::putBytes(json, key, *bytes);
        });
    return json;
}

// Fills a default-made record field by field, with the type of each member choosing how it is
// read. The record is local, so an exception halfway leaves the caller with nothing half decoded.
VelmoraProject VelmoraProject::fromJSON(const Json& json)
{
    VelmoraProject project;
    forEachField(
        project,
        [&json](std::string_view key, auto& field) { StoredFormat::readField(json, key, field); },
        [&json](std::string_view key, std::optional<std::string>& bytes) {
            bytes = StoredFormat::optionalBytes(json, key);
        });
    return project;
}

// With the current version at 8, an absent version, 1 and 8 pass, 0 throws the corrupt-file error
// and 9 throws the compatibility error. The differing exception types let a caller tell damage
// from a record that needs a newer app.
void VelmoraProject::validateFormatVersion() const
{
    if (!schemaVersion)
        return;
    if (*schemaVersion < 1)
        throw Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                    "The project could not be opened because it is damaged or not in the right format. "
                    "Choose another copy of the project, then try again.");
    if (*schemaVersion > currentSchemaVersion)
        throw ProjectCompatibilityError(ProjectCompatibilityError::Kind::newerVersion);
}

// Absent click-out fields count as off, bar 1 and beat 1 before the shared rule runs.
std::vector<ClickEvent> VelmoraProject::resolvedClickEvents() const
{
    return resolveClickEvents(clickEvents, clickOutEnabled.value_or(false), clickOutBar.value_or(1),
                              clickOutBeat.value_or(1), startingBar);
}

std::vector<ClickEvent> VelmoraProject::resolveClickEvents(const std::optional<std::vector<ClickEvent>>& events,
                                                           bool clickOutEnabled, std::int64_t clickOutBar,
                                                           std::int64_t clickOutBeat, std::int64_t startingBar)
{
    // Presence decides, not content: a stored empty list still wins, so a cue whose events were
    // all deleted does not get its old click-out back.
    if (events)
        return ClickAutomation::normalized(*events);
    if (!clickOutEnabled)
        return ClickAutomation::normalized({});
    ClickEvent legacy;
    legacy.id = ClickAutomation::legacyID;
    legacy.kind = ClickEvent::Kind::clickOut;
    // The legacy field counts bars as displayed, while the event wants a bar of the file, hence
    // the conversion through the starting bar. The starting bar is limited first so that both
    // sides of the conversion use an accepted value.
    legacy.bar = ProjectLimits::legacyClickOutFileBar(clickOutBar, ProjectLimits::startingBar(startingBar));
    legacy.beat = ProjectLimits::clickOutBeat(clickOutBeat);
    return ClickAutomation::normalized({legacy});
}

// Resolves events and pulse once and passes the same values to the count-in plan, the click map
// and the final gating. Resolving them differently in one step would let the count-in and the cue
// clicks disagree.
std::vector<ClickBeat> VelmoraProject::clickSchedule(const MIDIParser& parser, double extendedTo,
                                                     std::optional<double> stopAt) const
{
    const auto events = resolvedClickEvents();
    const auto pulse = resolvedClickPulse();
    const CountInPlan plan(ProjectLimits::countInBeats(countInBeats.value_or(0)), parser, pulse, events,
                           ProjectLimits::startingBar(startingBar));
    const auto clicks = ClickMap::build(parser, plan, extendedTo, pulse, events);
    // Gating comes last because it works on the finished list of clicks, count-in included.
    return ClickAutomation::applying(clicks, events, parser, stopAt);
}

// Each component is limited to 0..1, scaled to 0..255 and written as two digits. Red 1.0, green
// 0.5 and blue 0 give 255, 128 (from 127.5) and 0, so "#FF8000"; a component of 1.2 is written as
// FF.
std::string VelmoraProject::hexString(const RGBColor& color)
{
    auto component = [](double value) -> long {
        if (!std::isfinite(value))
            return 0;
        // Narrowing to float before rounding affects values just under a half: 127.499999 becomes
        // 127.5 as a float and rounds to 128, where the double would give 127. Changing the type
        // can therefore change stored colour texts.
        const float scaled = static_cast<float>(std::clamp(value, 0.0, 1.0) * 255.0);
        return std::lround(scaled);
    };
    // One non-finite component turns the whole colour black, instead of zeroing that component and
    // leaving a different hue.
    if (!std::isfinite(color.red) || !std::isfinite(color.green) || !std::isfinite(color.blue))
        return "#000000";
    // Exactly "#", six digits and the terminating zero; the limit of 255 per component keeps each
    // at two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02lX%02lX%02lX", component(color.red), component(color.green),
                  component(color.blue));
    return text;
}
