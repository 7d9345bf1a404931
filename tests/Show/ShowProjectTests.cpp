/*
 * Pins down how a show is built, written as JSON, read back, queried and validated. Small builders
 * make cues, acts and one densely filled show; the storage path then runs from a show through
 * toJSON and sorted text to fromJSON, and ends by comparing shows or bytes. The failure tests
 * start from good data, change one thing in a copy, and check the kind of error or the key path it
 * reports. Two stored layouts matter throughout: the list of acts, and an older one that keeps a
 * single act's fields at the top level. The tests keep no data between them, so they can run in
 * any order.
 */
#include "Platform/Error.h"
#include "Show/ShowProject.h"
#include "LiveSettingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

// Makes a fixed, readable identifier by left-padding the decimal digits of n to the twelve places
// of the last group, so id(5) ends in 000000000005. The result of fromString is dereferenced
// unchecked, so n must not be negative: a minus sign would land among the digits. An int has at
// most ten digits, so the padding length cannot wrap below zero.
Uuid id(int n)
{
    return *Uuid::fromString("00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') +
                             std::to_string(n));
}

// The number serves as both identifier and name, so cueAt(3, ...) has id(3) and is called "1m3".
// Cue numbers must therefore differ within one show, or lookups and validation see duplicates.
ShowCue cueAt(int n, const std::string& timecode, double duration = 30, double leadIn = 2)
{
    ShowCue cue;
    cue.id = id(n);
    cue.name = "1m" + std::to_string(n);
    cue.project.smpteTimecode = timecode;
    // Comes back as the last value, 1.5, of the timing row that
    // TimingsAreTheActiveActsCuesFromItsOrigin expects.
    cue.project.additionalVideoTime = 1.5;
    cue.duration = duration;
    cue.leadIn = leadIn;
    return cue;
}

// Act identifiers come from the same id() as cue identifiers, so an act and a cue may carry the
// same one. The validation test does this with act 1 and cue 1 and still expects a valid show. A
// drop-frame origin needs a matching rate passed with it, as the 29.97 acts do.
ShowAct actWith(int n, std::vector<ShowCue> cues, double frameRate = 24, std::string origin = "01:00:00:00")
{
    ShowAct act;
    act.id = id(n);
    act.name = "Act " + std::to_string(n);
    act.frameRate = frameRate;
    act.origin = std::move(origin);
    act.cues = std::move(cues);
    return act;
}

// Leaves out filmAudioTrack, which the reader accepts as absent. The malformed-record test erases
// clickPreset from this text or adds a filmAudioTrack of the wrong type, so everything else here
// has to stay readable for those failures to mean anything.
Json exportSettingsJSON()
{
    return Json::parse(R"json({"matchSource":true,"frameRate":29.97,"resolution":"4K (UHD)","codec":"proRes4444",
                               "clickPreset":"preset48_24_stereo"})json");
}

// A show that fills every optional field, so a round trip covers every key.
ShowProject fullShow()
{
    // The second act uses 29.97 with semicolon timecodes and the first 24 with colons, so both
    // notations go through the round trip. The acts replace the one the constructor made.
    ShowProject show("Premiere");
    show.acts = {actWith(100, {cueAt(1, "01:00:10:00"), cueAt(2, "01:01:00:00")}),
                 actWith(200, {cueAt(3, "00:59:59;28")}, 29.97, "00:59:59;28")};
    show.selectedActID = id(200);
    // This reference into the vector stays good only while acts is neither resized nor reassigned,
    // so both acts are in place before it is taken.
    ShowAct& act = show.acts[0];
    act.matchFilmFrameRate = true;
    act.selectedCueID = id(2);
    // Filled by position, so the order of the values must follow the order of the struct's fields.
    // The batch settings on the next line keep their defaults, which makes the two records differ.
    act.exportSettings = ShowExportSettings{false, 25, "1080p (HD)", "proRes4444", "preset48_24_stereo", "h264", 2};
    act.cueBatchExportSettings = ShowExportSettings{};
    ShowVideo video;
    video.id = id(900);
    video.name = "Reel 1.mov";
    video.storage = VideoStorage::embedded;
    video.sourcePath = "/films/Reel 1.mov";
    // The explicit length 7 keeps the leading zero byte, where a plain C string would end at once.
    // The literal is split because the b of "book" is a hex digit and would otherwise be taken
    // into the \xff escape. The three escaped bytes and four letters make the 7.
    video.bookmark = std::string("\x00\x01\xff" "book", 7);
    video.relativePath = "Media/reel.mov";
    // 0.8 has no exact float value and widens to about 0.800000012 as a double. The round-trip
    // test expects plain 0.8 in the JSON, so the writer must not emit the widened number.
    video.volume = 0.8f;
    video.audioTrackIndex = 2;
    video.duration = 1234.5;
    video.sourceFrameRate = 23.976;
    act.video = video;
    show.acts[0].cues[0].needsPlacement = true;
    show.acts[0].cues[1].midiRevision = id(777);
    show.clickMuted = true;
    show.appearance = ShowAppearance{};
    show.appearance->counterFontSizePt = 48;
    show.liveSettings = fullLiveSettings();
    RecordingSettings recording;
    recording.triggerMappings = std::vector{SessionTriggerMapping{SessionTriggerKind::flutter, 2, 64, true}};
    show.recordingSettings = recording;
    return show;
}

