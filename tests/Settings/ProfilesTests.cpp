/*
 * Checks how settings profiles are captured from an AppState, stored in a library, read back and
 * applied to another state. A state keeps its library either in the installed user defaults or in
 * its own isolatedSettingsProfileData, depending on usesUserEnvironment, so a test can hand a
 * library to another state by copying that one field. Two helpers support the comparisons: one
 * flattens a state into texts tagged by category, the other moves a state away from its initial
 * values. Some tests enter halfway, applying an edited snapshot directly or reading and writing
 * SettingsProfile JSON without any state.
 */
#include "CueModel/CueTimingFixture.h"
#include "Platform/UserDefaults.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Project/VelmoraProject.h"
#include "State/AppState.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using velmora::test::plainCue;
using Parts = SettingsProfileParts;
using H = AppState::TextHorizontalAlignment;
using V = AppState::TextVerticalAlignment;

std::string hex(const QColor& c) { return VelmoraProject::hexString(c); }
// std::to_string writes six decimals, so values that differ by less than about 0.000001 can
// compare as equal here. In exchange, doubles, flags, colors and enums can share one text form.
std::string num(double v) { return std::to_string(v); }
std::string flag(bool v) { return v ? "true" : "false"; }
template <TextEnum E>
std::string str(E v)
{
    return std::string(toString(v));
}

// Every property a profile carries, by category (1 appearance, 2 cue settings, 4 export settings).
std::map<std::string, std::pair<int, std::string>> profileProperties(AppState& s)
{
    // Maps a property name to its category bit and its current value as text. Keeping everything
    // as text lets a test compare whole states with a single map comparison and print a readable
    // difference.
    std::map<std::string, std::pair<int, std::string>> p;
    // The number stored here has to equal the one passed to Parts in the category test, since that
    // test uses it to decide which profile parts own the property.
    auto a = [&](const char* n, std::string v) { p[n] = {1, std::move(v)}; };
    auto c = [&](const char* n, std::string v) { p[n] = {2, std::move(v)}; };
    auto e = [&](const char* n, std::string v) { p[n] = {4, std::move(v)}; };
    a("textFontName", s.textFontName());
    a("cueNameFontName", s.cueNameFontName());
    a("counterFontSizePt", num(s.counterFontSizePt()));
    a("cueNameFontSizePt", num(s.cueNameFontSizePt()));
    // Related values are joined into one entry, so a change to one of them is enough to change the
    // text. Setting only the bold counter flag and the underlined cue name flag already makes
    // fontStyles differ.
    a("fontStyles", flag(s.counterFontBold()) + flag(s.counterFontItalic()) + flag(s.counterFontUnderline()) +
                        flag(s.cueNameFontBold()) + flag(s.cueNameFontItalic()) + flag(s.cueNameFontUnderline()));
    a("streamerOpacity", num(s.streamerOpacity()));
    a("visibility", flag(s.enableCounter()) + flag(s.enableMeterOverlay()) + flag(s.enableCountInOverlay()) +
                        flag(s.enableStreamers()) + flag(s.enableCueName()));
    a("labels", s.endLabel() + "|" + s.countInLabel());
    a("counterPlace", std::string(str(s.counterAlignH())) + str(s.counterAlignV()) + num(s.counterX()) +
                          num(s.counterY()));
    a("cueNamePlace", std::string(str(s.cueNameAlignH())) + str(s.cueNameAlignV()) + num(s.cueNameX()) +
                          num(s.cueNameY()));
    a("colors", hex(s.textColor()) + hex(s.meterTextColor()) + hex(s.cueNameTextColor()) +
                    hex(s.previewBackgroundColor()));
    a("blackBars", flag(s.showBlackBars()) + std::string(str(s.letterboxAspectRatio())));
    a("backgrounds", flag(s.counterBackgroundEnabled()) + hex(s.counterBackgroundColor()) +
                         num(s.counterBackgroundOpacity()) + flag(s.cueNameBackgroundEnabled()) +
                         hex(s.cueNameBackgroundColor()) + num(s.cueNameBackgroundOpacity()));
    a("hitZone", flag(s.showHitZone()) + num(s.hitZoneWidth()) + hex(s.hitZoneColor()) + num(s.hitZoneOpacity()));
    a("punches", flag(s.enablePunches()) + flag(s.enableFlutters()) + hex(s.punchColor()) + num(s.punchSize()) +
                     num(s.punchOpacity()) + num(s.punchDurationMS()));
    // The show is dereferenced without a check, so a show must be open before this function is
    // called; makeState opens one.
    const ShowProject& show = *s.show();
    a("showTexts", num(show.timecodeStyle.fontSize) + num(show.nextCueStyle.x) + num(show.countdownStyle.y) +
                       show.nextCuePrefix + "|" + show.countdownPrefix.value_or("<none>") +
                       flag(show.nextCueOnlyInGaps));
    c("clickVolume", num(s.clickVolume()));
    c("startingBar", std::to_string(s.startingBar()));
    c("additionalVideoTime", num(s.additionalVideoTime()));
    c("clickFlags", flag(s.isClickMuted()) + flag(s.accentDownbeat()) + std::string(str(s.clickPulse())));
    c("timeline", std::string(str(s.timelineDisplayMode())) + flag(s.snapToBarsInBarsAndBeats()));
    c("countInBeats", std::to_string(s.countInBeats()));
    e("cueExport", num(AppStateTypes::rawValue(s.selectedFrameRate())) + flag(s.exportMatchSource()) +
                       std::string(str(s.selectedResolution())) + str(s.selectedExportCodec()) +
                       str(s.selectedClickTrackPreset()));
    return p;
}

