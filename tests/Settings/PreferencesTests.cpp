/*
 * Checks how an `AppState` carries its preferences to a `UserDefaults` store and back, including
 * stored values that are odd, outdated, missing or too large. The tests either change a state and
 * save it, or put raw values in the store and restore a state from them. `changeEverything` and
 * `remembered` support the round trips: one moves the properties off their initial values, the
 * other turns a state into a map of texts that can be compared whole. States read and write the
 * process-wide standard store, so a test must install its store before saving or restoring.
 */
#include "CueModel/PaletteColor.h"
#include "Platform/UserDefaults.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Project/VelmoraProject.h"
#include "State/AppState.h"
#include "Support/TempDir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace {

using H = AppState::TextHorizontalAlignment;
using V = AppState::TextVerticalAlignment;

// Every key a save writes, in the order it writes them.
const QStringList savedKeys{
    "pref_frameRate", "pref_resolution", "pref_exportCodec", "pref_exportMatchSource", "pref_clickTrackPreset",
    "pref_fontName", "pref_cueNameFontName", "pref_counterFontSize", "pref_cueNameFontSize", "pref_counterFontBold",
    "pref_counterFontItalic", "pref_counterFontUnderline", "pref_cueNameFontBold", "pref_cueNameFontItalic",
    "pref_cueNameFontUnderline", "pref_clickVolume", "pref_streamerOpacity", "pref_enableCounter", "pref_enableMeter",
    "pref_enableCountIn", "pref_enableStreamers", "pref_startingBar", "pref_enableCueName", "pref_isClickMuted",
    "pref_clickPulse", "pref_accentDownbeat", "pref_autosaveEnabled", "pref_displayMode", "pref_snapToBars",
    "pref_counterAlignH", "pref_counterAlignV", "pref_counterX", "pref_counterY", "pref_cueNameAlignH",
    "pref_cueNameAlignV", "pref_cueNameX", "pref_cueNameY", "pref_textColor", "pref_meterTextColor",
    "pref_cueNameTextColor", "pref_previewBgColor", "pref_showBlackBars", "pref_letterboxAspectRatio",
    "pref_counterBackgroundEnabled", "pref_counterBackgroundColor", "pref_counterBackgroundOpacity",
    "pref_cueNameBackgroundEnabled", "pref_cueNameBackgroundColor", "pref_cueNameBackgroundOpacity",
    "pref_showHitZone", "pref_hitZoneWidth", "pref_hitZoneColor", "pref_hitZoneOpacity", "pref_enablePunches",
    "pref_enableFlutters", "pref_punchColor", "pref_punchSize", "pref_punchOpacity", "pref_countInBeats",
    "recentMIDIFilesBookmarks", "recentProjectFilesBookmarks"};

// Colours are compared by their hex text, such as "#FF0000", so a failing check prints something
// readable.
std::string colorText(const QColor& color) { return VelmoraProject::hexString(color); }