// Sorted keys and a fixed indent of 2 make equal shows give equal bytes, which the round-trip test
// compares directly.
std::string fileText(const ShowProject& show) { return StoredFormat::dumpSorted(show.toJSON(), 2); }

ShowProject read(const std::string& text) { return ShowProject::fromJSON(StoredFormat::parse(text)); }

// True only for an Error in the file domain with the readCorruptFile code. Another Error, or no
// exception, gives false, while an exception of an unrelated type passes through and fails the
// calling test by itself.
bool isCorruptFile(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.domain() == Error::Domain::file && error.code() == Error::FileCode::readCorruptFile;
    }
    return false;
}

// The single-act layout of shows before multiple acts.
Json legacyShow(int version)
{
    // There is no "acts" key: origin, frameRate, cues, selection and export settings sit at the
    // top level. Callers pass the version because it decides whether this layout is accepted,
    // which it is at 2 and 3 but not at 4.
    Json json = Json::object();
    json["schemaVersion"] = version;
    json["name"] = "Old Show";
    json["origin"] = "00:59:58:00";
    json["frameRate"] = 25;
    json["cues"] = Json::array({cueAt(5, "01:00:00:00").toJSON()});
    json["selectedCueID"] = id(5).toString();
    json["exportSettings"] = exportSettingsJSON();
    return json;
}

// These defaults are also what a reader falls back on for several missing keys, so changing one
// alters how sparse stored shows are read.
TEST(ShowProjectTest, ANewShowHoldsOneEmptyActAndTheShowStyles)
{
    const ShowProject show("Untitled Show");
    EXPECT_EQ(show.schemaVersion, 8);
    EXPECT_EQ(show.name, "Untitled Show");
    ASSERT_EQ(show.acts.size(), 1u);
    EXPECT_EQ(show.acts[0].name, "Act 1");
    EXPECT_FALSE(show.acts[0].id.isNil());
    EXPECT_EQ(show.acts[0].origin, "01:00:00:00");
    EXPECT_EQ(show.acts[0].frameRate, 24);
    EXPECT_FALSE(show.acts[0].matchFilmFrameRate || show.acts[0].video || show.acts[0].selectedCueID);
    EXPECT_FALSE(show.selectedActID);
    EXPECT_TRUE(show.nextCueOnlyInGaps);
    EXPECT_EQ(show.nextCuePrefix, "Next Cue:");
    EXPECT_EQ(show.countdownPrefix, "Time to next cue:");
    EXPECT_EQ(show.clickMuted, false);
    EXPECT_FALSE(show.appearance || show.liveSettings || show.recordingSettings);
    // Two shows with the same name still get different act identifiers, so the identifier cannot
    // be derived from the name or be a constant.
    EXPECT_NE(ShowProject("Untitled Show").acts[0].id, show.acts[0].id);

    // Row holds a reference to the style, so the show has to outlive the loop. Fields left unset
    // in the expected style below are compared at their own defaults.
    struct Row { const ShowOverlayStyle& style; double size, x, y; const char *h, *v; double offsetY; };
    for (const Row& row : {Row{show.timecodeStyle, 96, 0.17, 0.055, "Left", "Top", 0},
                           Row{show.nextCueStyle, 48, 0.4, 0.84, "Left", "Bottom", -5},
                           Row{show.countdownStyle, 48, 0.73, 0.84, "Right", "Bottom", -5}}) {
        ShowOverlayStyle expected;
        expected.fontSize = row.size;
        expected.x = row.x;
        expected.y = row.y;
        expected.alignH = row.h;
        expected.alignV = row.v;
        expected.offsetX = 0;
        expected.offsetY = row.offsetY;
        expected.backgroundEnabled = true;
        expected.backgroundOpacity = 0.6;
        EXPECT_EQ(row.style, expected) << row.h << row.v << row.x;
    }
}

