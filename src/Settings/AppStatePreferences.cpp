// The remembered preferences of the state: written to the user's defaults and read back.

#include "CueModel/PaletteColor.h"
#include "CueModel/PaletteColorQt.h"
#include "CueModel/StoredFormat.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraProject.h"
#include "Settings/PreferenceValues.h"
#include "State/AppState.h"

#include <QPointer>

#include <charconv>
#include <cmath>
#include <memory>

namespace {

// A recent list as stored: the JSON array of its entries, newest first; throws when it cannot be encoded.
QByteArray encodeRecentList(const std::vector<AppState::RecentFileEntry>& entries)
{
    // Written in the same StoredFormat that decodeRecentList expects back. A failure leaves as an
    // exception, which savePreferences catches separately for each list.
    return QByteArray::fromStdString(StoredFormat::dump(StoredFormat::encode(entries)));
}

// A stored recent list, held to the list's limit; nothing when the bytes are not such a list.
std::optional<std::vector<AppState::RecentFileEntry>> decodeRecentList(const QByteArray& bytes)
{
    // The view borrows the array's memory with an explicit length, so nothing is copied for it and
    // no terminating zero is needed. The bytes have to stay alive until the call returns.
    return PreferenceValues::recentFiles(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                         ProjectLimits::maximumRecentFiles);
}

// The rate's number as the shortest text that reads back the same, whole numbers with ".0" ("24.0", "23.976").
QString frameRateText(AppState::FrameRate rate)
{
    // The shortest form of a double needs at most 24 characters, sign and exponent included, so 32
    // bytes are enough and the error code of to_chars is not looked at.
    char buffer[32];
    // to_chars writes no terminating zero and ignores the locale. The text is therefore built from
    // the two pointers, and the decimal mark stays a point on each system.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, AppStateTypes::rawValue(rate)).ptr;
    std::string text(buffer, end);
    // 24 comes out as "24" and becomes "24.0", while "23.976" already has its point. A text with
    // an exponent is left alone, because "1e+30.0" would no longer read as one number.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

// A stored rate: the whole text as a decimal number equal to one of the eight rates.
std::optional<AppState::FrameRate> frameRateOfText(const QString& stored)
{
    // Kept in a named variable because from_chars returns a pointer into this buffer, and that
    // pointer is compared with the buffer's end below.
    const std::string text = stored.toStdString();
    double number = 0;
    // from_chars ignores the locale and skips neither leading spaces nor a plus sign, so " 24" and
    // "+24" are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number followed by anything else is refused too: "24fps" reads as 24 but stops at the "f",
    // short of the end. "24" and "24.0" both pass and give the same rate.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return AppStateTypes::frameRateFromRawValue(number);
}

// Reads of the preference rows. A stored number that is not finite counts as missing.
class PreferenceReader {
public:
    // Only a reference is kept, so the defaults must outlive the reader. Each read below returns
    // an empty optional for "leave the setting alone", which assignIf then acts on.
    explicit PreferenceReader(const UserDefaults& defaults) : defaults_(defaults) {}

    // Tells presence alone, whatever the value is. The restore uses it to decide whether an older
    // position text still counts.
    bool has(const char* key) const { return defaults_.contains(key); }
    std::optional<QString> text(const char* key) const { return defaults_.stringValue(key); }
    std::optional<bool> flag(const char* key) const { return defaults_.boolValue(key); }
    std::optional<QByteArray> data(const char* key) const { return defaults_.dataValue(key); }

    std::optional<double> number(const char* key) const
    {
        // The finite check sits here so that the size, offset, width and opacity reads, which go
        // through this method, never pass a NaN or an infinity on to their range helpers.
        const auto value = defaults_.doubleValue(key);
        return value && std::isfinite(*value) ? value : std::nullopt;
    }

    std::optional<float> singleNumber(const char* key) const
    {
        // A number can be finite as a double and still too large for a float. 1e39 lies above the
        // largest float, about 3.4e38, and so counts as missing.
        const auto value = number(key);
        if (!value || !std::isfinite(static_cast<float>(*value)))
            return std::nullopt;
        return static_cast<float>(*value);
    }

    std::optional<qint64> integer(const char* key) const
    {
        // The first read is only a gate against missing and non-finite rows. The value returned
        // comes from the store's own integer read, not from rounding the double here.
        if (!number(key))
            return std::nullopt;
        return defaults_.integerValue(key);
    }

    template <TextEnum E>
    std::optional<E> choice(const char* key) const
    {
        // A text that names no value of E gives nothing, just like a missing row, so a renamed or
        // unknown choice leaves the current setting in place.
        const auto stored = text(key);
        return stored ? fromString<E>(stored->toStdString()) : std::nullopt;
    }

    // An empty name, or one far longer than any font family's, leaves the font as it is.
    std::optional<std::string> fontName(const char* key) const
    {
        const auto stored = text(key);
        // The length is tested on the stored text before it is converted, so an oversized row is
        // dropped early. The check of the name itself then works on the UTF-8 form.
        if (!stored || stored->size() > qsizetype(PreferenceValues::maximumFontNameLength))
            return std::nullopt;
        std::string name = stored->toStdString();
        if (!PreferenceValues::isSaneFontName(name))
            return std::nullopt;
        return name;
    }

    // A number held to the range the appearance editor gives it.
    std::optional<double> fontSize(const char* key) const
    {
        const auto value = number(key);
        // An out-of-range size is adjusted and still applied, not dropped. applySettingsProfile
        // uses the same helper, so a restored size and a profile's size obey one range.
        return value ? std::optional<double>(PreferenceValues::fontSize(*value)) : std::nullopt;
    }

    std::optional<double> offset(const char* key) const
    {
        const auto value = number(key);
        return value ? std::optional<double>(PreferenceValues::offset(*value)) : std::nullopt;
    }

    // Every present text gives a colour; one without leading hexadecimal digits gives black.
    std::optional<QColor> color(const char* key) const
    {
        const auto stored = text(key);
        if (!stored)
            return std::nullopt;
        return PreferenceValues::color(stored->toStdString());
    }

    // A width or size: non-positive values take the fallback, others are held to the range.
    std::optional<double> bounded(const char* key, double low, double high, double fallback) const
    {
        // With the hit zone's arguments 0.002, 0.1 and 0.015, a stored 0.5 gives 0.1, 0.001 gives
        // 0.002 and 0 gives 0.015. A missing row gives nothing, so the fallback does not apply to
        // it.
        const auto value = number(key);
        if (!value)
            return std::nullopt;
        return PreferenceValues::bounded(*value, low, high, fallback);
    }

    std::optional<double> opacity(const char* key) const
    {
        const auto value = number(key);
        return value ? std::optional<double>(PreferenceValues::opacity(*value)) : std::nullopt;
    }

private:
    // Not owned. The reader in restorePreferencesFromUserDefaults is a local variable and ends
    // with that call.
    const UserDefaults& defaults_;
};

// Calls the setter only when there is a value, which is how a missing row keeps the setting in
// use. The setter gets a const reference, so a lambda taking its argument by value has a copy of
// its own and may move from it, as the recent lists do.
template <class T, class Setter>
void assignIf(const std::optional<T>& value, Setter&& set)
{
    if (value)
        set(*value);
}

// A legacy position text as its two alignments; nothing for a text outside the six.
std::optional<std::pair<AppState::TextHorizontalAlignment, AppState::TextVerticalAlignment>>
legacyPosition(const QString& text)
{
    using H = AppState::TextHorizontalAlignment;
    using V = AppState::TextVerticalAlignment;
    // Maps the older combined texts to the pair of alignments that now have separate rows. The
    // spelling is stored data, so changing a name here would stop existing rows from matching.
    static const std::pair<const char*, std::pair<H, V>> positions[] = {
        {"Top Left", {H::left, V::top}},           {"Top Center", {H::center, V::top}},
        {"Top Right", {H::right, V::top}},         {"Bottom Left", {H::left, V::bottom}},
        {"Bottom Center", {H::center, V::bottom}}, {"Bottom Right", {H::right, V::bottom}},
    };
    // The comparison is exact in case and spacing, so "top left" matches nothing. What happens
    // then is up to the caller, and both callers substitute a default.
    for (const auto& [name, alignment] : positions)
        if (text == QLatin1String(name))
            return alignment;
    return std::nullopt;
}

} // namespace

// Writes the current values row by row, then syncs once and asks once whether the store refused.
// Numbers go out as they are; ranges are applied when restorePreferencesFromUserDefaults reads
// them. A row added here needs its counterpart there, with the same key and a matching type.
void AppState::savePreferences()
{
    // A state outside the user's environment leaves the defaults untouched, so callers such as
    // resetPreferences can call this without checking first.
    if (!usesUserEnvironment)
        return;
    UserDefaults& defaults = UserDefaults::standard();
    // The length is passed along because a string_view need not end in a zero.
    auto text = [&](const char* key, std::string_view value) {
        defaults.setValue(key, QString::fromUtf8(value.data(), qsizetype(value.size())));
    };
    // The typed parameters of these helpers fix what is stored: whatever goes through number is
    // kept as a double, whatever goes through flag as a bool.
    auto flag = [&](const char* key, bool value) { defaults.setValue(key, value); };
    auto number = [&](const char* key, double value) { defaults.setValue(key, value); };
    // Colours are stored as hexadecimal text made by the same function that the profile snapshot
    // uses, and PreferenceValues::color reads both back.
    auto color = [&](const char* key, const QColor& value) { text(key, VelmoraProject::hexString(value)); };

    // The rate is a text row, not a number. frameRateOfText reads it back and accepts it only when
    // it equals a known rate.
    defaults.setValue("pref_frameRate", frameRateText(selectedFrameRate()));
    text("pref_resolution", toString(selectedResolution()));
    text("pref_exportCodec", toString(selectedExportCodec()));
    flag("pref_exportMatchSource", exportMatchSource());
    text("pref_clickTrackPreset", toString(selectedClickTrackPreset()));
    text("pref_fontName", textFontName());
    text("pref_cueNameFontName", cueNameFontName());
    number("pref_counterFontSize", counterFontSizePt());
    number("pref_cueNameFontSize", cueNameFontSizePt());
    flag("pref_counterFontBold", counterFontBold());
    flag("pref_counterFontItalic", counterFontItalic());
    flag("pref_counterFontUnderline", counterFontUnderline());
    flag("pref_cueNameFontBold", cueNameFontBold());
    flag("pref_cueNameFontItalic", cueNameFontItalic());
    flag("pref_cueNameFontUnderline", cueNameFontUnderline());
    // Handed over in the getter's own type instead of being widened by number. The restore reads
    // it back with singleNumber, which also checks that it fits a float.
    defaults.setValue("pref_clickVolume", clickVolume());
    number("pref_streamerOpacity", streamerOpacity());
    flag("pref_enableCounter", enableCounter());
    flag("pref_enableMeter", enableMeterOverlay());
    flag("pref_enableCountIn", enableCountInOverlay());
    flag("pref_enableStreamers", enableStreamers());
    // The cast selects a 64-bit integer row, matching the integer read in the restore.
    defaults.setValue("pref_startingBar", qint64(startingBar()));
    flag("pref_enableCueName", enableCueName());
    flag("pref_isClickMuted", isClickMuted());
    text("pref_clickPulse", toString(clickPulse()));
    flag("pref_accentDownbeat", accentDownbeat());
    flag("pref_autosaveEnabled", autosaveEnabled());
    text("pref_displayMode", toString(timelineDisplayMode()));
    flag("pref_snapToBars", snapToBarsInBarsAndBeats());
    text("pref_counterAlignH", toString(counterAlignH()));
    text("pref_counterAlignV", toString(counterAlignV()));
    number("pref_counterX", counterX());
    number("pref_counterY", counterY());
    text("pref_cueNameAlignH", toString(cueNameAlignH()));
    text("pref_cueNameAlignV", toString(cueNameAlignV()));
    number("pref_cueNameX", cueNameX());
    number("pref_cueNameY", cueNameY());
    color("pref_textColor", textColor());
    color("pref_meterTextColor", meterTextColor());
    color("pref_cueNameTextColor", cueNameTextColor());
    color("pref_previewBgColor", previewBackgroundColor());
    flag("pref_showBlackBars", showBlackBars());
    text("pref_letterboxAspectRatio", toString(letterboxAspectRatio()));
    flag("pref_counterBackgroundEnabled", counterBackgroundEnabled());
    color("pref_counterBackgroundColor", counterBackgroundColor());
    number("pref_counterBackgroundOpacity", counterBackgroundOpacity());
    flag("pref_cueNameBackgroundEnabled", cueNameBackgroundEnabled());
    color("pref_cueNameBackgroundColor", cueNameBackgroundColor());
    number("pref_cueNameBackgroundOpacity", cueNameBackgroundOpacity());
    flag("pref_showHitZone", showHitZone());
    number("pref_hitZoneWidth", hitZoneWidth());
    color("pref_hitZoneColor", hitZoneColor());
    number("pref_hitZoneOpacity", hitZoneOpacity());
    flag("pref_enablePunches", enablePunches());
    flag("pref_enableFlutters", enableFlutters());
    color("pref_punchColor", punchColor());
    number("pref_punchSize", punchSize());
    number("pref_punchOpacity", punchOpacity());
    defaults.setValue("pref_countInBeats", qint64(countInBeats()));

    // A list that cannot be encoded keeps the value stored before.
    for (const auto& [key, list] : {std::pair{"recentMIDIFilesBookmarks", &recentMIDIFiles()},
                                    std::pair{"recentProjectFilesBookmarks", &recentProjectFiles()}}) {
        // The try stands inside the loop, so a MIDI list that cannot be encoded does not stop the
        // project list from being stored.
        try {
            defaults.setValue(key, encodeRecentList(*list));
        } catch (const std::exception&) {
        }
    }
    // The refusal is asked for after the rows have been set and synced, so a single check covers
    // the whole batch.
    defaults.sync();
    // Told once, after the change that made the settings too large (a recent file, a palette colour).
    if (auto refusal = defaults.takeRefusal())
        setSaveError(std::move(*refusal));
}

// The text is split into two alignments: "Bottom Left" sets left and bottom. The X and Y offsets
// are not touched.
void AppState::applyLegacyCounterPosition(const QString& text, AppState& state)
{
    // An unknown text still sets an alignment, namely top right, the same place resetPreferences
    // gives the counter.
    const auto alignment =
        legacyPosition(text).value_or(std::pair{TextHorizontalAlignment::right, TextVerticalAlignment::top});
    state.setCounterAlignH(alignment.first);
    state.setCounterAlignV(alignment.second);
}

void AppState::applyLegacyCueNamePosition(const QString& text, AppState& state)
{
    // Falls back to bottom centre for an unknown text, which is where resetPreferences puts the
    // cue name.
    const auto alignment =
        legacyPosition(text).value_or(std::pair{TextHorizontalAlignment::center, TextVerticalAlignment::bottom});
    state.setCueNameAlignH(alignment.first);
    state.setCueNameAlignV(alignment.second);
}

// Reads the stored rows back through the ordinary setters. A row that is missing or does not read
// leaves the value the state already has, with the match-source flag as the exception. It belongs
// before the user changes anything, since stored rows overwrite what is in memory.
void AppState::restorePreferencesFromUserDefaults()
{
    // A state outside the user's environment never reads the user's defaults.
    if (!usesUserEnvironment)
        return;
    // The click observers leave the engine alone while this is up; it comes down however the restore ends.
    isRestoringPreferences = true;
    // Used as a scope guard, not as an owner: the pointer is the member's address and the deleter
    // sets the flag to false instead of freeing anything. It runs on a normal return and when an
    // exception leaves the function.
    const std::unique_ptr<bool, void (*)(bool*)> lowered(&isRestoringPreferences, [](bool* flag) { *flag = false; });
    const PreferenceReader read(UserDefaults::standard());

    // A palette that does not decode, or decodes to no colours, is passed over, so the state is
    // never left with an empty palette from here.
    if (const auto palette = read.data("savedStreamerPaletteV3")) {
        auto decoded = decodePalette(palette->toStdString());
        if (decoded && !decoded->empty())
            setColorPalette(std::move(*decoded));
    }

    // Two steps can each end in nothing: the row may be missing, or its text may not be one of the
    // rates. Either way the selected rate stays.
    if (const auto rate = read.text("pref_frameRate"))
        assignIf(frameRateOfText(*rate), [&](FrameRate v) { setSelectedFrameRate(v); });
    assignIf(read.choice<ExportResolution>("pref_resolution"), [&](auto v) { setSelectedResolution(v); });
    // Unlike its neighbours this row has a default, so a missing value actively sets true, the
    // factory value, instead of keeping the current one.
    setExportMatchSource(read.flag("pref_exportMatchSource").value_or(true));
    assignIf(read.choice<ExportCodec>("pref_exportCodec"), [&](auto v) { setSelectedExportCodec(v); });
    assignIf(read.choice<ClickTrackPreset>("pref_clickTrackPreset"), [&](auto v) { setSelectedClickTrackPreset(v); });
    assignIf(read.fontName("pref_fontName"), [&](auto v) { setTextFontName(v); });
    assignIf(read.fontName("pref_cueNameFontName"), [&](auto v) { setCueNameFontName(v); });
    assignIf(read.fontSize("pref_counterFontSize"), [&](double v) { setCounterFontSizePt(v); });
    assignIf(read.fontSize("pref_cueNameFontSize"), [&](double v) { setCueNameFontSizePt(v); });
    assignIf(read.flag("pref_counterFontBold"), [&](bool v) { setCounterFontBold(v); });
    assignIf(read.flag("pref_counterFontItalic"), [&](bool v) { setCounterFontItalic(v); });
    assignIf(read.flag("pref_counterFontUnderline"), [&](bool v) { setCounterFontUnderline(v); });
    assignIf(read.flag("pref_cueNameFontBold"), [&](bool v) { setCueNameFontBold(v); });
    assignIf(read.flag("pref_cueNameFontItalic"), [&](bool v) { setCueNameFontItalic(v); });
    assignIf(read.flag("pref_cueNameFontUnderline"), [&](bool v) { setCueNameFontUnderline(v); });
    assignIf(read.singleNumber("pref_clickVolume"), [&](float v) { setClickVolume(v); });
    assignIf(read.number("pref_streamerOpacity"), [&](double v) { setStreamerOpacity(v); });
    assignIf(read.flag("pref_enableCounter"), [&](bool v) { setEnableCounter(v); });
    assignIf(read.flag("pref_enableMeter"), [&](bool v) { setEnableMeterOverlay(v); });
    assignIf(read.flag("pref_enableCountIn"), [&](bool v) { setEnableCountInOverlay(v); });
    assignIf(read.flag("pref_enableStreamers"), [&](bool v) { setEnableStreamers(v); });
    // The limit is applied to the 64-bit value before the cast to int. Casting first could turn a
    // huge stored number into an unrelated bar that passes the limit.
    assignIf(read.integer("pref_startingBar"), [&](qint64 v) { setStartingBar(int(ProjectLimits::startingBar(v))); });
    assignIf(read.flag("pref_enableCueName"), [&](bool v) { setEnableCueName(v); });
    assignIf(read.flag("pref_isClickMuted"), [&](bool v) { setIsClickMuted(v); });
    // The pulse's observer rebuilds the scheduled clicks.
    assignIf(read.choice<ClickPulse>("pref_clickPulse"), [&](ClickPulse v) { setClickPulse(v); });
    assignIf(read.flag("pref_accentDownbeat"), [&](bool v) { setAccentDownbeat(v); });
    assignIf(read.flag("pref_autosaveEnabled"), [&](bool v) { setAutosaveEnabled(v); });
    // "Min : Sec" is accepted as another name for the time display. Other texts must match a
    // current mode, or the display stays as it is.
    if (const auto mode = read.text("pref_displayMode"))
        assignIf(*mode == "Min : Sec" ? std::optional(TimelineDisplayMode::time)
                                      : fromString<TimelineDisplayMode>(mode->toStdString()),
                 [&](TimelineDisplayMode v) { setTimelineDisplayMode(v); });
    assignIf(read.flag("pref_snapToBars"), [&](bool v) { setSnapToBarsInBarsAndBeats(v); });
    assignIf(read.choice<TextHorizontalAlignment>("pref_counterAlignH"), [&](auto v) { setCounterAlignH(v); });
    assignIf(read.choice<TextVerticalAlignment>("pref_counterAlignV"), [&](auto v) { setCounterAlignV(v); });
    assignIf(read.offset("pref_counterX"), [&](double v) { setCounterX(v); });
    assignIf(read.offset("pref_counterY"), [&](double v) { setCounterY(v); });
    assignIf(read.choice<TextHorizontalAlignment>("pref_cueNameAlignH"), [&](auto v) { setCueNameAlignH(v); });
    assignIf(read.choice<TextVerticalAlignment>("pref_cueNameAlignV"), [&](auto v) { setCueNameAlignV(v); });
    assignIf(read.offset("pref_cueNameX"), [&](double v) { setCueNameX(v); });
    assignIf(read.offset("pref_cueNameY"), [&](double v) { setCueNameY(v); });

    // Positions kept before the alignments had keys of their own; the offsets stay as read.
    if (!read.has("pref_counterAlignH"))
        assignIf(read.text("pref_counterPosition"), [&](const QString& v) { applyLegacyCounterPosition(v, *this); });
    // The horizontal key alone decides. Once it exists, even with a value that does not read, the
    // older text is ignored, so it cannot override an alignment stored later.
    if (!read.has("pref_cueNameAlignH"))
        assignIf(read.text("pref_cueNamePosition"), [&](const QString& v) { applyLegacyCueNamePosition(v, *this); });

    assignIf(read.color("pref_textColor"), [&](const QColor& v) { setTextColor(v); });
    assignIf(read.color("pref_meterTextColor"), [&](const QColor& v) { setMeterTextColor(v); });
    assignIf(read.color("pref_cueNameTextColor"), [&](const QColor& v) { setCueNameTextColor(v); });
    assignIf(read.color("pref_previewBgColor"), [&](const QColor& v) { setPreviewBackgroundColor(v); });
    assignIf(read.flag("pref_showBlackBars"), [&](bool v) { setShowBlackBars(v); });
    assignIf(read.choice<LetterboxAspectRatio>("pref_letterboxAspectRatio"), [&](auto v) { setLetterboxAspectRatio(v); });
    assignIf(read.flag("pref_counterBackgroundEnabled"), [&](bool v) { setCounterBackgroundEnabled(v); });
    assignIf(read.color("pref_counterBackgroundColor"), [&](const QColor& v) { setCounterBackgroundColor(v); });
    assignIf(read.opacity("pref_counterBackgroundOpacity"), [&](double v) { setCounterBackgroundOpacity(v); });
    assignIf(read.flag("pref_cueNameBackgroundEnabled"), [&](bool v) { setCueNameBackgroundEnabled(v); });
    assignIf(read.color("pref_cueNameBackgroundColor"), [&](const QColor& v) { setCueNameBackgroundColor(v); });
    assignIf(read.opacity("pref_cueNameBackgroundOpacity"), [&](double v) { setCueNameBackgroundOpacity(v); });
    assignIf(read.flag("pref_showHitZone"), [&](bool v) { setShowHitZone(v); });
    // The range and fallback equal those in applySettingsProfile. Change both together, or the
    // same width would come out differently from a profile and from a restart.
    assignIf(read.bounded("pref_hitZoneWidth", 0.002, 0.1, 0.015), [&](double v) { setHitZoneWidth(v); });
    assignIf(read.color("pref_hitZoneColor"), [&](const QColor& v) { setHitZoneColor(v); });
    assignIf(read.opacity("pref_hitZoneOpacity"), [&](double v) { setHitZoneOpacity(v); });
    assignIf(read.flag("pref_enablePunches"), [&](bool v) { setEnablePunches(v); });
    assignIf(read.flag("pref_enableFlutters"), [&](bool v) { setEnableFlutters(v); });
    assignIf(read.color("pref_punchColor"), [&](const QColor& v) { setPunchColor(v); });
    // A stored 0.9 is held to 0.5, and 0 or a negative size becomes 0.35. applySettingsProfile
    // repeats these three numbers.
    assignIf(read.bounded("pref_punchSize", 0.05, 0.5, 0.35), [&](double v) { setPunchSize(v); });
    assignIf(read.opacity("pref_punchOpacity"), [&](double v) { setPunchOpacity(v); });
    // Limited while still 64 bits wide, for the same reason as the starting bar.
    assignIf(read.integer("pref_countInBeats"), [&](qint64 v) { setCountInBeats(int(ProjectLimits::countInBeats(v))); });

    // A list that is missing or does not read leaves the one in use; an empty list is kept, and
    // an entry that does not read is skipped.
    if (const auto bytes = read.data("recentMIDIFilesBookmarks"))
        assignIf(decodeRecentList(*bytes), [&](auto v) { setRecentMIDIFiles(std::move(v)); });
    if (const auto bytes = read.data("recentProjectFilesBookmarks"))
        assignIf(decodeRecentList(*bytes), [&](auto v) { setRecentProjectFiles(std::move(v)); });

    // The name list is refreshed through the main queue instead of by a direct call. The QPointer
    // turns null if the state is destroyed, so no dangling pointer to it is handed over.
    MainQueue::deliver(QPointer<AppState>(this), [](AppState& state) { state.refreshSavedSettingsProfileNames(); });
}

// Changes the values in memory first and stores them with one savePreferences at the end. Outside
// the user's environment the state is still reset, but nothing is written. The colour palette, the
// recent lists and the saved profiles have no setter here.
void AppState::resetPreferences()
{
    // The factory values go through the ordinary observers: the click engine hears the new volume, mute and accent.
    setSelectedFrameRate(FrameRate::sixty);
    setSelectedResolution(ExportResolution::fourK);
    setSelectedExportCodec(ExportCodec::proRes4444);
    setExportMatchSource(true);
    setSelectedClickTrackPreset(ClickTrackPreset::preset48_24_stereo);
    setTextFontName("Arial");
    setCueNameFontName("Arial");
    setCounterFontSizePt(96);
    setCueNameFontSizePt(72);
    setCounterFontBold(false);
    setCounterFontItalic(false);
    setCounterFontUnderline(false);
    setCueNameFontBold(false);
    setCueNameFontItalic(false);
    setCueNameFontUnderline(false);
    setClickVolume(1.0f);
    setStreamerOpacity(1.0);
    setEnableCounter(true);
    setEnableMeterOverlay(true);
    // The labels "END" and "Into" are also what applySettingsProfile uses when a profile carries
    // none, so the texts should change in both places.
    setEndLabel("END");
    setCountInLabel("Into");
    setEnableCountInOverlay(true);
    setEnableStreamers(true);
    setEnableCueName(true);
    setIsClickMuted(false);
    setAccentDownbeat(true);
    setClickPulse(ClickPulse::automatic); // its observer rebuilds the scheduled clicks
    setAutosaveEnabled(true);
    setSnapToBarsInBarsAndBeats(true);
    setCounterAlignH(TextHorizontalAlignment::right);
    setCounterAlignV(TextVerticalAlignment::top);
    setCounterX(0);
    setCounterY(0);
    setCueNameAlignH(TextHorizontalAlignment::center);
    setCueNameAlignV(TextVerticalAlignment::bottom);
    setCueNameX(0);
    setCueNameY(-15);
    setTextColor(Qt::white);
    setMeterTextColor(toQColor(PaletteColor("Yellow", "#FFEA00")));
    setCueNameTextColor(Qt::white);
    // A neutral, opaque grey: 0.35 on each channel is about 89 of 255.
    setPreviewBackgroundColor(QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1.0f));
    setShowBlackBars(true);
    setLetterboxAspectRatio(LetterboxAspectRatio::scope239);
    // Bars count from 1, so with this value the step from a cue-relative bar to a numbered one,
    // adding the starting bar and taking off 1, changes nothing.
    setStartingBar(1);
    setCounterBackgroundEnabled(true);
    setCounterBackgroundColor(Qt::black);
    setCounterBackgroundOpacity(0.6);
    setCueNameBackgroundEnabled(true);
    setCueNameBackgroundColor(Qt::black);
    setCueNameBackgroundOpacity(0.6);
    setShowHitZone(true);
    // The same number that bounded falls back to for a non-positive stored width; the punch size
    // of 0.35 below pairs with its fallback in the same way.
    setHitZoneWidth(0.015);
    setHitZoneColor(Qt::white);
    setHitZoneOpacity(1.0);
    setEnablePunches(true);
    setEnableFlutters(true);
    setPunchColor(Qt::white);
    setPunchSize(0.35);
    setPunchOpacity(1.0);
    // Zero stands for no duration set: the profile snapshot leaves such a value out, and applying
    // a profile without one gives zero again.
    setPunchDurationMS(0);
    setCountInBeats(0);
    // Stored once, after the last setter, so the rows written describe the complete factory set.
    savePreferences();
}