// Every remembered property of a state as text, by property name.
std::map<std::string, std::string> remembered(const AppState& s)
{
    // `std::to_string` keeps six decimals, so 0.1f and 0.1 both read "0.100000" and float rounding
    // does not show as a difference. Changes smaller than that are not seen either.
    auto num = [](double v) { return std::to_string(v); };
    auto flag = [](bool v) { return std::string(v ? "true" : "false"); };
    // Joins the fields and entries in list order, so a lost field, a changed date or two swapped
    // entries all alter the text.
    auto recent = [](const std::vector<AppState::RecentFileEntry>& list) {
        std::string text;
        for (const auto& entry : list)
            text += entry.displayName + "|" + entry.bookmarkData + "|" + std::to_string(entry.lastOpenedDate) + ";";
        return text;
    };
    // Keyed by property name so that a mismatch names the property. A new preference needs a line
    // here, one in `changeEverything` and its key in `savedKeys`; with a line here alone, the
    // round-trip test fails because the value still equals the initial one.
    return {
        {"selectedFrameRate", num(AppStateTypes::rawValue(s.selectedFrameRate()))},
        {"selectedResolution", std::string(toString(s.selectedResolution()))},
        {"selectedExportCodec", std::string(toString(s.selectedExportCodec()))},
        {"exportMatchSource", flag(s.exportMatchSource())},
        {"selectedClickTrackPreset", std::string(toString(s.selectedClickTrackPreset()))},
        {"textFontName", s.textFontName()},
        {"cueNameFontName", s.cueNameFontName()},
        {"counterFontSizePt", num(s.counterFontSizePt())},
        {"cueNameFontSizePt", num(s.cueNameFontSizePt())},
        {"counterFontBold", flag(s.counterFontBold())},
        {"counterFontItalic", flag(s.counterFontItalic())},
        {"counterFontUnderline", flag(s.counterFontUnderline())},
        {"cueNameFontBold", flag(s.cueNameFontBold())},
        {"cueNameFontItalic", flag(s.cueNameFontItalic())},
        {"cueNameFontUnderline", flag(s.cueNameFontUnderline())},
        {"clickVolume", num(s.clickVolume())},
        {"streamerOpacity", num(s.streamerOpacity())},
        {"enableCounter", flag(s.enableCounter())},
        {"enableMeterOverlay", flag(s.enableMeterOverlay())},
        {"enableCountInOverlay", flag(s.enableCountInOverlay())},
        {"enableStreamers", flag(s.enableStreamers())},
        {"startingBar", std::to_string(s.startingBar())},
        {"enableCueName", flag(s.enableCueName())},
        {"isClickMuted", flag(s.isClickMuted())},
        {"clickPulse", std::string(toString(s.clickPulse()))},
        {"accentDownbeat", flag(s.accentDownbeat())},
        {"autosaveEnabled", flag(s.autosaveEnabled())},
        {"timelineDisplayMode", std::string(toString(s.timelineDisplayMode()))},
        {"snapToBarsInBarsAndBeats", flag(s.snapToBarsInBarsAndBeats())},
        {"counterAlignH", std::string(toString(s.counterAlignH()))},
        {"counterAlignV", std::string(toString(s.counterAlignV()))},
        {"counterX", num(s.counterX())},
        {"counterY", num(s.counterY())},
        {"cueNameAlignH", std::string(toString(s.cueNameAlignH()))},
        {"cueNameAlignV", std::string(toString(s.cueNameAlignV()))},
        {"cueNameX", num(s.cueNameX())},
        {"cueNameY", num(s.cueNameY())},
        {"textColor", colorText(s.textColor())},
        {"meterTextColor", colorText(s.meterTextColor())},
        {"cueNameTextColor", colorText(s.cueNameTextColor())},
        {"previewBackgroundColor", colorText(s.previewBackgroundColor())},
        {"showBlackBars", flag(s.showBlackBars())},
        {"letterboxAspectRatio", std::string(toString(s.letterboxAspectRatio()))},
        {"counterBackgroundEnabled", flag(s.counterBackgroundEnabled())},
        {"counterBackgroundColor", colorText(s.counterBackgroundColor())},
        {"counterBackgroundOpacity", num(s.counterBackgroundOpacity())},
        {"cueNameBackgroundEnabled", flag(s.cueNameBackgroundEnabled())},
        {"cueNameBackgroundColor", colorText(s.cueNameBackgroundColor())},
        {"cueNameBackgroundOpacity", num(s.cueNameBackgroundOpacity())},
        {"showHitZone", flag(s.showHitZone())},
        {"hitZoneWidth", num(s.hitZoneWidth())},
        {"hitZoneColor", colorText(s.hitZoneColor())},
        {"hitZoneOpacity", num(s.hitZoneOpacity())},
        {"enablePunches", flag(s.enablePunches())},
        {"enableFlutters", flag(s.enableFlutters())},
        {"punchColor", colorText(s.punchColor())},
        {"punchSize", num(s.punchSize())},
        {"punchOpacity", num(s.punchOpacity())},
        {"countInBeats", std::to_string(s.countInBeats())},
        {"recentMIDIFiles", recent(s.recentMIDIFiles())},
        {"recentProjectFiles", recent(s.recentProjectFiles())},
    };
}

// Gives every remembered property a value other than its initial one.
void changeEverything(AppState& s)
{
    // The values must differ from the initial ones and also lie inside the ranges a restore
    // enforces. A font size of 300, for example, would come back as 250 and break the round trip
    // although nothing was lost.
    s.setSelectedFrameRate(AppState::FrameRate::twentyNineNineSeven);
    s.setSelectedResolution(AppState::ExportResolution::hd);
    s.setSelectedExportCodec(AppState::ExportCodec::hevcWithAlpha);
    s.setExportMatchSource(false);
    s.setSelectedClickTrackPreset(AppState::ClickTrackPreset::preset48_16_mono);
    // The comma is a useful test of the settings file, because the INI format of QSettings uses
    // unquoted commas to separate list items.
    s.setTextFontName("Helvetica, Bold");
    s.setCueNameFontName("Courier");
    s.setCounterFontSizePt(101.5);
    s.setCueNameFontSizePt(33.25);
    s.setCounterFontBold(true);
    s.setCounterFontItalic(true);
    s.setCounterFontUnderline(true);
    s.setCueNameFontBold(true);
    s.setCueNameFontItalic(true);
    s.setCueNameFontUnderline(true);
    s.setClickVolume(0.1f);
    s.setStreamerOpacity(0.3);
    s.setEnableCounter(false);
    s.setEnableMeterOverlay(false);
    s.setEnableCountInOverlay(false);
    s.setEnableStreamers(false);
    // Negative bars are allowed: a restore holds the starting bar between -99 and 999, so -7 must
    // come back as it is.
    s.setStartingBar(-7);
    s.setEnableCueName(false);
    s.setIsClickMuted(true);
    s.setClickPulse(ClickPulse::dottedEighth);
    s.setAccentDownbeat(false);
    s.setAutosaveEnabled(false);
    s.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
    s.setSnapToBarsInBarsAndBeats(false);
    s.setCounterAlignH(H::left);
    s.setCounterAlignV(V::center);
    s.setCounterX(12.5);
    s.setCounterY(-3);
    s.setCueNameAlignH(H::right);
    s.setCueNameAlignV(V::top);
    s.setCueNameX(0.1);
    s.setCueNameY(40);
    s.setTextColor(QColor(0x12, 0x34, 0x56));
    s.setMeterTextColor(QColor(0xAB, 0xCD, 0xEF));
    s.setCueNameTextColor(QColor(0x01, 0x02, 0x03));
    s.setPreviewBackgroundColor(QColor(0x10, 0x20, 0x30));
    s.setShowBlackBars(false);
    s.setLetterboxAspectRatio(AppState::LetterboxAspectRatio::flat);
    s.setCounterBackgroundEnabled(false);
    s.setCounterBackgroundColor(QColor(0xFF, 0x00, 0x7F));
    s.setCounterBackgroundOpacity(0.25);
    s.setCueNameBackgroundEnabled(false);
    s.setCueNameBackgroundColor(QColor(0x7F, 0xFF, 0x00));
    s.setCueNameBackgroundOpacity(0.9);
    s.setShowHitZone(false);
    s.setHitZoneWidth(0.05);
    s.setHitZoneColor(QColor(0x80, 0x80, 0x80));
    s.setHitZoneOpacity(0.5);
    s.setEnablePunches(false);
    s.setEnableFlutters(false);
    s.setPunchColor(QColor(0x00, 0x00, 0xFF));
    s.setPunchSize(0.2);
    s.setPunchOpacity(0.75);
    s.setCountInBeats(8);
    // The entries differ in name, data and date, and one date has a fraction, so neither a swapped
    // order nor a date cut to whole seconds would pass unnoticed.
    s.setRecentMIDIFiles({{"a.mid", "bookmark a", 100.5}, {"b.mid", "bookmark b", 50}});
    s.setRecentProjectFiles({{"Show.velmorashow", "bookmark s", 7}});
}