// Checks both directions: the value must be equal after reading, and writing that value again must
// give the same text. The second check catches differences that equality alone might hide, such as
// number formatting.
TEST(ShowProjectTest, EveryFieldSurvivesARoundTripAndTheSortedTextIsByteStable)
{
    const ShowProject show = fullShow();
    const std::string text = fileText(show);
    const ShowProject back = read(text);
    EXPECT_EQ(back, show);
    EXPECT_EQ(fileText(back), text);

    const Json json = StoredFormat::parse(text);
    // The bookmark holds arbitrary bytes, here including 0x00 and 0xff, and 0xff can never occur
    // in valid UTF-8, so it is stored as base64 text.
    EXPECT_EQ(json["acts"][0]["video"]["bookmark"], StoredFormat::base64Encode(*show.acts[0].video->bookmark));
    EXPECT_EQ(json["acts"][0]["video"]["storage"], "embedded");
    EXPECT_EQ(json["acts"][0]["video"]["volume"], 0.8);
    EXPECT_EQ(json["acts"][0]["cues"][1]["midiRevision"], id(777).toString());
    EXPECT_EQ(json["selectedActID"], "00000000-0000-4000-8000-000000000200");
    // The older layout's top-level keys must not be written beside "acts", or the same data would
    // stand in two places.
    for (const char* legacyKey : {"origin", "frameRate", "video", "cues", "selectedCueID", "exportSettings",
                                  "cueBatchExportSettings"})
        EXPECT_FALSE(json.contains(legacyKey)) << legacyKey;
    EXPECT_LT(text.find("\"acts\""), text.find("\"appearance\"")); // keys sorted
}

TEST(ShowProjectTest, OptionalFieldsWithoutValuesWriteNoKeyAndReadBackAbsent)
{
    ShowProject show("Bare");
    // A new show starts with values for these two optionals, so they have to be cleared before
    // their keys can be expected to vanish.
    show.countdownPrefix.reset();
    show.clickMuted.reset();
    show.acts[0].cues = {cueAt(1, "01:00:00:00")};
    const Json json = show.toJSON();
    for (const char* key : {"selectedActID", "countdownPrefix", "clickMuted", "appearance", "liveSettings",
                            "recordingSettings"})
        EXPECT_FALSE(json.contains(key)) << key;
    for (const char* key : {"matchFilmFrameRate", "video", "selectedCueID", "exportSettings", "cueBatchExportSettings"})
        EXPECT_FALSE(json["acts"][0].contains(key)) << key;
    EXPECT_FALSE(json["acts"][0]["cues"][0].contains("needsPlacement"));
    EXPECT_FALSE(json["acts"][0]["cues"][0].contains("midiRevision"));
    EXPECT_EQ(ShowProject::fromJSON(json), show);
}

