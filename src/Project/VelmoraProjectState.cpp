// Capturing the working cue of the state into a project record and installing a record into the state.

#include "Project/VelmoraProject.h"

#include "CueModel/PaletteColorQt.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Project/AppStateDocument.h"
#include "Project/ProjectLimits.h"
#include "State/AppState.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using HAlign = AppState::TextHorizontalAlignment;
using VAlign = AppState::TextVerticalAlignment;

// A stored number that is not finite counts as no value.
std::optional<double> finite(const std::optional<double>& value)
{
    // Dropping NaN here matters because std::clamp passes NaN through unchanged. With the value
    // gone, the caller's value_or or if treats a bad number like a missing one.
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

// The float form serves the click volume, keeping its type without a detour through double.
std::optional<float> finite(const std::optional<float>& value)
{
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

// A stored colour text; a text without any hexadecimal digit gives black.
QColor storedColor(const std::string& text) { return qColorFromHex(text).value_or(QColor::fromRgbF(0, 0, 0, 1)); }

// The fallback covers an absent text only. A text that is present but unreadable gives black, not
// the fallback.
QColor storedColor(const std::optional<std::string>& text, const QColor& fallback)
{
    return text ? storedColor(*text) : fallback;
}

// Absent and unrecognised texts both come back empty, so callers that test the result leave the
// state's present choice alone in either case.
template <class E>
std::optional<E> storedChoice(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return fromString<E>(*text);
}

// Used for font names, where an empty text must count as no font chosen.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text)
{
    if (text && !text->empty())
        return text;
    return std::nullopt;
}

// The pair of alignments that one old corner name stands for.
struct LegacyPlacement {
    HAlign horizontal;
    VAlign vertical;
};

// Matches the whole text exactly, including case and the space: "Top Left" is found, "top left" is
// not. No match returns empty, so each caller can supply its own default corner.
std::optional<LegacyPlacement> legacyCorner(const std::string& text)
{
    static const std::pair<const char*, LegacyPlacement> corners[] = {
        {"Top Left", {HAlign::left, VAlign::top}},         {"Top Center", {HAlign::center, VAlign::top}},
        {"Top Right", {HAlign::right, VAlign::top}},       {"Bottom Left", {HAlign::left, VAlign::bottom}},
        {"Bottom Center", {HAlign::center, VAlign::bottom}}, {"Bottom Right", {HAlign::right, VAlign::bottom}},
    };
    for (const auto& [name, placement] : corners)
        if (text == name)
            return placement;
    return std::nullopt;
}

// An unknown corner name puts the counter at the top right. Only the alignments are set; the x and
// y offsets stay as they are.
void applyLegacyCounterPosition(const std::string& position, AppState& app)
{
    const auto placement = legacyCorner(position).value_or(LegacyPlacement{HAlign::right, VAlign::top});
    app.setCounterAlignH(placement.horizontal);
    app.setCounterAlignV(placement.vertical);
}

// Same as for the counter, except that an unknown name puts the cue name at the bottom centre.
void applyLegacyCueNamePosition(const std::string& position, AppState& app)
{
    const auto placement = legacyCorner(position).value_or(LegacyPlacement{HAlign::center, VAlign::bottom});
    app.setCueNameAlignH(placement.horizontal);
    app.setCueNameAlignV(placement.vertical);
}

// Loads the record's MIDI file by bookmark, else by path; true when loaded or when there is none.
// Bookmark bytes that are not ours (written on another platform) fall back to the stored path.
bool loadRecordMIDI(const VelmoraProject& project, AppState& app)
{
    // The bookmark is tried first and the plain path second. Once the bookmark branch is taken its
    // result is final: a failed resolve or load does not go on to the stored path.
    if (project.midiFileBookmarkData) {
        const QByteArray bytes = QByteArray::fromStdString(*project.midiFileBookmarkData);
        const auto storedPath = Bookmark::storedPath(bytes);
        // A readable stored path marks the bookmark as usable here. Without one, the bookmark is
        // still tried when the record has no plain path, since nothing else could find the file.
        if (storedPath || !project.midiFilePath) {
            const auto resolved = Bookmark::resolve(bytes);
            if (!resolved) {
                // The message names the file when the bookmark reveals its path, and stays general
                // otherwise.
                app.setLoadError(storedPath ? Error::noSuchFile(*storedPath).message()
                                            : std::string("The MIDI file of this project could not be found. "
                                                          "Check that it still exists, then open the project again."));
                return false;
            }
            return app.loadMIDI(resolved->path, false);
        }
    }
    if (project.midiFilePath) {
        // The error_code form keeps exists from throwing; a path that cannot be examined is
        // reported as not found.
        std::error_code error;
        if (!std::filesystem::exists(*project.midiFilePath, error)) {
            app.setLoadError(std::string("MIDI file not found at saved path."));
            return false;
        }
        return app.loadMIDI(*project.midiFilePath, false);
    }
    // A cue without MIDI is valid, so apply must go on and install the rest.
    return true;
}

} // namespace

// Delegates to the RGBColor form so that both kinds of colour round alike. A colour with no sRGB
// components becomes a default RGBColor first.
std::string VelmoraProject::hexString(const QColor& color)
{
    const auto components = srgbComponents(color);
    return hexString(components.value_or(RGBColor{}));
}

// Copies the state field by field and stamps the current version. The legacy corner names and the
// two size scales are left without a value; since both horizontal alignments are written, apply
// will not look for corner names in such a record.
VelmoraProject::VelmoraProject(const AppState& app)
{
    schemaVersion = currentSchemaVersion;
    // Path and bookmark are stored side by side. The bookmark may not be obtainable, and then the
    // path alone lets loadRecordMIDI find the file.
    if (const auto& url = app.midiFileURL()) {
        midiFilePath = url->string();
        if (auto bookmark = Bookmark::make(*url))
            midiFileBookmarkData = bookmark->toStdString();
    }
    smpteTimecode = app.smpteTimecode;
    recordingSettings = app.recordingSettings;
    cueFrameRate = app.cueFrameRate();
    startingBar = app.startingBar();
    selectedFrameRate = AppStateTypes::rawValue(app.selectedFrameRate());
    exportMatchSource = app.exportMatchSource();
    lastExportedStartTimecode = app.lastExportedStartTimecode();
    additionalVideoTime = app.additionalVideoTime();
    enableCounter = app.enableCounter();
    enableMeterOverlay = app.enableMeterOverlay();
    endLabel = app.endLabel();
    countInLabel = app.countInLabel();
    enableCountInOverlay = app.enableCountInOverlay();
    enableStreamers = app.enableStreamers();
    showHitZone = app.showHitZone();
    showBlackBars = app.showBlackBars();
    // Enumerated choices are saved as text, here and below, and read back through storedChoice.
    // Changing what toString gives would make older records fall back to the state's own choice.
    letterboxAspectRatioRaw = std::string(toString(app.letterboxAspectRatio()));
    cueName = app.cueName();
    enableCueName = app.enableCueName();
    hitZoneWidth = app.hitZoneWidth();
    hitZoneLineThickness = 2.0;
    hitZoneOpacity = app.hitZoneOpacity();
    enablePunches = app.enablePunches();
    enableFlutters = app.enableFlutters();
    punchColorHex = hexString(app.punchColor());
    punchSize = app.punchSize();
    punchOpacity = app.punchOpacity();
    // A duration of zero is stored as no value, and apply turns no value back into 0, so the round
    // trip holds.
    if (app.punchDurationMS() > 0)
        punchDurationMS = app.punchDurationMS();
    countInBeats = app.countInBeats();
    clickPulse = app.clickPulse();
    // May be without a value, which differs from an empty list: without one, the click-out fields
    // captured next decide the click events.
    clickEvents = app.clickEvents();
    clickOutEnabled = app.clickOutEnabled();
    clickOutBar = app.clickOutBar();
    clickOutBeat = app.clickOutBeat();
    isClickMuted = app.isClickMuted();
    streamerOpacity = app.streamerOpacity();
    previewBackgroundColorHex = hexString(app.previewBackgroundColor());
    hitZoneColorHex = hexString(app.hitZoneColor());
    counterAlignH = std::string(toString(app.counterAlignH()));
    counterAlignV = std::string(toString(app.counterAlignV()));
    counterX = app.counterX();
    counterY = app.counterY();
    cueNameAlignH = std::string(toString(app.cueNameAlignH()));
    cueNameAlignV = std::string(toString(app.cueNameAlignV()));
    cueNameX = app.cueNameX();
    cueNameY = app.cueNameY();
    clickVolume = app.clickVolume();
    textColorHex = hexString(app.textColor());
    meterTextColorHex = hexString(app.meterTextColor());
    cueNameTextColorHex = hexString(app.cueNameTextColor());
    textFontName = app.textFontName();
    cueNameFontName = app.cueNameFontName();
    counterFontSizePt = app.counterFontSizePt();
    cueNameFontSizePt = app.cueNameFontSizePt();
    counterFontBold = app.counterFontBold();
    counterFontItalic = app.counterFontItalic();
    counterFontUnderline = app.counterFontUnderline();
    cueNameFontBold = app.cueNameFontBold();
    cueNameFontItalic = app.cueNameFontItalic();
    cueNameFontUnderline = app.cueNameFontUnderline();
    counterBackgroundEnabled = app.counterBackgroundEnabled();
    counterBackgroundColorHex = hexString(app.counterBackgroundColor());
    counterBackgroundOpacity = app.counterBackgroundOpacity();
    cueNameBackgroundEnabled = app.cueNameBackgroundEnabled();
    cueNameBackgroundColorHex = hexString(app.cueNameBackgroundColor());
    cueNameBackgroundOpacity = app.cueNameBackgroundOpacity();
    exportResolution = std::string(toString(app.selectedResolution()));
    exportCodec = std::string(toString(app.selectedExportCodec()));
    clickTrackPreset = std::string(toString(app.selectedClickTrackPreset()));
    accentDownbeat = app.accentDownbeat();
    activeStreamers = app.activeStreamers();
    activePunches = app.activePunches();
    activeFlutters = app.activeFlutters();
    colorPalette = app.colorPalette();
}

// Loading the MIDI file is the one step that can return false, so it runs before the setters that
// install the record. They follow the load, so the record's values replace anything loading put
// into the same settings. Absent values take one of two routes: a fixed default, or leaving the
// state's setting as it was.
bool VelmoraProject::apply(AppState& app) const
{
    const QColor white = Qt::white;

    // Cleared first, so that an error seen afterwards belongs to this load and not to an earlier
    // one.
    app.setLoadError(std::nullopt);
    if (!loadRecordMIDI(*this, app))
        return false;

    app.smpteTimecode = smpteTimecode;
    app.recordingSettings = recordingSettings.value_or(RecordingSettings{});

    // A missing or non-finite rate clears the state's cue rate instead of keeping the previous
    // cue's.
    app.setCueFrameRate(finite(cueFrameRate));
    // ProjectLimits works on the stored 64-bit number and the cast to int follows. Casting first
    // could turn an oversized number into a plausible wrong bar.
    app.setStartingBar(static_cast<int>(ProjectLimits::startingBar(startingBar)));
    app.setExportMatchSource(exportMatchSource.value_or(false));
    app.setLastExportedStartTimecode(lastExportedStartTimecode);

    // A number that matches no known frame rate leaves the selected rate unchanged.
    if (auto rate = AppStateTypes::frameRateFromRawValue(selectedFrameRate))
        app.setSelectedFrameRate(*rate);

    if (std::isfinite(additionalVideoTime))
        app.setAdditionalVideoTime(additionalVideoTime);
    app.setEnableCounter(enableCounter);
    app.setEnableMeterOverlay(enableMeterOverlay);
    // These defaults replace an absent label only; a stored empty label is installed as empty.
    app.setEndLabel(endLabel.value_or("END"));
    app.setCountInLabel(countInLabel.value_or("Into"));
    app.setEnableCountInOverlay(enableCountInOverlay.value_or(true));
    app.setEnableStreamers(enableStreamers);

    // Records before version 2 had no hit-zone settings worth keeping.
    if (!schemaVersion || *schemaVersion < 2) {
        // An absent version counts as version 1, so this branch sets fixed values and ignores any
        // hit-zone fields the record holds.
        app.setShowHitZone(true);
        app.setHitZoneWidth(0.015);
        app.setHitZoneColor(white);
        app.setHitZoneOpacity(1.0);
    } else {
        app.setShowHitZone(showHitZone);
        // A width of 0.5 becomes 0.1 and 0.001 becomes 0.002, but 0, a negative or a non-finite
        // width gives the default 0.015, not the lower limit.
        app.setHitZoneWidth(std::isfinite(hitZoneWidth) && hitZoneWidth > 0 ? std::clamp(hitZoneWidth, 0.002, 0.1)
                                                                             : 0.015);
        app.setHitZoneColor(storedColor(hitZoneColorHex, white));
        app.setHitZoneOpacity(std::clamp(finite(hitZoneOpacity).value_or(1.0), 0.0, 1.0));
    }

    app.setEnablePunches(enablePunches.value_or(true));
    app.setEnableFlutters(enableFlutters.value_or(true));
    app.setPunchColor(storedColor(punchColorHex, white));
    // Zero and negative sizes count as unset: 0.9 becomes 0.5 and 0.01 becomes 0.05, while 0 gives
    // 0.35.
    const auto size = finite(punchSize);
    app.setPunchSize(size && *size > 0 ? std::clamp(*size, 0.05, 0.5) : 0.35);
    app.setPunchOpacity(std::clamp(finite(punchOpacity).value_or(1.0), 0.0, 1.0));
    // Absent means 0, matching what capture leaves out. A stored 2500 is cut to 1000.
    app.setPunchDurationMS(std::clamp(finite(punchDurationMS).value_or(0.0), 0.0, 1000.0));
    app.setCountInBeats(static_cast<int>(ProjectLimits::countInBeats(countInBeats.value_or(0))));

    app.setClickPulse(clickPulse.value_or(ClickPulse::notatedBeat));
    // The absent state is passed on as such. Installing an empty list in its place would make
    // resolveClickEvents ignore the click-out fields set below.
    if (clickEvents)
        app.setClickEvents(ClickAutomation::normalized(*clickEvents));
    else
        app.setClickEvents(std::nullopt);
    // The selection holds event ids of the cue being replaced, which need not exist in the new
    // one.
    app.setClickSelection(OrderedSelection<Uuid>{});
    app.setClickOutEnabled(clickOutEnabled.value_or(false));
    // Kept as a displayed bar number; the conversion to a file bar happens in resolveClickEvents,
    // so converting here as well would shift it twice.
    app.setClickOutBar(static_cast<int>(ProjectLimits::clickOutBar(clickOutBar.value_or(1))));
    app.setClickOutBeat(static_cast<int>(ProjectLimits::clickOutBeat(clickOutBeat.value_or(1))));

    app.setIsClickMuted(isClickMuted.value_or(false));

    app.setShowBlackBars(showBlackBars.value_or(true));
    if (auto ratio = storedChoice<AppState::LetterboxAspectRatio>(letterboxAspectRatioRaw))
        app.setLetterboxAspectRatio(*ratio);
    app.setCueName(cueName.value_or(std::string()));
    app.setEnableCueName(enableCueName.value_or(true));
    app.setStreamerOpacity(finite(streamerOpacity).value_or(1.0));
    // Without a stored colour the state's background stays, unlike the punch and hit-zone colours,
    // which fall back to white.
    if (previewBackgroundColorHex)
        app.setPreviewBackgroundColor(storedColor(*previewBackgroundColorHex));

    // From here to the cue name's x offset, an absent or unusable value leaves the state's
    // placement in force.
    if (auto align = storedChoice<HAlign>(counterAlignH))
        app.setCounterAlignH(*align);
    if (auto align = storedChoice<VAlign>(counterAlignV))
        app.setCounterAlignV(*align);
    if (auto x = finite(counterX))
        app.setCounterX(*x);
    if (auto y = finite(counterY))
        app.setCounterY(*y);
    if (auto align = storedChoice<HAlign>(cueNameAlignH))
        app.setCueNameAlignH(*align);
    if (auto align = storedChoice<VAlign>(cueNameAlignV))
        app.setCueNameAlignV(*align);
    if (auto x = finite(cueNameX))
        app.setCueNameX(*x);
    // Unlike the other three offsets, a missing y for the cue name resets to 0, so the previous
    // cue's offset does not carry over.
    app.setCueNameY(finite(cueNameY).value_or(0.0));

    // Corner names count only when the horizontal alignment has no stored text. Even an
    // unrecognised text blocks them, because presence is tested and not the decoded result.
    // Running after the alignments above, the corner also replaces a vertical alignment set there.
    if (!counterAlignH && counterPosition)
        applyLegacyCounterPosition(*counterPosition, app);
    if (!cueNameAlignH && cueNamePosition)
        applyLegacyCueNamePosition(*cueNamePosition, app);

    if (auto volume = finite(clickVolume))
        app.setClickVolume(*volume);

    app.setTextColor(storedColor(textColorHex));
    // Must follow setTextColor: without its own colour the meter takes the text colour just
    // installed. Moved earlier, it would pick up the previous cue's colour.
    app.setMeterTextColor(meterTextColorHex ? storedColor(*meterTextColorHex) : app.textColor());
    app.setCueNameTextColor(storedColor(cueNameTextColorHex, white));

    if (auto font = nonEmpty(textFontName))
        app.setTextFontName(*font);
    // The cue name's font falls back to the record's counter font and, when that is missing or
    // empty too, stays as the state has it.
    if (auto font = nonEmpty(cueNameFontName))
        app.setCueNameFontName(*font);
    else if (auto counterFont = nonEmpty(textFontName))
        app.setCueNameFontName(*counterFont);
    // Sizes have fixed defaults, 96 and 72 points, whereas the style flags below keep the state's
    // value when absent.
    app.setCounterFontSizePt(finite(counterFontSizePt).value_or(96));
    app.setCueNameFontSizePt(finite(cueNameFontSizePt).value_or(72));
    if (counterFontBold)
        app.setCounterFontBold(*counterFontBold);
    if (counterFontItalic)
        app.setCounterFontItalic(*counterFontItalic);
    if (counterFontUnderline)
        app.setCounterFontUnderline(*counterFontUnderline);
    if (cueNameFontBold)
        app.setCueNameFontBold(*cueNameFontBold);
    if (cueNameFontItalic)
        app.setCueNameFontItalic(*cueNameFontItalic);
    if (cueNameFontUnderline)
        app.setCueNameFontUnderline(*cueNameFontUnderline);

    app.setCounterBackgroundEnabled(counterBackgroundEnabled.value_or(false));
    if (counterBackgroundColorHex)
        app.setCounterBackgroundColor(storedColor(*counterBackgroundColorHex));
    // A missing or non-finite opacity becomes 0.6 for either background, even while that
    // background is switched off.
    app.setCounterBackgroundOpacity(finite(counterBackgroundOpacity).value_or(0.6));
    app.setCueNameBackgroundEnabled(cueNameBackgroundEnabled.value_or(false));
    if (cueNameBackgroundColorHex)
        app.setCueNameBackgroundColor(storedColor(*cueNameBackgroundColorHex));
    app.setCueNameBackgroundOpacity(finite(cueNameBackgroundOpacity).value_or(0.6));

    // A resolution, codec or preset text this app does not recognise leaves the present selection.
    if (auto resolution = storedChoice<AppState::ExportResolution>(exportResolution))
        app.setSelectedResolution(*resolution);
    if (auto codec = storedChoice<AppState::ExportCodec>(exportCodec))
        app.setSelectedExportCodec(*codec);
    if (auto preset = storedChoice<AppState::ClickTrackPreset>(clickTrackPreset))
        app.setSelectedClickTrackPreset(*preset);

    if (accentDownbeat)
        app.setAccentDownbeat(*accentDownbeat);

    app.setActiveStreamers(activeStreamers);
    // Punches owned by a streamer are made from it again; only free punches are installed.
    auto punches = activePunches.value_or(std::vector<PunchConfig>{});
    // Works on a copy, so the const record keeps its full list: of three punches, one with a
    // streamerID, two are installed.
    std::erase_if(punches, [](const PunchConfig& punch) { return punch.streamerID.has_value(); });
    app.setActivePunches(std::move(punches));
    app.setActiveFlutters(activeFlutters.value_or(std::vector<FlutterConfig>{}));
    app.setColorPalette(colorPalette);

    // Earlier undo and redo steps belong to the cue just replaced; clearing after the setters also
    // drops steps made while installing.
    app.setUndoStack({});
    app.setRedoStack({});
    app.clearTimelineSelection();
    // Comes last, when the MIDI file and the cue's settings are in place for finding its start.
    ProjectDocument::placePlayheadAtCueStart(app);
    return true;
}