// Installs an empty in-memory store as the standard one for each test. `defaults` is only this
// fixture's handle on it: a test that assigns another store to `defaults` must also call
// `installStandard`, or states go on using the earlier one.
class PreferencesTest : public ::testing::Test {
protected:
    // Member initialisers run before the constructor body, so `defaults` already holds its store
    // here.
    PreferencesTest() { UserDefaults::installStandard(defaults); }
    // The standard store outlives the fixture, so a new empty one is left behind and no stored
    // value reaches the next test.
    ~PreferencesTest() override { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }

    // A state of the user environment without its start-up wiring, so nothing runs behind the test's back.
    static std::unique_ptr<AppState> makeState()
    {
        auto state = std::make_unique<AppState>(false);
        // `AppState(false)` by itself neither saves nor restores preferences, as the
        // isolated-state test shows. This flag turns both on.
        state->usesUserEnvironment = true;
        // The engine that never touches audio hardware, in place of the one made on first use.
        state->audioEngineStorage = std::make_shared<AudioPlaybackEngine>(false);
        return state;
    }

    // Writes past the state straight into the store, which lets a test plant values that a save
    // would not produce.
    void store(const QString& key, const QVariant& value) { defaults->setValue(key, value); }

    std::shared_ptr<UserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
};

// Runs the round trip in three steps: the source differs from a fresh state in each compared
// property, the save writes exactly the listed keys, and a restored state equals the source. The
// first step gives the last its meaning, since an unchanged property would look restored even if
// it were dropped.
TEST_F(PreferencesTest, ASaveWritesEveryKeyAndARestoreIntoAFreshStateReproducesEveryProperty)
{
    const auto fresh = makeState();
    const auto source = makeState();
    changeEverything(*source);
    const auto changed = remembered(*source);
    const auto initial = remembered(*fresh);
    for (const auto& [name, value] : changed)
        EXPECT_NE(value, initial.at(name)) << name << " would not show whether it was carried";

    source->savePreferences();
    QStringList written = defaults->keys();
    // Both lists are sorted, so the check is about which keys exist and not about their order.
    written.sort();
    QStringList expected = savedKeys;
    expected.sort();
    EXPECT_EQ(written, expected); // the palette is not written by a save

    const auto restored = makeState();
    restored->restorePreferencesFromUserDefaults();
    EXPECT_EQ(remembered(*restored), changed);
}

TEST_F(PreferencesTest, TheSettingsFileCarriesEveryPropertyAcrossLaunches)
{
    // The app's own store, in a private folder: values come back as texts and must still read as saved.
    velmora::test::TempDir folder;
    // Must come before `makeStandard`, because QSettings applies a new path only to objects
    // created afterwards. Without it the test would use the real settings folder of the user
    // running it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.path().string()));
    const auto source = makeState();
    changeEverything(*source);
    {
        defaults = UserDefaults::makeStandard();
        UserDefaults::installStandard(defaults);
        source->savePreferences();
    }
    // A second store object plays the next launch, so the values have to come through the settings
    // file.
    defaults = UserDefaults::makeStandard();
    UserDefaults::installStandard(defaults);
    // Tells a save that never reached the file from a value that was read back wrongly.
    EXPECT_TRUE(defaults->contains("pref_frameRate"));
    const auto restored = makeState();
    restored->restorePreferencesFromUserDefaults();
    EXPECT_EQ(remembered(*restored), remembered(*source));
}