// Two kinds of missing key are told apart. nextCuePrefix and the styles fall back to a default,
// whereas countdownPrefix and clickMuted stay empty, although a newly made show has values for
// both. Reading must not fill those two in from the constructor's defaults, or a read and write
// would add keys the stored show never had.
TEST(ShowProjectTest, AbsentShowKeysTakeTheirDefaultsOrStayAbsent)
{
    Json json = ShowProject("x").toJSON();
    for (const char* key : {"name", "timecodeStyle", "nextCueStyle", "countdownStyle", "nextCueOnlyInGaps",
                            "nextCuePrefix", "countdownPrefix", "clickMuted"})
        json.erase(key);
    const ShowProject show = ShowProject::fromJSON(json);
    EXPECT_EQ(show.name, "Untitled Show");
    EXPECT_EQ(show.timecodeStyle, ShowProject::defaultTimecodeStyle());
    EXPECT_EQ(show.countdownStyle, ShowProject::defaultCountdownStyle());
    EXPECT_TRUE(show.nextCueOnlyInGaps);
    EXPECT_EQ(show.nextCuePrefix, "Next Cue:");
    EXPECT_FALSE(show.countdownPrefix);
    EXPECT_FALSE(show.clickMuted);
    EXPECT_FALSE(show.toJSON().contains("countdownPrefix"));
}

TEST(ShowProjectTest, UnknownKeysAreIgnoredAndNullsCountAsAbsent)
{
    const ShowProject show = fullShow();
    Json json = show.toJSON();
    // Extra keys are tried at the top level and deep inside a cue, since each level has to
    // tolerate them.
    json["futureKey"] = Json::array({1, 2});
    json["acts"][0]["cues"][0]["futureKey"] = "x";
    EXPECT_EQ(ShowProject::fromJSON(json), show);

    json["countdownPrefix"] = nullptr;
    json["acts"][0]["video"] = nullptr;
    const ShowProject read = ShowProject::fromJSON(json);
    EXPECT_FALSE(read.countdownPrefix);
    EXPECT_FALSE(read.acts[0].video);
}

// The version read is kept in memory, so 2 stays 2, but writing puts 8 whatever was read. Without
// a version the reader cannot choose a layout and fails with the missing key's path.
TEST(ShowProjectTest, TheVersionIsRequiredAndAlwaysWrittenAsTheCurrentOne)
{
    Json json = ShowProject("x").toJSON();
    json["schemaVersion"] = 2;
    const ShowProject old = ShowProject::fromJSON(json);
    EXPECT_EQ(old.schemaVersion, 2);
    EXPECT_EQ(old.toJSON()["schemaVersion"], 8);

    json.erase("schemaVersion");
    try {
        ShowProject::fromJSON(json);
        FAIL() << "read without a version";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.keyPath(), "schemaVersion");
    }
}

TEST(ShowProjectTest, NoActsIsACorruptShow)
{
    // An "acts" key that is present but empty is refused even at versions 1 and 3, where the
    // top-level cues are there to read: the key's presence rules out the older layout. Versions 8
    // and 9 show the same for the current number and a higher one.
    for (int version : {1, 3, 8, 9}) {
        Json json = legacyShow(version);
        json["acts"] = Json::array();
        EXPECT_TRUE(isCorruptFile([&] { ShowProject::fromJSON(json); })) << version;
    }
    // Here "acts" is missing altogether. At version 4 the top-level cues are no longer a
    // substitute, so the show counts as corrupt.
    EXPECT_TRUE(isCorruptFile([] { ShowProject::fromJSON(legacyShow(4)); }));
}

TEST(ShowProjectTest, AnOlderSingleActShowReadsAsOneSelectedAct)
{
    const ShowProject show = ShowProject::fromJSON(legacyShow(3));
    ASSERT_EQ(show.acts.size(), 1u);
    const ShowAct& act = show.acts[0];
    EXPECT_EQ(act.name, "Act 1");
    EXPECT_FALSE(act.id.isNil());
    // The stored JSON names no selected act; the reader gives the act a new identifier and selects
    // it.
    EXPECT_EQ(show.selectedActID, act.id);
    EXPECT_EQ(act.origin, "00:59:58:00");
    EXPECT_EQ(act.frameRate, 25);
    ASSERT_EQ(act.cues.size(), 1u);
    EXPECT_EQ(act.selectedCueID, id(5));
    EXPECT_EQ(act.exportSettings, ShowExportSettings::fromJSON(exportSettingsJSON()));
    EXPECT_FALSE(act.matchFilmFrameRate || act.video || act.cueBatchExportSettings);
    EXPECT_EQ(show.name, "Old Show");
    // The cue at 01:00:00:00 lies two seconds after the origin 00:59:58:00, which shows that the
    // act took over the stored origin.
    EXPECT_EQ(show.timings()[0].start, 2.0);

    // "cues" is required in the older layout. Its absence is a decoding error, not the
    // corrupt-file error that missing acts give at version 4.
    Json withoutCues = legacyShow(3);
    withoutCues.erase("cues");
    EXPECT_THROW(ShowProject::fromJSON(withoutCues), DecodingError);
}

