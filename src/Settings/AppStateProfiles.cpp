// Named settings profiles of the state: the stored library, snapshots and applying by category.

#include "Platform/UserDefaults.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraProject.h"
#include "Settings/PreferenceValues.h"
#include "State/AppState.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The whole library lives in this one value. profileEntries reads it, and a save or delete decodes
// it, changes the list and hands the complete new library to setSettingsProfileData.
const char* const libraryKey = "settingsProfiles";
// The promise in these messages rests on the order of work in the callers: reading, changing and
// encoding happen on local copies, and the write comes last.
const char* const unreadableLibraryMessage = "The profile library could not be read. Existing profiles have not been changed.";
const char* const saveFailedMessage = "The profile could not be saved. Existing profiles have not been changed.";
const char* const deleteFailedMessage = "The profile could not be deleted. Existing profiles have not been changed.";
// Shown when a saved profile fails to decode, which loadSettingsProfile finds out before it
// records an undo step or changes a setting.
const char* const loadFailedMessage = "The profile could not be read. Current settings have not been changed.";

// Names are equal as Unicode text: canonically equivalent spellings match, case counts.
bool sameName(const std::string& a, const std::string& b)
{
    // Composition makes an "é" typed as one character equal to "e" followed by a combining accent.
    // "Mix" and "mix" remain two different names.
    return QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

// Strips white space at both ends and keeps it inside, so "  Film A " becomes "Film A". A name of
// spaces alone becomes empty, which saveSettingsProfile refuses.
std::string trimmedName(const std::string& name) { return QString::fromStdString(name).trimmed().toStdString(); }

// The order a file browser lists names in: letter case ignored, runs of digits compared by value.
bool listedBefore(const std::string& left, const std::string& right)
{
    // The two names are walked with an index each, because digit runs of different length can
    // stand for the same number. Equal names give false in both directions, as a sort comparison
    // must.
    const QString a = QString::fromStdString(left);
    const QString b = QString::fromStdString(right);
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Numbers are compared by value only where both names have a digit. A digit against a
        // letter falls through to the character comparison below.
        if (a[i].isDigit() && b[j].isDigit()) {
            auto run = [](const QString& s, qsizetype& k) {
                const qsizetype start = k;
                // The index moves past the full run, leading zeros included, although the returned
                // text has them removed.
                while (k < s.size() && s[k].isDigit())
                    ++k;
                QString digits = s.mid(start, k - start);
                // One digit is always left, so "000" becomes "0" and not an empty text.
                while (digits.size() > 1 && digits.front() == u'0')
                    digits.remove(0, 1);
                return digits;
            };
            const QString x = run(a, i), y = run(b, j);
            // Without leading zeros the longer run is the larger number, so "Take 9" comes before
            // "Take 10" because 1 digit is less than 2. Comparing lengths also avoids converting
            // to an integer, which a very long run would overflow.
            if (x.size() != y.size())
                return x.size() < y.size();
            // With equal lengths, character order is also number order: "12" comes before "19".
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            // The numbers are equal, as with "07" and "7", so the comparison goes on after both
            // runs.
            continue;
        }
        // Folding puts "alpha" before "Beta"; by raw character codes the capital "B" would come
        // first.
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // At least one name is used up here. The result is true only when the left one ended and the
    // right one has text left, so "Mix" precedes "Mix 2".
    return a.size() - i < b.size() - j;
}

template <TextEnum E>
void assignChoice(const std::string& text, const std::function<void(E)>& set)
{
    // An unknown text leaves the setting as it is. Callers have to name E themselves, since it
    // cannot be deduced from a lambda passed as a std::function.
    if (const auto value = fromString<E>(text))
        set(*value);
}

} // namespace