// Gives every property a profile carries a value other than its initial one.
void changeProfileProperties(AppState& s)
{
    // The values are chosen to differ from the initial ones, since the category test fails for an
    // entry whose text stays the same. They also stay inside the limits that applying enforces,
    // such as 8 count-in beats within 0 to 64 and a starting bar of -7 within -99 to 999, so they
    // come back unaltered.
    s.setTextFontName("Helvetica");
    s.setCueNameFontName("Courier");
    s.setCounterFontSizePt(101.5);
    s.setCueNameFontSizePt(33.25);
    s.setCounterFontBold(true);
    s.setCueNameFontUnderline(true);
    s.setStreamerOpacity(0.3);
    s.setEnableCounter(false);
    s.setEnableCountInOverlay(false);
    s.setEndLabel("FIN");
    s.setCountInLabel("Count");
    s.setCounterAlignH(H::left);
    s.setCounterY(-3);
    s.setCueNameAlignV(V::top);
    s.setCueNameX(0.1);
    s.setTextColor(QColor(0x12, 0x34, 0x56));
    s.setPreviewBackgroundColor(QColor(0x10, 0x20, 0x30));
    s.setLetterboxAspectRatio(AppState::LetterboxAspectRatio::flat);
    s.setCounterBackgroundOpacity(0.25);
    s.setCueNameBackgroundColor(QColor(0x7F, 0xFF, 0x00));
    s.setHitZoneWidth(0.05);
    s.setPunchColor(QColor(0x00, 0x00, 0xFF));
    s.setPunchDurationMS(250);
    // The callback receives the optional itself and writes through it unchecked, so this too needs
    // an open show.
    s.modifyShow([](std::optional<ShowProject>& show) {
        show->timecodeStyle.fontSize = 20;
        show->nextCueStyle.x = 0.2;
        show->countdownStyle.y = 0.3;
        show->nextCuePrefix = "Then:";
        show->countdownPrefix = "Soon:";
        show->nextCueOnlyInGaps = false;
    });
    // 0.25 has an exact float representation, which allows the engine volume to be compared with
    // EXPECT_EQ later.
    s.setClickVolume(0.25f);
    s.setStartingBar(-7);
    s.setAdditionalVideoTime(8);
    s.setIsClickMuted(true);
    s.setAccentDownbeat(false);
    s.setClickPulse(ClickPulse::dottedEighth);
    s.setTimelineDisplayMode(AppState::TimelineDisplayMode::time);
    s.setCountInBeats(8);
    s.setSelectedFrameRate(AppState::FrameRate::twentyNineNineSeven);
    s.setSelectedResolution(AppState::ExportResolution::hd);
    s.setSelectedClickTrackPreset(AppState::ClickTrackPreset::preset48_16_mono);
}

// Gives each test its own in-memory defaults store, installed as the standard one, so that profile
// libraries do not leak between tests or into real preferences.
class ProfilesTest : public ::testing::Test {
protected:
    // Members are initialized before the constructor body runs, so defaults already points to its
    // store here even though it is declared at the end of the class.
    ProfilesTest() { UserDefaults::installStandard(defaults); }
    // Puts an empty store in place of this test's store, so code that runs later does not see
    // values written here.
    ~ProfilesTest() override { UserDefaults::installStandard(std::make_shared<InMemoryUserDefaults>()); }