// The act's identifier is created during the read, so live settings stored earlier cannot refer to
// it. The reader has to write it into the film item, into audioActID and into the per-act audio
// map.
TEST(ShowProjectTest, AnOlderShowsLiveSettingsAreTiedToItsAct)
{
    LiveShowSettings stored = fullLiveSettings();
    stored.items[0].actID.reset();
    stored.audioActID.reset();
    // The working audio as it stood before the read; the new act's entry in the map must equal it.
    const LiveActAudio working{stored.sources, stored.stems, stored.generatedClick, stored.clickGain};
    // The pass with the map has to come first, because the reset in the second pass is permanent.
    // An existing map keeps its entry and gains the new act's, giving 2, while a missing map is
    // created with just the new act's, giving 1.
    for (bool withMap : {true, false}) {
        if (!withMap)
            stored.actAudio.reset();
        Json json = legacyShow(2);
        json["liveSettings"] = stored.toJSON();
        const ShowProject show = ShowProject::fromJSON(json);
        const Uuid act = show.acts[0].id;
        const LiveShowSettings& live = *show.liveSettings;
        EXPECT_EQ(live.items[0].actID, act);
        EXPECT_FALSE(live.items[1].actID); // a card belongs to no act
        EXPECT_EQ(live.audioActID, act);
        ASSERT_TRUE(live.actAudio);
        EXPECT_EQ(live.actAudio->entries.size(), withMap ? 2u : 1u);
        ASSERT_TRUE(live.actAudio->find(act));
        EXPECT_EQ(*live.actAudio->find(act), working);
        EXPECT_EQ(live.clickGain, 0.75); // the working audio stays
        EXPECT_EQ(live.sources, stored.sources);
    }
    // A film item that already named an act is given the new one too.
    stored.items[0].actID = liveID(555);
    Json json = legacyShow(2);
    json["liveSettings"] = stored.toJSON();
    const ShowProject show = ShowProject::fromJSON(json);
    EXPECT_EQ(show.liveSettings->items[0].actID, show.acts[0].id);
}

TEST(ShowProjectTest, WrongTypesAndUnknownTextsAreRefusedWithTheirPath)
{
    // Each case damages its own copy of this JSON, so one change cannot mask another. The expected
    // path names the exact element, with list positions counted from 0: acts[1].id is the second
    // act's identifier. Stored texts are matched by case, so "Embedded" is refused although
    // "embedded" is what gets written.
    const Json good = fullShow().toJSON();
    struct Case { const char* what; std::function<void(Json&)> change; const char* path; };
    const Case cases[] = {
        {"name not text", [](Json& j) { j["name"] = 3; }, "name"},
        {"acts not a list", [](Json& j) { j["acts"] = Json::object(); }, "acts"},
        {"act without id", [](Json& j) { j["acts"][1].erase("id"); }, "acts[1].id"},
        {"malformed identifier", [](Json& j) { j["acts"][0]["id"] = "ACT-1"; }, "acts[0].id"},
        {"frame rate as text", [](Json& j) { j["acts"][0]["frameRate"] = "24"; }, "acts[0].frameRate"},
        {"unknown storage", [](Json& j) { j["acts"][0]["video"]["storage"] = "Embedded"; }, "acts[0].video.storage"},
        {"cue without project", [](Json& j) { j["acts"][0]["cues"][0].erase("project"); }, "acts[0].cues[0].project"},
        {"lead-in as bool", [](Json& j) { j["acts"][0]["cues"][1]["leadIn"] = true; }, "acts[0].cues[1].leadIn"},
        {"style without opacity", [](Json& j) { j["nextCueStyle"].erase("backgroundOpacity"); },
         "nextCueStyle.backgroundOpacity"},
        {"appearance not an object", [](Json& j) { j["appearance"] = 1; }, "appearance"},
        {"appearance without text colour", [](Json& j) { j["appearance"].erase("textColorHex"); },
         "appearance.textColorHex"},
        {"live settings without token", [](Json& j) { j["liveSettings"].erase("remoteToken"); },
         "liveSettings.remoteToken"},
        {"unknown run item kind", [](Json& j) { j["liveSettings"]["items"][1]["kind"] = "card"; },
         "liveSettings.items[1].kind"},
        {"lower-case trigger kind",
         [](Json& j) { j["recordingSettings"]["triggerMappings"][0]["kind"] = "punch"; },
         "recordingSettings.triggerMappings[0].kind"},
    };
    for (const Case& c : cases) {
        Json json = good;
        c.change(json);
        try {
            ShowProject::fromJSON(json);
            ADD_FAILURE() << c.what << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.keyPath(), c.path) << c.what;
        }
    }
}