// The factory choice comes first and is there even when nothing is saved. The saved names are
// taken from the list that refreshSavedSettingsProfileNames last set, without reading the library
// again.
std::vector<SettingsProfileChoice> AppState::settingsProfileChoices() const
{
    std::vector<SettingsProfileChoice> choices{SettingsProfileChoice::factoryDefault()};
    for (const auto& name : savedSettingsProfileNames())
        choices.push_back(SettingsProfileChoice::saved(name));
    return choices;
}

// Decodes the library afresh on each call and lets a decoding error through as an exception, which
// the callers turn into their own message. A library that was never stored is an empty list, not
// an error.
std::vector<SettingsProfileEntry> AppState::profileEntries() const
{
    // The in-memory copy serves states outside the user's environment. For the user's own state it
    // is replaced by the stored value, or by nothing when the key is absent.
    std::optional<std::string> bytes = isolatedSettingsProfileData;
    if (usesUserEnvironment) {
        const auto stored = UserDefaults::standard().dataValue(libraryKey);
        bytes = stored ? std::optional(stored->toStdString()) : std::nullopt;
    }
    return bytes ? SettingsProfileLibrary::decode(*bytes) : std::vector<SettingsProfileEntry>{};
}

// Replaces the complete library, or removes it when there are no bytes. It returns nothing, so a
// refusal by the store reaches the user only through the profile error.
void AppState::setSettingsProfileData(const std::optional<std::string>& bytes)
{
    if (!usesUserEnvironment) {
        // Kept in memory only, and returned before the user's defaults are touched. profileEntries
        // reads this same member back.
        isolatedSettingsProfileData = bytes;
        return;
    }
    UserDefaults& defaults = UserDefaults::standard();
    if (bytes)
        defaults.setValue(libraryKey, QByteArray::fromStdString(*bytes));
    else
        defaults.remove(libraryKey);
    // Synced first, then asked for a refusal, so a library too large to keep is reported by the
    // call that tried to store it.
    defaults.sync();
    if (auto refusal = defaults.takeRefusal())
        setProfileError(std::move(*refusal));
}