// Fixes the stored texts themselves, because settings written earlier must stay readable. Renaming
// a choice in the code would pass a plain round trip but fail here.
TEST_F(PreferencesTest, ChoicesAndColoursAreStoredAsTheirTexts)
{
    const std::pair<AppState::FrameRate, const char*> rates[] = {
        {AppState::FrameRate::twentyThreeNineEight, "23.976"}, {AppState::FrameRate::twentyFour, "24.0"},
        {AppState::FrameRate::twentyFive, "25.0"},            {AppState::FrameRate::twentyNineNineSeven, "29.97"},
        {AppState::FrameRate::thirty, "30.0"},                {AppState::FrameRate::fifty, "50.0"},
        {AppState::FrameRate::fiftyNineNineFour, "59.94"},    {AppState::FrameRate::sixty, "60.0"}};
    const auto state = makeState();
    for (const auto& [rate, text] : rates) {
        // Whole rates keep their ".0" when written, as in "24.0". Reading is more lenient: the
        // table of odd values below also accepts "24".
        state->setSelectedFrameRate(rate);
        state->savePreferences();
        EXPECT_EQ(defaults->value("pref_frameRate"), QVariant(QString(text)));
        const auto restored = makeState();
        // Starts the restored state at a different rate, so a match can only come from the store.
        // 60 is the other rate for all but 60 itself, which starts from 30.
        restored->setSelectedFrameRate(rate == AppState::FrameRate::sixty ? AppState::FrameRate::thirty
                                                                          : AppState::FrameRate::sixty);
        restored->restorePreferencesFromUserDefaults();
        EXPECT_EQ(restored->selectedFrameRate(), rate) << text;
    }
    // Only the frame rate was changed above, so the texts checked from here on belong to the
    // initial values.
    state->savePreferences();
    EXPECT_EQ(defaults->value("pref_meterTextColor"), QVariant(QString("#FFEA00")));
    EXPECT_EQ(defaults->value("pref_previewBgColor"), QVariant(QString("#595959")));
    EXPECT_EQ(defaults->value("pref_displayMode"), QVariant(QString("Bar : Beat")));
    EXPECT_EQ(defaults->value("pref_resolution"), QVariant(QString("4K (UHD)")));
    EXPECT_EQ(defaults->value("pref_clickPulse"), QVariant(QString("automatic")));
    EXPECT_EQ(defaults->value("pref_counterAlignH"), QVariant(QString("Right")));
    EXPECT_EQ(defaults->value("pref_letterboxAspectRatio"), QVariant(QString("2.39:1")));
    // QVariant can compare numbers of different types as equal, so the stored types are checked
    // separately from the values.
    EXPECT_EQ(defaults->value("pref_clickVolume").typeId(), QMetaType::Float);
    EXPECT_EQ(defaults->value("pref_startingBar").typeId(), QMetaType::LongLong);
    EXPECT_EQ(defaults->value("pref_hitZoneWidth").typeId(), QMetaType::Double);
    EXPECT_EQ(defaults->value("pref_showHitZone").typeId(), QMetaType::Bool);
}

// One row of the odd-value table: a raw value under a key, an optional starting point, and a test
// of the state after the restore.
struct StoredCase {
    // The check yields only true or false, so this name is what identifies a failing row.
    const char* name;
    const char* key;
    // A QVariant lets a row hold text, bytes, a flag or a number, whatever type the key normally
    // has.
    QVariant stored;
    std::function<void(AppState&)> prepare; // puts a value in place that "unchanged" can be told from
    // Judges the state after the restore. Numbers are compared exactly, which works because
    // clamped and fallback values are set and not computed.
    std::function<bool(const AppState&)> holds;
};