// JSON has no notation for NaN or infinity, so the writer throws and names the field in place of
// writing something unreadable. Cases reach into acts, video, cues, styles, live settings and
// appearance, because each of these has numbers of its own.
TEST(ShowProjectTest, NonFiniteNumbersAreNeverWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::function<void(ShowProject&)>, std::string>> cases = {
        {[&](ShowProject& s) { s.acts[0].frameRate = nan; }, "acts[0].frameRate"},
        {[&](ShowProject& s) { s.acts[0].video->sourceFrameRate = inf; }, "acts[0].video.sourceFrameRate"},
        {[&](ShowProject& s) { s.acts[0].video->volume = std::numeric_limits<float>::infinity(); }, "acts[0].video.volume"},
        {[&](ShowProject& s) { s.acts[1].cues[0].duration = inf; }, "acts[1].cues[0].duration"},
        {[&](ShowProject& s) { s.countdownStyle.offsetY = nan; }, "countdownStyle.offsetY"},
        {[&](ShowProject& s) { s.liveSettings->clickGain = nan; }, "liveSettings.clickGain"},
        {[&](ShowProject& s) { s.appearance->counterX = inf; }, "appearance.counterX"},
    };
    for (const auto& [change, path] : cases) {
        ShowProject show = fullShow();
        change(show);
        try {
            show.toJSON();
            ADD_FAILURE() << path << " was written";
        } catch (const EncodingError& error) {
            // Only the start of the reported path is compared, so a longer path that begins with
            // the expected one passes too.
            EXPECT_EQ(error.keyPath().substr(0, path.size()), path);
        }
    }
}

// activeIndex finds the selected act's position and falls back to 0 when nothing is selected or
// the identifier matches no act. Callers get an index, not an error, for a stale selection.
TEST(ShowProjectTest, ActiveActSelectionAndLookups)
{
    ShowProject show = fullShow();
    EXPECT_EQ(show.activeIndex(), 1u);
    show.selectedActID.reset();
    EXPECT_EQ(show.activeIndex(), 0u);
    show.selectedActID = id(999); // stale
    EXPECT_EQ(show.activeIndex(), 0u);
    EXPECT_EQ(ShowProject().activeIndex(), 0u);

    const ShowProject before = show;
    // selectingAct leaves the show as it was and returns a changed copy, or nothing for an unknown
    // act. The comparison with the earlier copy proves the refusal has no side effect.
    EXPECT_FALSE(show.selectingAct(id(999)));
    EXPECT_EQ(show, before);
    const auto selected = show.selectingAct(id(200));
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->selectedActID, id(200));
    EXPECT_EQ(selected->acts, show.acts);

    // allCues goes through the acts in order and through each act's cues as listed, without
    // sorting by timecode.
    std::vector<Uuid> order;
    for (const ShowCue& cue : show.allCues())
        order.push_back(cue.id);
    EXPECT_EQ(order, (std::vector{id(1), id(2), id(3)}));
    EXPECT_EQ(show.actID(id(3)), id(200));
    EXPECT_EQ(show.actID(id(1)), id(100));
    EXPECT_FALSE(show.actID(id(4)));
}