void AppState::refreshSavedSettingsProfileNames()
{
    std::vector<SettingsProfileEntry> entries;
    try {
        entries = profileEntries();
    } catch (const std::exception&) {
        // The list is emptied so that no names are offered whose data cannot be read. The stored
        // bytes stay as they are.
        setSavedSettingsProfileNames({});
        setProfileError(unreadableLibraryMessage);
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    // Only this list of names is sorted; the library keeps its own order. Names that compare
    // equal, such as two differing in case alone, stay in library order.
    std::stable_sort(names.begin(), names.end(), listedBefore);
    setSavedSettingsProfileNames(std::move(names));
}

// Reads the library, replaces or adds one entry and writes everything back. An existing name is
// replaced without a question, so asking the user is the caller's part.
bool AppState::saveSettingsProfile(const std::string& name)
{
    const std::string trimmed = trimmedName(name);
    // A blank name is turned down without a message and leaves an earlier profile error standing.
    if (trimmed.empty())
        return false;
    try {
        // An unreadable library throws here, before anything is written, so a save never replaces
        // it with a list holding just the new profile.
        auto entries = profileEntries();
        SettingsProfileEntry entry{trimmed, SettingsProfileLibrary::encodeProfile(snapshotCurrentSettingsProfile())};
        // Drops each entry with an equal name, not just the first, so one profile of that name
        // remains. The new entry then goes to the end.
        std::erase_if(entries, [&](const SettingsProfileEntry& e) { return sameName(e.name, trimmed); });
        entries.push_back(std::move(entry));
        // Encoding may throw, so it is finished before the old error is cleared and the store is
        // touched.
        const std::string bytes = SettingsProfileLibrary::encode(entries);
        setProfileError(std::nullopt); // before the write, which tells when the settings grew too large to keep
        setSettingsProfileData(bytes);
    } catch (const std::exception&) {
        setProfileError(saveFailedMessage);
        return false;
    }
    // On success the refresh does not clear the profile error, so a refusal set during the write
    // stays visible.
    refreshSavedSettingsProfileNames();
    return true;
}

// Follows the same path as a save, but the name is compared as given, without trimming.
bool AppState::deleteSettingsProfile(const std::string& name)
{
    try {
        auto entries = profileEntries();
        // Finding no such entry returns false with no message and no write.
        if (std::erase_if(entries, [&](const SettingsProfileEntry& e) { return sameName(e.name, name); }) == 0)
            return false;
        const std::string bytes = SettingsProfileLibrary::encode(entries);
        // Cleared before the write for the same reason as in a save: clearing afterwards would
        // wipe out a refusal just reported.
        setProfileError(std::nullopt);
        setSettingsProfileData(bytes);
    } catch (const std::exception&) {
        setProfileError(deleteFailedMessage);
        return false;
    }
    refreshSavedSettingsProfileNames();
    return true;
}

// A show export is tested first, so it wins if the batch flag is set as well.
AppState::ProfileExportTarget AppState::currentProfileExportTarget() const
{
    if (isShowExport())
        return ProfileExportTarget::show;
    return isBatchCueExport() ? ProfileExportTarget::batch : ProfileExportTarget::cue;
}

// Checks, decodes, records the undo step, then applies. Each refusal comes before the first
// change, so a false result means the settings are untouched.
bool AppState::loadSettingsProfile(const SettingsProfileChoice& choice, SettingsProfileParts parts)
{
    // Refused without a message while playing, exporting or saving a show, with no category
    // ticked, or with neither a cue nor a show open.
    if (isPlaying() || isExporting() || parts.isEmpty() || isSavingShow() || (!midiParser() && !show()))
        return false;
    SettingsProfile loaded;
    if (choice.kind == SettingsProfileChoice::Kind::saved) {
        try {
            const auto entries = profileEntries();
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [&](const SettingsProfileEntry& e) { return sameName(e.name, choice.name); });
            // The name may have left the library since the list was built; that ends quietly,
            // without an error text.
            if (found == entries.end())
                return false;
            loaded = SettingsProfileLibrary::decodeProfile(found->data);
        } catch (const std::exception&) {
            setProfileError(loadFailedMessage);
            return false;
        }
    } else {
        loaded = SettingsProfile::factoryDefault(isShowExport());
    }
    // Taken before the apply, as it is what undo returns to. It covers every category, but undo
    // applies just the parts chosen here.
    const SettingsProfile previous = snapshotCurrentSettingsProfile();
    // Fixed now and kept in both closures, so undo and redo write the export settings to the same
    // place even if the export mode has changed since.
    const ProfileExportTarget target = currentProfileExportTarget();
    // The closures stay behind in the undo step. The pointer turns null once the state is
    // destroyed, and the closures then do nothing.
    const QPointer<AppState> self(this);
    pushGeneralUndo(
        "Apply Profile",
        [self, previous, parts, target] {
            if (self)
                self->applySettingsProfile(previous, parts, target);
        },
        [self, loaded, parts, target] {
            if (self)
                self->applySettingsProfile(loaded, parts, target);
        });
    // The same call that redo makes, so the first apply and a later redo give the profile the same
    // treatment.
    applySettingsProfile(loaded, parts, target);
    setProfileError(std::nullopt);
    return true;
}