    // A state outside the user environment with a cue and a show open and a click engine without hardware.
    static std::unique_ptr<AppState> makeState()
    {
        auto state = std::make_unique<AppState>(false);
        state->audioEngineStorage = std::make_shared<AudioPlaybackEngine>(false);
        state->setMidiParser(plainCue(120, 4, 4, 32));
        state->setShow(ShowProject("Show"));
        return state;
    }

    // The same object that is installed as the standard store, which lets a test plant raw library
    // bytes and inspect what a state wrote.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
};

// Saves one changed state, then applies its profile to a fresh state once per category. Properties
// of the chosen category must take the saved text and the remaining ones must keep their initial
// text.
TEST_F(ProfilesTest, ASavedProfileAppliesEachCategoryExactlyAndLeavesTheOthers)
{
    const auto source = makeState();
    changeProfileProperties(*source);
    ASSERT_TRUE(source->saveSettingsProfile("Stage A"));
    const auto wanted = profileProperties(*source);

    // The categories are single bits, tried one at a time: 1 for appearance, 2 for cue settings
    // and 4 for export settings.
    for (int category : {1, 2, 4}) {
        SCOPED_TRACE(category);
        // A fresh target for each round keeps the properties applied for one category from showing
        // up in the next.
        const auto target = makeState();
        const auto initial = profileProperties(*target);
        AudioPlaybackEngine& engine = *target->audioEngineStorage;
        // Hands over the encoded library as it is. The target has not saved anything itself, so
        // the load below has to find and decode the profile from this text.
        target->isolatedSettingsProfileData = source->isolatedSettingsProfileData;

        ASSERT_TRUE(target->loadSettingsProfile(SettingsProfileChoice::saved("Stage A"), Parts{category}));
        for (const auto& [name, value] : profileProperties(*target)) {
            const auto& [owner, text] = value;
            // Guards the check that follows: if the saved and initial texts were equal, it would
            // pass whether or not the profile had been applied.
            EXPECT_NE(wanted.at(name).second, initial.at(name).second) << name;
            // In the round for category 2, clickVolume must read 0.25 while streamerOpacity must
            // still show its initial value instead of 0.3.
            EXPECT_EQ(text, owner == category ? wanted.at(name).second : initial.at(name).second) << name;
        }
        EXPECT_TRUE(target->hasUnsavedChanges());
        EXPECT_EQ(target->undoTitle(), "Undo Apply Profile");
        EXPECT_FALSE(target->isRestoringPreferences);
        // The mute and accent never reached the engine; the volume is handed over once, at the end.
        EXPECT_FALSE(engine.isMuted());
        // This also holds in the round for category 2, where the state itself does take over the
        // mute and the disabled accent.
        EXPECT_TRUE(engine.accentDownbeat());
        if (category == 2) {
            EXPECT_EQ(engine.volume(), 0.25f);
        }
    }
}

// Applying all parts has to be a single undo step: one undo brings back the full former map and
// one redo the full applied map.
TEST_F(ProfilesTest, UndoAndRedoSwapTheAppliedAndTheFormerSettings)
{
    const auto source = makeState();
    changeProfileProperties(*source);
    ASSERT_TRUE(source->saveSettingsProfile("Stage A"));
    const auto target = makeState();
    target->isolatedSettingsProfileData = source->isolatedSettingsProfileData;
    const auto before = profileProperties(*target);
    ASSERT_TRUE(target->loadSettingsProfile(SettingsProfileChoice::saved("Stage A"), Parts::all()));
    const auto after = profileProperties(*target);
    target->undo();
    EXPECT_EQ(profileProperties(*target), before);
    target->redo();
    EXPECT_EQ(profileProperties(*target), after);
}