// A start is the cue's timecode minus the act's origin, in seconds. It may be negative: at 24
// frames, 00:59:59:12 is 12 frames before 01:00:00:00, hence -0.5. Disabled cues keep their row
// and carry the flag, so leaving them out is up to the user of the rows.
TEST(ShowProjectTest, TimingsAreTheActiveActsCuesFromItsOrigin)
{
    ShowProject show("T");
    show.acts = {actWith(1, {cueAt(1, "01:00:10:00"), cueAt(2, "not a timecode"), cueAt(3, "00:59:59:12")}),
                 actWith(2, {cueAt(4, "01:00:00;02")}, 29.97, "01:00:00;00")};
    show.acts[0].cues[0].enabled = false;
    const auto rows = show.timings();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ShowCueTiming{id(1), "1m1", 10.0, 30, 2, false, 1.5}));
    // An unreadable cue timecode gives a start of 0, not 0 minus the origin, which would be -3600.
    EXPECT_EQ(rows[1].start, 0.0);
    EXPECT_EQ(rows[2].start, -0.5);

    show.acts[0].origin = "garbage"; // an unreadable origin counts as 0
    // With the origin at 0 the cue's full timecode remains: one hour and ten seconds, 3610.
    EXPECT_EQ(show.timings()[0].start, 3610.0);

    show.selectedActID = id(2);
    ASSERT_EQ(show.timings().size(), 1u);
    // Two frames at 29.97 last 2 × 1001/30000, about 0.0667 seconds. The nominal rate thus stands
    // for exactly 30000/1001, and the 1e-9 tolerance would expose a division by 29.97 itself over
    // longer times.
    EXPECT_NEAR(show.timings()[0].start, 2 * 1001.0 / 30000, 1e-9);
    EXPECT_TRUE(ShowProject().timings().empty());
}

TEST(ShowProjectTest, StructuralValidation)
{
    // Returns a new valid show on each call, so every case below differs from it by a single
    // change.
    const auto valid = [] {
        ShowProject show("V");
        show.acts = {actWith(1, {cueAt(1, "01:00:00:00"), cueAt(2, "01:00:30:00")}),
                     actWith(2, {cueAt(3, "00:00:10;02")}, 29.97, "00:00:00;00")};
        return show;
    };
    EXPECT_TRUE(valid().hasValidStructure());
    EXPECT_TRUE(ShowProject("New").hasValidStructure());

    struct Case { const char* what; std::function<void(ShowProject&)> change; bool stillValid; };
    // Cue identifiers must be unique across the whole show, not just within an act, while an act's
    // selected cue must be one of its own. The rate has to be a recognised one, so 23.976 passes
    // and 23.98 does not. Duration must be finite and above zero; lead-in may be zero, including
    // -0.0, which compares equal to zero, but not negative or NaN.
    const Case cases[] = {
        {"no acts", [](ShowProject& s) { s.acts.clear(); }, false},
        {"two acts share an id", [](ShowProject& s) { s.acts[1].id = s.acts[0].id; }, false},
        {"stale selected act", [](ShowProject& s) { s.selectedActID = id(9); }, false},
        {"selected act", [](ShowProject& s) { s.selectedActID = id(2); }, true},
        {"cues in two acts share an id", [](ShowProject& s) { s.acts[1].cues[0].id = id(1); }, false},
        {"23.98 fps", [](ShowProject& s) { s.acts[0].frameRate = 23.98; }, false},
        {"23.976 fps", [](ShowProject& s) { s.acts[0].frameRate = 23.976; }, true},
        {"59.94 fps", [](ShowProject& s) { s.acts[0].frameRate = 59.94; }, true},
        {"origin unreadable", [](ShowProject& s) { s.acts[0].origin = "1:00"; }, false},
        {"drop frame at 24", [](ShowProject& s) { s.acts[0].origin = "01:00:00;00"; }, false},
        {"selected cue of another act", [](ShowProject& s) { s.acts[0].selectedCueID = id(3); }, false},
        {"selected cue of its act", [](ShowProject& s) { s.acts[0].selectedCueID = id(2); }, true},
        {"zero duration", [](ShowProject& s) { s.acts[0].cues[0].duration = 0; }, false},
        {"infinite duration",
         [](ShowProject& s) { s.acts[0].cues[0].duration = std::numeric_limits<double>::infinity(); }, false},
        {"NaN duration", [](ShowProject& s) { s.acts[0].cues[0].duration = std::nan(""); }, false},
        {"negative lead-in", [](ShowProject& s) { s.acts[0].cues[0].leadIn = -0.5; }, false},
        {"NaN lead-in", [](ShowProject& s) { s.acts[0].cues[0].leadIn = std::nan(""); }, false},
        {"zero lead-in", [](ShowProject& s) { s.acts[0].cues[0].leadIn = 0; }, true},
        {"negative zero lead-in", [](ShowProject& s) { s.acts[0].cues[0].leadIn = -0.0; }, true},
        {"cue timecode unreadable", [](ShowProject& s) { s.acts[1].cues[0].project.smpteTimecode = ""; }, false},
    };
    for (const Case& c : cases) {
        ShowProject show = valid();
        c.change(show);
        EXPECT_EQ(show.hasValidStructure(), c.stillValid) << c.what;
    }
}