// Copies the current settings of all categories into one record, used both for saving a profile
// and as the undo state. A setting added here also needs a place in applySettingsProfile, or undo
// would not bring it back.
SettingsProfile AppState::snapshotCurrentSettingsProfile() const
{
    auto hex = [](const QColor& color) { return VelmoraProject::hexString(color); };
    SettingsProfile p;
    p.frameRate = AppStateTypes::rawValue(selectedFrameRate());
    p.exportMatchSource = exportMatchSource();
    p.resolution = toString(selectedResolution());
    p.codec = toString(selectedExportCodec());
    p.clickTrackPreset = toString(selectedClickTrackPreset());
    p.textFontName = textFontName();
    p.cueNameFontName = cueNameFontName();
    p.counterFontSizePt = counterFontSizePt();
    p.cueNameFontSizePt = cueNameFontSizePt();
    p.counterFontBold = counterFontBold();
    p.counterFontItalic = counterFontItalic();
    p.counterFontUnderline = counterFontUnderline();
    p.cueNameFontBold = cueNameFontBold();
    p.cueNameFontItalic = cueNameFontItalic();
    p.cueNameFontUnderline = cueNameFontUnderline();
    p.clickVolume = clickVolume();
    p.streamerOpacity = streamerOpacity();
    p.enableCounter = enableCounter();
    p.enableMeterOverlay = enableMeterOverlay();
    p.enableCountInOverlay = enableCountInOverlay();
    p.endLabel = endLabel();
    p.countInLabel = countInLabel();
    p.enableStreamers = enableStreamers();
    p.startingBar = startingBar();
    p.additionalVideoTime = additionalVideoTime();
    p.enableCueName = enableCueName();
    p.isClickMuted = isClickMuted();
    p.accentDownbeat = accentDownbeat();
    // These two texts are compared literally in applySettingsProfile. They are written out here
    // instead of coming from toString, so both places must change together.
    p.timelineDisplayMode = timelineDisplayMode() == TimelineDisplayMode::time ? "SMPTE" : "Bar : Beat";
    p.snapToBars = snapToBarsInBarsAndBeats();
    p.counterAlignH = toString(counterAlignH());
    p.counterAlignV = toString(counterAlignV());
    p.counterX = counterX();
    p.counterY = counterY();
    p.cueNameAlignH = toString(cueNameAlignH());
    p.cueNameAlignV = toString(cueNameAlignV());
    p.cueNameX = cueNameX();
    p.cueNameY = cueNameY();
    p.textColorHex = hex(textColor());
    p.meterTextColorHex = hex(meterTextColor());
    p.cueNameTextColorHex = hex(cueNameTextColor());
    p.previewBgColorHex = hex(previewBackgroundColor());
    p.showBlackBars = showBlackBars();
    p.letterboxAspectRatio = toString(letterboxAspectRatio());
    p.counterBackgroundEnabled = counterBackgroundEnabled();
    p.counterBackgroundColorHex = hex(counterBackgroundColor());
    p.counterBackgroundOpacity = counterBackgroundOpacity();
    p.cueNameBackgroundEnabled = cueNameBackgroundEnabled();
    p.cueNameBackgroundColorHex = hex(cueNameBackgroundColor());
    p.cueNameBackgroundOpacity = cueNameBackgroundOpacity();
    p.showHitZone = showHitZone();
    p.hitZoneWidth = hitZoneWidth();
    p.hitZoneColorHex = hex(hitZoneColor());
    p.hitZoneOpacity = hitZoneOpacity();
    p.enablePunches = enablePunches();
    p.enableFlutters = enableFlutters();
    p.punchColorHex = hex(punchColor());
    p.punchSize = punchSize();
    p.punchOpacity = punchOpacity();
    if (punchDurationMS() > 0)
        p.punchDurationMS = punchDurationMS();
    p.countInBeats = countInBeats();
    p.clickPulse = clickPulse();
    // The show's texts travel only with a show; without one the countdown prefix stays absent like
    // its siblings, so applying the profile later never blanks a show's prefix.
    if (const auto& open = show()) {
        // An absent text means that no show was open, and applying then leaves a show's own text
        // alone. An open show without a countdown prefix is recorded as an empty text instead, so
        // its lack of one can be applied.
        p.timecodeStyle = open->timecodeStyle;
        p.nextCueStyle = open->nextCueStyle;
        p.countdownStyle = open->countdownStyle;
        p.nextCuePrefix = open->nextCuePrefix;
        p.countdownPrefix = open->countdownPrefix.value_or("");
        p.nextCueOnlyInGaps = open->nextCueOnlyInGaps;
    }
    // The full delivery record. When applied it takes precedence over the separate rate,
    // resolution, codec and click preset fields filled in above.
    p.delivery = deliverySettings();
    return p;
}