// Runs refresh, save, delete and load against an unreadable library. Each must report its own
// message and leave the stored bytes as they were, which means that saving has to read the old
// library successfully before it may write.
TEST_F(ProfilesTest, ACorruptLibraryIsReportedAndNeverOverwritten)
{
    // The samples break at different depths: text that is not JSON, an entry without data, and an
    // entry whose data cannot be decoded. One such entry makes the whole library unreadable.
    for (const std::string corrupt : {"not json", R"([{"name":"A"}])", R"([{"name":"A","data":"%%%"}])"}) {
        SCOPED_TRACE(corrupt);
        // Both homes of the library: the user's defaults and the memory of an isolated state.
        for (bool userEnvironment : {true, false}) {
            const auto state = makeState();
            // Switches which home the state uses. Both homes are filled with the same bytes below,
            // so the final checks also show that the home not in use stays untouched.
            state->usesUserEnvironment = userEnvironment;
            defaults->setValue("settingsProfiles", QByteArray::fromStdString(corrupt));
            state->isolatedSettingsProfileData = corrupt;
            // Starts with a leftover name so that the empty list afterwards proves that the
            // refresh cleared it.
            state->setSavedSettingsProfileNames({"Old"});

            state->refreshSavedSettingsProfileNames();
            EXPECT_TRUE(state->savedSettingsProfileNames().empty());
            EXPECT_EQ(state->profileError(),
                      "The profile library could not be read. Existing profiles have not been changed.");
            // From here the order matters, because each failing call replaces the previous message
            // and the check right after it reads the newest one.
            EXPECT_FALSE(state->saveSettingsProfile("New"));
            EXPECT_EQ(state->profileError(),
                      "The profile could not be saved. Existing profiles have not been changed.");
            EXPECT_FALSE(state->deleteSettingsProfile("A"));
            EXPECT_EQ(state->profileError(),
                      "The profile could not be deleted. Existing profiles have not been changed.");
            EXPECT_FALSE(state->loadSettingsProfile(SettingsProfileChoice::saved("A"), Parts::all()));
            EXPECT_EQ(state->profileError(),
                      "The profile could not be read. Current settings have not been changed.");
            // A load that fails must not leave an undo step behind.
            EXPECT_FALSE(state->canUndo());
            EXPECT_EQ(defaults->value("settingsProfiles"), QVariant(QByteArray::fromStdString(corrupt)));
            EXPECT_EQ(state->isolatedSettingsProfileData, corrupt);
        }
    }
}

// Contrasts with the corrupt library: here the list decodes, and only the content of one entry
// does not form a profile. The other entry must stay listed and loadable.
TEST_F(ProfilesTest, AnEntryThatIsNotAProfileFailsOnlyItsOwnLoad)
{
    const auto state = makeState();
    ASSERT_TRUE(state->saveSettingsProfile("Good"));
    auto entries = SettingsProfileLibrary::decode(*state->isolatedSettingsProfileData);
    // Valid JSON with a single key, so it passes as library data but is rejected once it is read
    // as a profile.
    entries.push_back({"Bad", R"({"frameRate": 24})"});
    state->isolatedSettingsProfileData = SettingsProfileLibrary::encode(entries);
    // The library was replaced behind the state's back, so the name list has to be rebuilt
    // explicitly. Bad is listed as well, since listing does not require the content to be a usable
    // profile.
    state->refreshSavedSettingsProfileNames();
    EXPECT_EQ(state->savedSettingsProfileNames(), (std::vector<std::string>{"Bad", "Good"}));
    EXPECT_FALSE(state->loadSettingsProfile(SettingsProfileChoice::saved("Bad"), Parts::all()));
    EXPECT_TRUE(state->profileError().has_value());
    EXPECT_TRUE(state->loadSettingsProfile(SettingsProfileChoice::saved("Good"), Parts::all()));
    // A successful load clears the message left by the failed one.
    EXPECT_FALSE(state->profileError().has_value());
}

// Covers the difference between an absent value and an empty one. Fields that belong to a show
// stay absent when a profile is captured without a show.
TEST_F(ProfilesTest, AProfileSavedWithoutAShowNeverBlanksAShowsCountdownPrefix)
{
    const auto state = makeState();
    state->setShow(std::nullopt);
    const auto snapshot = state->snapshotCurrentSettingsProfile();
    EXPECT_FALSE(snapshot.countdownPrefix.has_value());
    EXPECT_FALSE(snapshot.nextCuePrefix.has_value());
    EXPECT_FALSE(snapshot.timecodeStyle.has_value());

    state->setShow(ShowProject("Show"));
    state->modifyShow([](std::optional<ShowProject>& show) { show->countdownPrefix = "Soon:"; });
    // The appearance part includes the show texts, but the absent prefix is skipped, so "Soon:"
    // survives.
    state->applySettingsProfile(snapshot, Parts::appearance(), AppState::ProfileExportTarget::cue);
    EXPECT_EQ(state->show()->countdownPrefix, "Soon:");

    // With a show open the prefix travels; a show without one gives the empty text.
    state->modifyShow([](std::optional<ShowProject>& show) { show->countdownPrefix.reset(); });
    // Storing an empty text here keeps "no prefix" distinct from "no show was open", which is what
    // the absent value stands for.
    EXPECT_EQ(state->snapshotCurrentSettingsProfile().countdownPrefix, "");
}