// A restore treats an unusable value in one of several ways depending on the key: it holds it to a
// range, replaces it with the factory value, or keeps what the state had. Streamer opacity is
// taken as stored, so 1.7 stays 1.7, while the hit zone's 1.7 becomes 1.0. No value may overflow
// on the way: a count-in of 1e30 gives 64 and a starting bar of 5,000,000,000 gives 999.
TEST_F(PreferencesTest, OddStoredValuesFallBackOrAreHeldToTheirRanges)
{
    // NaN fails ordinary comparisons, so a range check alone cannot be relied on to catch it. The
    // rows expect it to leave the earlier value: a count-in of 4 stays 4.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity counts as unusable and not as merely large: an infinite width leaves 0.05 in place,
    // while a width of 0.5 is held to the upper limit of 0.1.
    const double inf = std::numeric_limits<double>::infinity();
    using FR = AppState::FrameRate;
    // Builds the check for one expected width. The inner lambda copies `w`, because it is called
    // long after this call has returned.
    auto width = [](double w) { return [w](const AppState& s) { return s.hitZoneWidth() == w; }; };
    // 0.05 is neither the fallback 0.015 nor a limit, 0.002 or 0.1, so a kept value can be told
    // from a replaced or clamped one.
    auto keepWidth = [](AppState& s) { s.setHitZoneWidth(0.05); };
    // The width rows show the order of the rules. Zero, -1 and "abc" give the fallback 0.015 and
    // not the lower limit, while 0.001 is positive and is raised to 0.002. Texts are matched
    // strictly for choices, so "left" does not select "Left", but numbers may be texts: "17" gives
    // bar 17, and "first" gives 0. A colour of eight digits keeps its last six, so "FFEA0080"
    // reads as "#EA0080". A recent list of "[]" empties the list, while one that is not JSON
    // leaves it alone.
    const StoredCase cases[] = {
        {"rate as a whole number", "pref_frameRate", QString("24"), {}, [](auto& s) { return s.selectedFrameRate() == FR::twentyFour; }},
        {"rate outside the eight", "pref_frameRate", QString("23.98"), {}, [](auto& s) { return s.selectedFrameRate() == FR::sixty; }},
        {"rate not a number", "pref_frameRate", QString("fast"), {}, [](auto& s) { return s.selectedFrameRate() == FR::sixty; }},
        {"rate with trailing text", "pref_frameRate", QString("24fps"), {}, [](auto& s) { return s.selectedFrameRate() == FR::sixty; }},
        {"legacy display mode", "pref_displayMode", QString("Min : Sec"), {}, [](auto& s) { return s.timelineDisplayMode() == AppState::TimelineDisplayMode::time; }},
        {"choice in other letter case", "pref_resolution", QString("1080P (HD)"), {}, [](auto& s) { return s.selectedResolution() == AppState::ExportResolution::fourK; }},
        {"pulse", "pref_clickPulse", QString("dottedQuarter"), {}, [](auto& s) { return s.clickPulse() == ClickPulse::dottedQuarter; }},
        {"unknown pulse", "pref_clickPulse", QString("triplet"), {}, [](auto& s) { return s.clickPulse() == ClickPulse::automatic; }},
        {"alignment in lower case", "pref_counterAlignH", QString("left"), {}, [](auto& s) { return s.counterAlignH() == H::right; }},
        {"zero width", "pref_hitZoneWidth", 0.0, keepWidth, width(0.015)},
        {"narrow width", "pref_hitZoneWidth", 0.001, {}, width(0.002)},
        {"wide width", "pref_hitZoneWidth", 0.5, {}, width(0.1)},
        {"negative width", "pref_hitZoneWidth", -1.0, keepWidth, width(0.015)},
        {"width as text", "pref_hitZoneWidth", QString("abc"), keepWidth, width(0.015)},
        {"width not a number", "pref_hitZoneWidth", nan, keepWidth, width(0.05)},
        {"infinite width", "pref_hitZoneWidth", inf, keepWidth, width(0.05)},
        {"large punch", "pref_punchSize", 2.0, {}, [](auto& s) { return s.punchSize() == 0.5; }},
        {"punch not a number", "pref_punchSize", QString("nan"), [](auto& s) { s.setPunchSize(0.2); }, [](auto& s) { return s.punchSize() == 0.2; }},
        {"opacity above one", "pref_hitZoneOpacity", 1.7, {}, [](auto& s) { return s.hitZoneOpacity() == 1.0; }},
        {"negative opacity", "pref_punchOpacity", -0.2, {}, [](auto& s) { return s.punchOpacity() == 0.0; }},
        {"opacity not a number", "pref_punchOpacity", nan, {}, [](auto& s) { return s.punchOpacity() == 1.0; }},
        {"streamer opacity unchecked", "pref_streamerOpacity", 1.7, {}, [](auto& s) { return s.streamerOpacity() == 1.7; }},
        {"infinite font size", "pref_counterFontSize", -inf, {}, [](auto& s) { return s.counterFontSizePt() == 96; }},
        {"font size as text", "pref_cueNameFontSize", QString("48.5"), {}, [](auto& s) { return s.cueNameFontSizePt() == 48.5; }},
        {"huge negative font size", "pref_counterFontSize", -1e308, {}, [](auto& s) { return s.counterFontSizePt() == 4; }},
        {"huge font size", "pref_cueNameFontSize", 1e9, {}, [](auto& s) { return s.cueNameFontSizePt() == 250; }},
        {"far position", "pref_counterX", 1e300, {}, [](auto& s) { return s.counterX() == 2000; }},
        {"far negative position", "pref_cueNameY", QString("-5e300"), {}, [](auto& s) { return s.cueNameY() == -2000; }},
        {"position in range", "pref_counterY", -1999.5, {}, [](auto& s) { return s.counterY() == -1999.5; }},
        {"background opacity above one", "pref_counterBackgroundOpacity", 40.0, {}, [](auto& s) { return s.counterBackgroundOpacity() == 1.0; }},
        {"negative background opacity", "pref_cueNameBackgroundOpacity", -3.0, {}, [](auto& s) { return s.cueNameBackgroundOpacity() == 0.0; }},
        {"font name of any length a font has", "pref_fontName", QString(256, 'F'), {}, [](auto& s) { return s.textFontName() == std::string(256, 'F'); }},
        {"font name longer than any font's", "pref_cueNameFontName", QString(257, 'F'), {}, [](auto& s) { return s.cueNameFontName() == "Arial"; }},
        {"many count-in beats", "pref_countInBeats", qint64(100), {}, [](auto& s) { return s.countInBeats() == 64; }},
        {"negative count-in", "pref_countInBeats", qint64(-5), {}, [](auto& s) { return s.countInBeats() == 0; }},
        {"count-in far past the integers", "pref_countInBeats", 1e30, {}, [](auto& s) { return s.countInBeats() == 64; }},
        {"count-in not a number", "pref_countInBeats", nan, [](auto& s) { s.setCountInBeats(4); }, [](auto& s) { return s.countInBeats() == 4; }},
        {"negative starting bar", "pref_startingBar", qint64(-5), {}, [](auto& s) { return s.startingBar() == -5; }},
        {"huge starting bar", "pref_startingBar", qint64(5'000'000'000), {}, [](auto& s) { return s.startingBar() == 999; }},
        {"very low starting bar", "pref_startingBar", qint64(-1000), {}, [](auto& s) { return s.startingBar() == -99; }},
        {"fractional starting bar", "pref_startingBar", 12.9, {}, [](auto& s) { return s.startingBar() == 12; }},
        {"starting bar as text", "pref_startingBar", QString("17"), {}, [](auto& s) { return s.startingBar() == 17; }},
        {"starting bar as other text", "pref_startingBar", QString("first"), {}, [](auto& s) { return s.startingBar() == 0; }},
        {"volume as text", "pref_clickVolume", QString("0.5"), {}, [](auto& s) { return s.clickVolume() == 0.5f; }},
        {"volume past the float range", "pref_clickVolume", 1e300, {}, [](auto& s) { return s.clickVolume() == 1.0f; }},
        {"flag as text", "pref_counterFontBold", QString("true"), {}, [](auto& s) { return s.counterFontBold(); }},
        {"flag as number", "pref_showBlackBars", 0, {}, [](auto& s) { return !s.showBlackBars(); }},
        {"flag as other text", "pref_enableCounter", QString("maybe"), {}, [](auto& s) { return !s.enableCounter(); }},
        {"flag as bytes", "pref_enableStreamers", QByteArray("1"), {}, [](auto& s) { return !s.enableStreamers(); }},
        {"empty font name", "pref_fontName", QString(""), {}, [](auto& s) { return s.textFontName() == "Arial"; }},
        {"font name as bytes", "pref_cueNameFontName", QByteArray("Bytes"), {}, [](auto& s) { return s.cueNameFontName() == "Arial"; }},
        {"padded colour", "pref_textColor", QString(" FF0000\n"), {}, [](auto& s) { return colorText(s.textColor()) == "#FF0000"; }},
        {"meter yellow", "pref_textColor", QString("#FFEA00"), {}, [](auto& s) { return s.textColor() == s.meterTextColor(); }},
        {"colour without digits", "pref_hitZoneColor", QString("white"), {}, [](auto& s) { return colorText(s.hitZoneColor()) == "#000000"; }},
        {"colour of eight digits", "pref_punchColor", QString("FFEA0080"), {}, [](auto& s) { return colorText(s.punchColor()) == "#EA0080"; }},
        {"export match missing", "pref_unrelated", QString("x"), [](auto& s) { s.setExportMatchSource(false); }, [](auto& s) { return s.exportMatchSource(); }},
        {"empty palette", "savedStreamerPaletteV3", QByteArray("[]"), {}, [](auto& s) { return s.colorPalette() == defaultApplePalette(); }},
        {"palette not JSON", "savedStreamerPaletteV3", QByteArray("{"), {}, [](auto& s) { return s.colorPalette() == defaultApplePalette(); }},
        {"empty recent list", "recentMIDIFilesBookmarks", QByteArray("[]"), [](auto& s) { s.setRecentMIDIFiles({{"a.mid", "x", 1}}); }, [](auto& s) { return s.recentMIDIFiles().empty(); }},
        {"recent list not JSON", "recentProjectFilesBookmarks", QByteArray("\xff"), [](auto& s) { s.setRecentProjectFiles({{"a", "x", 1}}); }, [](auto& s) { return s.recentProjectFiles().size() == 1; }},
    };
    for (const auto& c : cases) {
        // A new store for each row keeps the keys of earlier rows from being restored along with
        // this one, and it has to be installed again to take effect.
        defaults = std::make_shared<InMemoryUserDefaults>();
        UserDefaults::installStandard(defaults);
        store(c.key, c.stored);
        const auto state = makeState();
        // Most rows leave `prepare` empty, and calling an empty `std::function` throws. It runs
        // before the restore, so that the restore has a value to keep or replace.
        if (c.prepare)
            c.prepare(*state);
        // A missing key does not always keep the earlier value: in the "export match missing" row
        // the setting is false beforehand, its key is absent, and it comes back true.
        state->restorePreferencesFromUserDefaults();
        EXPECT_TRUE(c.holds(*state)) << c.name;
    }
}

// The old text "Min : Sec" is read as the time display, and the next save replaces it with
// "SMPTE", so the store moves to the current text by itself.
TEST_F(PreferencesTest, ALegacyDisplayModeIsWrittenBackInItsCurrentText)
{
    store("pref_displayMode", QString("Min : Sec"));
    const auto state = makeState();
    state->restorePreferencesFromUserDefaults();
    state->savePreferences();
    EXPECT_EQ(defaults->value("pref_displayMode"), QVariant(QString("SMPTE")));
}

// Older settings held a single position such as "Bottom Left" where there are now a horizontal and
// a vertical alignment. The test fixes when the old text is still used and that a restore and a
// save leave it in the store.
TEST_F(PreferencesTest, LegacyPositionsGiveAlignmentsOnlyWhereTheCurrentKeysAreMissing)
{
    struct Case {
        const char* counterPosition;
        const char* cueNamePosition;
        // Adds the horizontal alignment keys to the store. Their presence is what decides between
        // the old text and the current keys.
        bool currentKeys;
        H counterH;
        V counterV;
        H cueNameH;
        V cueNameV;
    };
    // In the first row "Bottom Left" becomes left and bottom. In the fourth, "Middle" is not a
    // known position and "bottom left" has the wrong letter case, so the counter stays right and
    // top and the cue name centre and bottom, their initial values. In the last row the current
    // keys are there, and the old texts are ignored.
    const Case cases[] = {
        {"Bottom Left", "Top Right", false, H::left, V::bottom, H::right, V::top},
        {"Top Center", "Bottom Center", false, H::center, V::top, H::center, V::bottom},
        {"Top Left", "Bottom Right", false, H::left, V::top, H::right, V::bottom},
        {"Middle", "bottom left", false, H::right, V::top, H::center, V::bottom},
        {"Bottom Left", "Top Right", true, H::center, V::center, H::left, V::center},
    };
    for (const auto& c : cases) {
        defaults = std::make_shared<InMemoryUserDefaults>();
        UserDefaults::installStandard(defaults);
        store("pref_counterPosition", QString(c.counterPosition));
        store("pref_cueNamePosition", QString(c.cueNamePosition));
        store("pref_counterX", 21.0);
        store("pref_cueNameY", -4.0);
        // The vertical keys are stored for all rows but count only when the horizontal ones are
        // present too: the first row ends with bottom and not centre, and the last one with
        // centre.
        store("pref_counterAlignV", QString("Center"));
        store("pref_cueNameAlignV", QString("Center"));
        if (c.currentKeys) {
            store("pref_counterAlignH", QString("Center"));
            store("pref_cueNameAlignH", QString("Left"));
        }
        const auto state = makeState();
        state->restorePreferencesFromUserDefaults();
        EXPECT_EQ(state->counterAlignH(), c.counterH) << c.counterPosition;
        EXPECT_EQ(state->counterAlignV(), c.counterV) << c.counterPosition;
        EXPECT_EQ(state->cueNameAlignH(), c.cueNameH) << c.cueNamePosition;
        EXPECT_EQ(state->cueNameAlignV(), c.cueNameV) << c.cueNamePosition;
        // The offsets have the same keys in both schemes, so they are restored whichever source
        // gives the alignments.
        EXPECT_EQ(state->counterX(), 21.0);
        EXPECT_EQ(state->cueNameY(), -4.0);
        // The legacy keys stay as they were; the next save writes the alignments under the current keys.
        state->savePreferences();
        EXPECT_EQ(defaults->value("pref_counterPosition"), QVariant(QString(c.counterPosition)));
        EXPECT_EQ(defaults->value("pref_counterAlignH"), QVariant(QString(toString(c.counterH).data())));
    }
}

// The held value replaces the odd one in the store at the next save: -1e308 becomes 4, 1e300
// becomes 2000, and a font name of 100,000 characters, past the limit of 256, becomes "Arial".
TEST_F(PreferencesTest, OutOfRangeValuesAreSavedBackHeldNotAsRead)
{
    store("pref_counterFontSize", -1e308);
    store("pref_counterX", 1e300);
    store("pref_fontName", QString(100'000, 'x'));
    const auto state = makeState();
    state->restorePreferencesFromUserDefaults();
    state->savePreferences();
    EXPECT_EQ(defaults->doubleValue("pref_counterFontSize"), 4.0);
    EXPECT_EQ(defaults->doubleValue("pref_counterX"), 2000.0);
    EXPECT_EQ(defaults->stringValue("pref_fontName"), QString("Arial"));
}

TEST_F(PreferencesTest, UnknownKeysAndAnEmptyStoreChangeNothing)
{
    const auto initial = remembered(*makeState());
    const auto empty = makeState();
    empty->restorePreferencesFromUserDefaults();
    EXPECT_EQ(remembered(*empty), initial);

    // Keys are matched with their exact letter case, so these two near misses must not set the
    // frame rate or the font.
    store("pref_FRAMERATE", QString("24"));
    store("pref_fontname", QString("Courier"));
    store("pref_somethingNew", 42);
    // The recent list is read from "recentMIDIFilesBookmarks"; this shorter key is not a second
    // name for it.
    store("recentMIDIFiles", QByteArray("[]"));
    const auto state = makeState();
    state->restorePreferencesFromUserDefaults();
    EXPECT_EQ(remembered(*state), initial);
}

// A restore updates the state and raises its change signals, but the click engine keeps its own
// settings meanwhile. `isRestoringPreferences` is true while those signals are raised, which lets
// their receivers tell a restore from a user's change.
TEST_F(PreferencesTest, RestoredClickSettingsNeverReachTheClickEngine)
{
    store("pref_clickVolume", 0.25f);
    store("pref_isClickMuted", true);
    store("pref_accentDownbeat", false);
    const auto state = makeState();
    AudioPlaybackEngine& engine = *state->audioEngineStorage;
    // Taken before the restore, so the later comparison does not assume what volume an engine
    // starts with.
    const float volume = engine.volume();
    std::vector<bool> raisedDuring;
    // Records the flag at the moment a signal arrives. Reading it after the restore would show
    // only that it had been lowered again.
    auto note = [&] { raisedDuring.push_back(state->isRestoringPreferences); };
    QObject::connect(state.get(), &AppState::clickVolumeChanged, note);
    QObject::connect(state.get(), &AppState::isClickMutedChanged, note);
    QObject::connect(state.get(), &AppState::accentDownbeatChanged, note);

    state->restorePreferencesFromUserDefaults();
    // Three entries mean that each of the three settings raised its signal once. The stored values
    // must differ from the initial ones for that.
    EXPECT_EQ(raisedDuring, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(state->isRestoringPreferences);
    EXPECT_EQ(state->clickVolume(), 0.25f);
    EXPECT_TRUE(state->isClickMuted());
    EXPECT_FALSE(state->accentDownbeat());
    EXPECT_EQ(engine.volume(), volume);
    EXPECT_FALSE(engine.isMuted());
    EXPECT_TRUE(engine.accentDownbeat());

    // Once the restore is over the same changes do reach the engine.
    state->setClickVolume(0.5f);
    // The state has been muted since the restore, and the downbeat accent below is already off.
    // The setters must therefore pass the value to the engine even when the state itself does not
    // change.
    state->setIsClickMuted(true);
    state->setAccentDownbeat(false);
    EXPECT_EQ(engine.volume(), 0.5f);
    EXPECT_TRUE(engine.isMuted());
    EXPECT_FALSE(engine.accentDownbeat());
}

// A state without the user environment must leave the store alone in both directions. "Helvetica"
// is still set after the restore, so nothing was read, and the store still holds "Courier" under
// its only key, so nothing was written.
TEST_F(PreferencesTest, AnIsolatedStateNeitherSavesNorRestores)
{
    store("pref_fontName", QString("Courier"));
    AppState state(false);
    state.setTextFontName("Helvetica");
    state.savePreferences();
    state.restorePreferencesFromUserDefaults();
    EXPECT_EQ(state.textFontName(), "Helvetica");
    EXPECT_EQ(defaults->keys(), QStringList{"pref_fontName"});
    EXPECT_EQ(defaults->value("pref_fontName"), QVariant(QString("Courier")));
}

} // namespace

namespace {

// Unlike a restore, a reset passes the click settings on to the engine. It also saves at once and
// leaves the unsaved-changes flag down.
TEST_F(PreferencesTest, AResetGivesEveryFactoryValueReachesTheEngineAndSaves)
{
    const auto state = makeState();
    changeEverything(*state);
    // These three properties are not part of `remembered`, so they are changed and checked by
    // hand.
    state->setEndLabel("FIN");
    state->setCountInLabel("Count");
    state->setPunchDurationMS(250);
    // The setters above may have raised the flag. Lowering it here means that the later check is
    // about the reset alone.
    state->setHasUnsavedChanges(false);
    const auto before = remembered(*state);
    AudioPlaybackEngine& engine = *state->audioEngineStorage;

    state->resetPreferences();

    // A newly built state supplies the factory values, so the expectation follows them when they
    // change. The entries the reset must keep are then taken from the copy made before it.
    auto expected = remembered(AppState(false));
    // The display mode and both recent lists are the user's, not factory settings.
    for (const char* kept : {"timelineDisplayMode", "recentMIDIFiles", "recentProjectFiles"})
        expected[kept] = before.at(kept);
    EXPECT_EQ(remembered(*state), expected);
    EXPECT_EQ(state->endLabel(), "END");
    EXPECT_EQ(state->countInLabel(), "Into");
    EXPECT_EQ(state->punchDurationMS(), 0);
    EXPECT_FALSE(state->hasUnsavedChanges());
    // `changeEverything` had set the volume to 0.1, muted the click and turned the accent off, so
    // these checks show that the reset reached the engine.
    EXPECT_EQ(engine.volume(), 1.0f);
    EXPECT_FALSE(engine.isMuted());
    EXPECT_TRUE(engine.accentDownbeat());

    // Saved at once: a fresh state restored from the store holds the same values.
    const auto restored = makeState();
    restored->restorePreferencesFromUserDefaults();
    EXPECT_EQ(remembered(*restored), expected);
}

} // namespace

// Settings grown past what the reader takes are refused whole, the file keeps what it last held,
// and the user hears of it once, at the change that made them too large: a preference save in the
// "Could Not Save" alert, a profile save in the profile alert.
TEST(PreferencesTooLarge, TheUserIsToldOnceAtTheChangeThatMadeThemTooLarge)
{
    velmora::test::TempDir dir;
    const auto file = dir.file("Velmora.ini");
    // Uses a store with a real file, because the size limit applies to what is written there.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeFile(file);
    UserDefaults::installStandard(defaults);
    const std::string refusal = "The settings are too large to save: they are larger than 16 MB. Remove some recent "
                                "files, palettes or settings profiles, then try again.";
    // One character more than the limit, so this value alone makes the settings too large,
    // whatever else is stored.
    const QString huge(QString(int(UserDefaults::maximumFileBytes) + 1, QChar('x')));
    {
        // The block ends the state's life before the standard store is replaced below.
        AppState app(false);
        app.usesUserEnvironment = true;
        // This first save creates the file and gives the size to compare with. A refused save must
        // leave exactly that many bytes.
        app.savePreferences();
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto saved = std::filesystem::file_size(file);
        EXPECT_FALSE(app.saveError());

        // Changes only the store's values; the size limit comes into play with the save that
        // follows.
        defaults->setValue("pref_grown", huge); // as a long recent list or palette would grow
        app.savePreferences();
        EXPECT_EQ(app.saveError(), refusal);
        EXPECT_EQ(std::filesystem::file_size(file), saved) << "the file keeps what it held";
        // The message is cleared as if the user had dismissed it, so if it were raised a second
        // time the check below would find it.
        app.setSaveError(std::nullopt);
        app.savePreferences();
        EXPECT_FALSE(app.saveError()) << "told once";

        // Once they fit again they are written, and the next growth is told again, here by a profile.
        defaults->remove("pref_grown");
        // A save that succeeds also ends the silence, so the next growth is reported as a new
        // event.
        app.savePreferences();
        EXPECT_FALSE(app.saveError());
        defaults->setValue("pref_grown", huge);
        // The call returns true even though the file is not written. The refusal arrives through
        // `profileError`, and `saveError` stays empty, so the user sees one alert and not two.
        EXPECT_TRUE(app.saveSettingsProfile("Stage"));
        EXPECT_EQ(app.profileError(), refusal);
        EXPECT_FALSE(app.saveError());
        defaults->remove("pref_grown");
    }
    // Takes the file store out of use, so later tests do not write to a file in this test's
    // folder.
    UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>());
}