// The file name comes from the cue's identifier until a revision is set, and from the revision
// afterwards, in upper case both times. A new revision therefore points the cue at another file.
TEST(ShowProjectTest, MIDIFileNamesFollowTheRevision)
{
    ShowCue cue = cueAt(42, "01:00:00:00");
    EXPECT_EQ(cue.midiFilename(), "00000000-0000-4000-8000-000000000042.mid");
    cue.midiRevision = *Uuid::fromString("abcdef00-0000-4000-8000-0000000000ff");
    EXPECT_EQ(cue.midiFilename(), "ABCDEF00-0000-4000-8000-0000000000FF.mid");
}

TEST(ShowProjectTest, IdentifiersAreReadInEitherCaseAndWrittenUpperCase)
{
    Json json = fullShow().toJSON();
    json["selectedActID"] = "00000000-0000-4000-8000-000000000200";
    json["acts"][1]["id"] = "00000000-0000-4000-8000-000000000200";
    // Of the three identifiers set here, this one contains hex letters, so it alone can show the
    // change of case: a and b are read and come back as A and B.
    json["acts"][0]["video"]["id"] = "0000000a-0000-4000-8000-00000000000b";
    const ShowProject show = ShowProject::fromJSON(json);
    EXPECT_EQ(show.toJSON()["acts"][0]["video"]["id"], "0000000A-0000-4000-8000-00000000000B");
}

TEST(ShowProjectTest, FilmTrackIndicesBeyondRangeAreHeld)
{
    Json json = fullShow().toJSON();
    json["acts"][0]["video"]["audioTrackIndex"] = 1.5;
    EXPECT_THROW(ShowProject::fromJSON(json), DecodingError); // not an integer
    // 9,000,000,000 is above the 2,147,483,647 a 32-bit int can hold. The reader clamps it to the
    // largest int, where a plain narrowing would turn it into an unrelated track number.
    json["acts"][0]["video"]["audioTrackIndex"] = 9000000000LL;
    EXPECT_EQ(ShowProject::fromJSON(json).acts[0].video->audioTrackIndex, std::numeric_limits<int>::max());
}

TEST(ShowProjectTest, AMalformedActExportRecordFailsTheRead)
{
    // A record missing a required choice or holding a wrong type is never read as defaults.
    for (const char* key : {"exportSettings", "cueBatchExportSettings"}) {
        SCOPED_TRACE(key);
        Json json = fullShow().toJSON();
        Json record = exportSettingsJSON();
        record.erase("clickPreset");
        json["acts"][0][key] = record;
        EXPECT_THROW(ShowProject::fromJSON(json), DecodingError);
        // Starts again from a complete record, so the wrong type is the sole reason for the second
        // failure.
        record = exportSettingsJSON();
        record["filmAudioTrack"] = "two";
        json["acts"][0][key] = record;
        EXPECT_THROW(ShowProject::fromJSON(json), DecodingError);
    }
    // In the single-act layout as well.
    Json legacy = legacyShow(3);
    legacy["exportSettings"] = Json::parse(R"({"codec":"H.264"})");
    EXPECT_THROW(ShowProject::fromJSON(legacy), DecodingError);
}

} // namespace
} // namespace velmora::test