// Each ticked category is written by its own block; the steps at the end run whatever was ticked.
// Loading, undo and redo all come through here, so each of them also marks unsaved changes and
// stores the preferences.
void AppState::applySettingsProfile(const SettingsProfile& p, SettingsProfileParts parts, ProfileExportTarget target)
{
    // The click observers leave the engine alone while the profile is written; the flag returns to
    // what it was however the apply ends.
    const bool wasRestoring = isRestoringPreferences;
    isRestoringPreferences = true;
    struct FlagRestore {
        bool& flag;
        bool value;
        ~FlagRestore() { flag = value; }
    } flagRestore{isRestoringPreferences, wasRestoring};
    using PreferenceValues::color;

    // Absent fields are treated in two ways. Font styles and text backgrounds keep the current
    // setting, while the labels, the hit zone and the punch fields take a default.
    if (parts.contains(SettingsProfileParts::appearance())) {
        // Values out of the editor's ranges, and font names no font has, are held as a restore holds them.
        if (PreferenceValues::isSaneFontName(p.textFontName))
            setTextFontName(p.textFontName);
        // A profile without a cue name font uses its counter font for both. The check is made on
        // the name finally chosen.
        if (const std::string& name = p.cueNameFontName.value_or(p.textFontName); PreferenceValues::isSaneFontName(name))
            setCueNameFontName(name);
        setCounterFontSizePt(PreferenceValues::fontSize(p.counterFontSizePt));
        setCueNameFontSizePt(PreferenceValues::fontSize(p.cueNameFontSizePt));
        if (p.counterFontBold)
            setCounterFontBold(*p.counterFontBold);
        if (p.counterFontItalic)
            setCounterFontItalic(*p.counterFontItalic);
        if (p.counterFontUnderline)
            setCounterFontUnderline(*p.counterFontUnderline);
        if (p.cueNameFontBold)
            setCueNameFontBold(*p.cueNameFontBold);
        if (p.cueNameFontItalic)
            setCueNameFontItalic(*p.cueNameFontItalic);
        if (p.cueNameFontUnderline)
            setCueNameFontUnderline(*p.cueNameFontUnderline);
        setStreamerOpacity(p.streamerOpacity);
        setEnableCounter(p.enableCounter);
        setEnableMeterOverlay(p.enableMeterOverlay);
        setEnableCountInOverlay(p.enableCountInOverlay.value_or(true));
        setEndLabel(p.endLabel.value_or("END"));
        setCountInLabel(p.countInLabel.value_or("Into"));
        setEnableStreamers(p.enableStreamers);
        setEnableCueName(p.enableCueName);
        assignChoice<TextHorizontalAlignment>(p.counterAlignH, [&](auto v) { setCounterAlignH(v); });
        assignChoice<TextVerticalAlignment>(p.counterAlignV, [&](auto v) { setCounterAlignV(v); });
        setCounterX(PreferenceValues::offset(p.counterX));
        setCounterY(PreferenceValues::offset(p.counterY));
        assignChoice<TextHorizontalAlignment>(p.cueNameAlignH, [&](auto v) { setCueNameAlignH(v); });
        assignChoice<TextVerticalAlignment>(p.cueNameAlignV, [&](auto v) { setCueNameAlignV(v); });
        setCueNameX(PreferenceValues::offset(p.cueNameX));
        setCueNameY(PreferenceValues::offset(p.cueNameY));
        setTextColor(color(p.textColorHex));
        setMeterTextColor(color(p.meterTextColorHex));
        setCueNameTextColor(color(p.cueNameTextColorHex));
        setPreviewBackgroundColor(color(p.previewBgColorHex));
        setShowBlackBars(p.showBlackBars);
        assignChoice<LetterboxAspectRatio>(p.letterboxAspectRatio, [&](auto v) { setLetterboxAspectRatio(v); });
        if (p.counterBackgroundEnabled)
            setCounterBackgroundEnabled(*p.counterBackgroundEnabled);
        if (p.counterBackgroundColorHex)
            setCounterBackgroundColor(color(*p.counterBackgroundColorHex));
        if (p.counterBackgroundOpacity)
            setCounterBackgroundOpacity(PreferenceValues::opacity(*p.counterBackgroundOpacity));
        if (p.cueNameBackgroundEnabled)
            setCueNameBackgroundEnabled(*p.cueNameBackgroundEnabled);
        if (p.cueNameBackgroundColorHex)
            setCueNameBackgroundColor(color(*p.cueNameBackgroundColorHex));
        if (p.cueNameBackgroundOpacity)
            setCueNameBackgroundOpacity(PreferenceValues::opacity(*p.cueNameBackgroundOpacity));
        setShowHitZone(p.showHitZone.value_or(true));
        // An absent width is turned into 0, which bounded answers with its fallback 0.015. The
        // punch size below reaches 0.35 in the same way.
        setHitZoneWidth(PreferenceValues::bounded(p.hitZoneWidth.value_or(0), 0.002, 0.1, 0.015));
        setHitZoneColor(p.hitZoneColorHex ? color(*p.hitZoneColorHex) : QColor(Qt::white));
        setHitZoneOpacity(PreferenceValues::opacity(p.hitZoneOpacity.value_or(1.0)));
        setEnablePunches(p.enablePunches.value_or(true));
        setEnableFlutters(p.enableFlutters.value_or(true));
        setPunchColor(p.punchColorHex ? color(*p.punchColorHex) : QColor(Qt::white));
        setPunchSize(PreferenceValues::bounded(p.punchSize.value_or(0), 0.05, 0.5, 0.35));
        setPunchOpacity(PreferenceValues::opacity(p.punchOpacity.value_or(1.0)));
        const double duration = p.punchDurationMS.value_or(0);
        // NaN is caught first because it compares false with both limits and clamp would hand it
        // back. Otherwise 1500 becomes 1000 and -20 becomes 0.
        setPunchDurationMS(std::isnan(duration) ? 0.0 : std::clamp(duration, 0.0, 1000.0));
        // The check matters because the callback dereferences the show without testing it. Texts
        // and styles the profile lacks stay as the show has them.
        if (show())
            modifyShow([&](std::optional<ShowProject>& open) {
                if (p.timecodeStyle)
                    open->timecodeStyle = *p.timecodeStyle;
                if (p.nextCueStyle)
                    open->nextCueStyle = *p.nextCueStyle;
                if (p.countdownStyle)
                    open->countdownStyle = *p.countdownStyle;
                if (p.nextCuePrefix)
                    open->nextCuePrefix = *p.nextCuePrefix;
                if (p.countdownPrefix)
                    open->countdownPrefix = *p.countdownPrefix;
                if (p.nextCueOnlyInGaps)
                    open->nextCueOnlyInGaps = *p.nextCueOnlyInGaps;
            });
    }

    // Needs an open cue as well as the tick, so a show without one skips this block. The result is
    // kept because the engine's volume depends on it at the end.
    const bool appliesCueSettings = parts.contains(SettingsProfileParts::cueSettings()) && midiParser();
    if (appliesCueSettings) {
        setClickVolume(p.clickVolume);
        // A legacy click-out keeps its place counted from the cue's first bar.
        std::optional<std::int64_t> legacyClickOutBar;
        if (!clickEvents())
            if (const auto resolved = resolvedClickEvents(); !resolved.empty())
                legacyClickOutBar = resolved.front().bar;
        // From here startingBar() returns the new value, so the old click-out bar had to be read
        // above.
        setStartingBar(int(ProjectLimits::startingBar(p.startingBar)));
        // Bar 3 of the cue with a new starting bar of 5 becomes 3 + 5 - 1 = 7; with a starting bar
        // of 1 it stays 3. The sum is limited before it is narrowed to int.
        if (legacyClickOutBar)
            setClickOutBar(int(ProjectLimits::clickOutBar(*legacyClickOutBar + startingBar() - 1))); // observer rebuilds
        setAdditionalVideoTime(p.additionalVideoTime);
        setIsClickMuted(p.isClickMuted);
        if (p.clickPulse)
            setClickPulse(*p.clickPulse); // observer rebuilds the clicks
        setAccentDownbeat(p.accentDownbeat);
        // A text other than these two leaves the display mode unchanged.
        if (p.timelineDisplayMode == "Bar : Beat")
            setTimelineDisplayMode(TimelineDisplayMode::barsAndBeats);
        else if (p.timelineDisplayMode == "SMPTE")
            setTimelineDisplayMode(TimelineDisplayMode::time);
        setSnapToBarsInBarsAndBeats(p.snapToBars);
        setCountInBeats(int(ProjectLimits::countInBeats(p.countInBeats.value_or(0))));
    }

    if (parts.contains(SettingsProfileParts::exportSettings())) {
        ShowExportSettings settings;
        // A delivery record is taken whole. Without one the settings are put together from the
        // separate fields, where an absent match-source flag counts as false.
        if (p.delivery) {
            settings = *p.delivery;
        } else {
            settings.matchSource = p.exportMatchSource.value_or(false);
            settings.frameRate = p.frameRate;
            settings.resolution = p.resolution;
            settings.codec = p.codec;
            settings.clickPreset = p.clickTrackPreset;
        }
        if (target == ProfileExportTarget::cue) {
            // A rate outside the known ones becomes 24. The resolution and codec below are settled
            // likewise: just the one text named in the comparison selects that choice, and
            // anything else gives 4K or ProRes 4444.
            setSelectedFrameRate(AppStateTypes::frameRateFromRawValue(settings.frameRate).value_or(FrameRate::twentyFour));
            setExportMatchSource(settings.matchSource);
            setSelectedResolution(settings.resolution == "1080p (HD)" ? ExportResolution::hd : ExportResolution::fourK);
            setSelectedExportCodec(settings.codec == "hevcWithAlpha" ? ExportCodec::hevcWithAlpha : ExportCodec::proRes4444);
            setSelectedClickTrackPreset(
                fromString<ClickTrackPreset>(settings.clickPreset).value_or(ClickTrackPreset::preset48_24_stereo));
        } else if (show()) {
            // A record JSON cannot hold (a non-finite rate) leaves the act's choices as they were.
            if (std::isfinite(settings.frameRate))
                modifyShow([&](std::optional<ShowProject>& open) {
                    // Without acts there is no active one to index, so this returns before the
                    // lookup.
                    if (open->acts.empty())
                        return;
                    // The target selects which of the act's two records is replaced: its show
                    // export settings or its batch export settings. The record is replaced as a
                    // whole.
                    ShowAct& act = open->acts[open->activeIndex()];
                    (target == ProfileExportTarget::show ? act.exportSettings : act.cueBatchExportSettings) = settings;
                });
        }
    }

    // Put back before the remaining steps, so they no longer run under the raised flag. The
    // guard's destructor sets the same value again and covers the case where an exception skips
    // this line.
    isRestoringPreferences = wasRestoring;
    captureCurrentCue();
    setHasUnsavedChanges(true);
    // The volume was set while the click observers were holding back from the engine, so it is
    // passed on explicitly now.
    if (appliesCueSettings)
        updateEngineVolumeDirectly(clickVolume());
    // Applied values also become the user's stored preferences. Outside the user's environment
    // this call returns without writing.
    savePreferences();
}