// Edits a captured profile directly, as a stored file could contain it, and checks what the state
// holds after applying it.
TEST_F(ProfilesTest, OutOfRangeValuesAreHeldToTheirRanges)
{
    struct Case {
        const char* name;
        // Changes the profile record rather than the state, so the odd value reaches
        // applySettingsProfile without passing through a setter first.
        std::function<void(SettingsProfile&)> change;
        std::function<std::string(AppState&)> read;
        std::string expected;
    };
    // Numbers beyond a limit move to that limit: a hit zone of 0.5 becomes 0.1 and 0.001 becomes
    // 0.002, yet 0 or an absent width gives 0.015. The huge bar checks that limiting happens
    // before any narrowing, since INT64_MAX cut to 32 bits would be -1 instead of 999. The
    // resolution and rate cases drop delivery, leaving the plain fields to decide; 23.98 then ends
    // up as 24.
    const std::vector<Case> cases{
        {"hit zone 0", [](auto& p) { p.hitZoneWidth = 0; }, [](auto& s) { return num(s.hitZoneWidth()); }, num(0.015)},
        {"hit zone absent", [](auto& p) { p.hitZoneWidth.reset(); }, [](auto& s) { return num(s.hitZoneWidth()); }, num(0.015)},
        {"hit zone 0.5", [](auto& p) { p.hitZoneWidth = 0.5; }, [](auto& s) { return num(s.hitZoneWidth()); }, num(0.1)},
        {"hit zone 0.001", [](auto& p) { p.hitZoneWidth = 0.001; }, [](auto& s) { return num(s.hitZoneWidth()); }, num(0.002)},
        {"punch size", [](auto& p) { p.punchSize = 1.0; }, [](auto& s) { return num(s.punchSize()); }, num(0.5)},
        {"punch opacity", [](auto& p) { p.punchOpacity = 1.5; }, [](auto& s) { return num(s.punchOpacity()); }, num(1)},
        {"punch duration", [](auto& p) { p.punchDurationMS = 5000; }, [](auto& s) { return num(s.punchDurationMS()); }, num(1000)},
        {"count-in 100", [](auto& p) { p.countInBeats = 100; }, [](auto& s) { return std::to_string(s.countInBeats()); }, "64"},
        {"count-in -3", [](auto& p) { p.countInBeats = -3; }, [](auto& s) { return std::to_string(s.countInBeats()); }, "0"},
        {"bar 5000", [](auto& p) { p.startingBar = 5000; }, [](auto& s) { return std::to_string(s.startingBar()); }, "999"},
        {"bar -500", [](auto& p) { p.startingBar = -500; }, [](auto& s) { return std::to_string(s.startingBar()); }, "-99"},
        {"huge bar", [](auto& p) { p.startingBar = INT64_MAX; }, [](auto& s) { return std::to_string(s.startingBar()); }, "999"},
        {"alignment Middle", [](auto& p) { p.counterAlignH = "Middle"; },
         [](auto& s) { return std::string(str(s.counterAlignH())); }, "Left"},
        {"resolution 720p", [](auto& p) { p.resolution = "720p"; p.delivery.reset(); },
         [](auto& s) { return std::string(str(s.selectedResolution())); }, "4K (UHD)"},
        {"rate 23.98", [](auto& p) { p.frameRate = 23.98; p.delivery.reset(); },
         [](auto& s) { return num(AppStateTypes::rawValue(s.selectedFrameRate())); }, num(24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = makeState();
        // Fixes the starting point for the text cases. Left is already set when "Middle" arrives
        // and must still be there afterwards. The resolution starts at hd, so a result of 4K (UHD)
        // shows that "720p" is replaced by a fixed choice and does not simply leave the current
        // one.
        state->setCounterAlignH(H::left);
        state->setSelectedResolution(AppState::ExportResolution::hd);
        // Starting from a complete snapshot means that only the field under test is out of the
        // ordinary.
        auto profile = state->snapshotCurrentSettingsProfile();
        c.change(profile);
        state->applySettingsProfile(profile, Parts::all(), AppState::ProfileExportTarget::cue);
        EXPECT_EQ(c.read(*state), c.expected);
    }
}

// The click-out bar moves along with the first bar. Counted from bar 1, bar 3 lies two bars in;
// with the first bar at 5 it becomes 5 + 2 = 7.
TEST_F(ProfilesTest, ALegacyClickOutKeepsItsPlaceFromTheFirstBar)
{
    const auto state = makeState();
    state->setClickOutEnabled(true);
    state->setClickOutBar(3);
    auto profile = state->snapshotCurrentSettingsProfile();
    profile.startingBar = 5;
    state->applySettingsProfile(profile, Parts::cueSettings(), AppState::ProfileExportTarget::cue);
    EXPECT_EQ(state->clickOutBar(), 7);

    // Without a cue loaded the cue settings are left alone.
    state->setMidiParser(nullptr);
    profile.startingBar = 9;
    state->applySettingsProfile(profile, Parts::cueSettings(), AppState::ProfileExportTarget::cue);
    // Still 5 from the first application; the 9 was not taken over.
    EXPECT_EQ(state->startingBar(), 5);
}

TEST_F(ProfilesTest, NamesAreTrimmedReplacedByExactNameAndListedNaturally)
{
    const auto state = makeState();
    EXPECT_EQ(state->settingsProfileChoices(), std::vector{SettingsProfileChoice::factoryDefault()});
    // A name that is blank after trimming is refused before anything is written, so the library
    // stays absent rather than becoming an empty one.
    EXPECT_FALSE(state->saveSettingsProfile("   "));
    EXPECT_FALSE(state->isolatedSettingsProfileData.has_value());
    // The first name is trimmed to "Stage A", so the fifth save replaces it, while "stage a"
    // differs in case and becomes a separate entry.
    for (const char* name : {"  Stage A \n", "Profile 10", "profile 2", "Profile 1", "Stage A", "stage a"})
        ASSERT_TRUE(state->saveSettingsProfile(name));
    const auto entries = SettingsProfileLibrary::decode(*state->isolatedSettingsProfileData);
    std::vector<std::string> stored;
    for (const auto& entry : entries)
        stored.push_back(entry.name);
    // A replaced profile moves to the end of the stored order: "Stage A" was saved first but now
    // follows "Profile 1".
    EXPECT_EQ(stored, (std::vector<std::string>{"Profile 10", "profile 2", "Profile 1", "Stage A", "stage a"}));
    // The displayed order is independent of the stored one. It ignores case and compares digits as
    // numbers, which puts "profile 2" between "Profile 1" and "Profile 10".
    EXPECT_EQ(state->savedSettingsProfileNames(),
              (std::vector<std::string>{"Profile 1", "profile 2", "Profile 10", "Stage A", "stage a"}));
    EXPECT_FALSE(state->deleteSettingsProfile("Missing"));
    EXPECT_TRUE(state->deleteSettingsProfile("Stage A"));
    // Five profiles less one. Deleting also matches the exact name, so "stage a" remains.
    EXPECT_EQ(state->savedSettingsProfileNames().size(), 4u);
    EXPECT_TRUE(defaults->keys().isEmpty()); // an isolated state never touches the user's defaults
}

// The destination of export settings depends on the scope and on exportAllCues: the active act's
// show export, its cue batch export, or the state's own selected values.
TEST_F(ProfilesTest, TheFactoryProfileWritesTheExportSettingsOfTheScope)
{
    const auto state = makeState();
    state->setExportScope(ExportScope::show);
    ASSERT_TRUE(state->loadSettingsProfile(SettingsProfileChoice::factoryDefault(), Parts::exportSettings()));
    EXPECT_EQ(state->show()->activeAct()->exportSettings, ShowExportSettings{});

    state->setExportScope(ExportScope::cue);
    // Within the cue scope this flag redirects the settings to the act's batch record, which must
    // exist after the load because it is dereferenced below.
    state->setExportAllCues(true);
    ASSERT_TRUE(state->loadSettingsProfile(SettingsProfileChoice::factoryDefault(), Parts::exportSettings()));
    EXPECT_EQ(state->show()->activeAct()->cueBatchExportSettings->frameRate, 60);

    state->setExportAllCues(false);
    // Moves the rate away from the factory value, so that the 60 at the end can only come from the
    // load that succeeds.
    state->setSelectedFrameRate(AppState::FrameRate::twentyFive);
    // Loading is refused during playback; the same call works once playback has stopped.
    state->setIsPlaying(true);
    EXPECT_FALSE(state->loadSettingsProfile(SettingsProfileChoice::factoryDefault(), Parts::exportSettings()));
    state->setIsPlaying(false);
    ASSERT_TRUE(state->loadSettingsProfile(SettingsProfileChoice::factoryDefault(), Parts::exportSettings()));
    EXPECT_EQ(state->selectedFrameRate(), AppState::FrameRate::sixty);
}

// Needs no state or defaults, so it is a plain test without the fixture. It covers the round trip,
// which keys may be missing and which values are rejected.
TEST(SettingsProfileRecord, ReadsAndWritesItsStoredForm)
{
    const SettingsProfile factory = SettingsProfile::factoryDefault(true);
    EXPECT_EQ(SettingsProfileLibrary::decodeProfile(SettingsProfileLibrary::encodeProfile(factory)), factory);

    Json minimal = factory.toJSON();
    // Profiles lacking these keys must still load, with the fields absent instead of filled with
    // defaults. An unknown key is ignored.
    for (const char* optional : {"delivery", "timecodeStyle", "clickPulse", "endLabel", "punchDurationMS"})
        minimal.erase(optional);
    minimal["unknownKey"] = 1;
    const auto read = SettingsProfile::fromJSON(minimal);
    EXPECT_FALSE(read.delivery || read.timecodeStyle || read.clickPulse || read.endLabel || read.punchDurationMS);
    // A value of 0 is written out; it is not treated as absent.
    EXPECT_EQ(factory.toJSON()["punchDurationMS"], 0);

    // Returns a copy of the factory JSON with one key replaced. A discarded value serves as the
    // signal to erase the key, because null is itself a value that one of the checks needs to
    // store.
    auto changed = [&](const char* key, Json value) {
        Json json = factory.toJSON();
        if (value.is_discarded())
            json.erase(key);
        else
            json[key] = value;
        return json;
    };
    EXPECT_FALSE(SettingsProfile::fromJSON(changed("endLabel", nullptr)).endLabel);
    // An unknown resolution text is kept as it is when read and only resolved when the profile is
    // applied. An unknown clickPulse, by contrast, already fails here.
    EXPECT_EQ(SettingsProfile::fromJSON(changed("resolution", "720p")).resolution, "720p");
    EXPECT_THROW(SettingsProfile::fromJSON(changed("frameRate", Json(Json::value_t::discarded))), DecodingError);
    EXPECT_THROW(SettingsProfile::fromJSON(changed("clickPulse", "crotchet")), DecodingError);
    EXPECT_THROW(SettingsProfile::fromJSON(changed("enableCounter", "yes")), DecodingError);

    SettingsProfile notANumber = factory;
    // JSON has no notation for NaN, so encoding must throw rather than store something that reads
    // back differently.
    notANumber.counterX = std::nan("");
    EXPECT_THROW(SettingsProfileLibrary::encodeProfile(notANumber), EncodingError);
}

// Follows a library in the user's defaults from one state to a second one that stands for the next
// launch. The states share nothing but the installed store.
TEST_F(ProfilesTest, TheUsersLibraryLivesInTheirDefaultsAndIsListedAfterTheLaunchRestore)
{
    const auto saver = makeState();
    saver->usesUserEnvironment = true;
    ASSERT_TRUE(saver->saveSettingsProfile("Stage A"));
    EXPECT_FALSE(saver->isolatedSettingsProfileData.has_value());
    const auto stored = defaults->value("settingsProfiles").toByteArray().toStdString();
    EXPECT_EQ(SettingsProfileLibrary::decode(stored).front().name, "Stage A");

    const auto launched = makeState();
    launched->usesUserEnvironment = true;
    launched->restorePreferencesFromUserDefaults();
    EXPECT_TRUE(launched->savedSettingsProfileNames().empty()); // filled on a later turn of the main loop
    // Runs the pending refresh that the restore has queued; before this the name list is still
    // empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(launched->savedSettingsProfileNames(), std::vector<std::string>{"Stage A"});

    ASSERT_TRUE(launched->deleteSettingsProfile("Stage A"));
    // Deleting the last profile leaves a library that still decodes, with no entries.
    EXPECT_EQ(SettingsProfileLibrary::decode(defaults->value("settingsProfiles").toByteArray().toStdString()).size(), 0u);
}

} // namespace
