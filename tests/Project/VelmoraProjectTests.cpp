/*
 * Pins the JSON form of a project record and the values worked out from it. One fixture holds
 * every key, and requiredKeys cuts it down to the smallest record that decodes; the decoding tests
 * drop, null or replace keys in copies of these, then check the error's key path or what is
 * written back. Decoding keeps odd numbers and unknown choice texts as they stand. The later tests
 * therefore cover the steps that judge values: the version check, the colour text, the click
 * events and the click schedule.
 */
#include "Project/VelmoraProject.h"

#include "CueModel/MIDIParser.h"
#include "Platform/Error.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using velmora::test::MidiBuilder;

namespace {

// Every one of the 81 keys, each with a value that is not the default, in declared order.
const char* const everyKeyJSON = R"json({
  "schemaVersion": 8,
  "midiFilePath": "/music/1m1 Opening.mid",
  "midiFileBookmarkData": "AAEC/w==",
  "smpteTimecode": "01:02:03:04",
  "recordingSettings": {"pictureAdvanceMS": 40.5, "halfRateMTC": true,
    "triggerMappings": [{"kind": "Punch", "channel": 2, "number": 61, "isControl": false}],
    "triggerTravelSeconds": 1.5},
  "cueFrameRate": 25,
  "startingBar": -2,
  "selectedFrameRate": 29.97,
  "exportMatchSource": false,
  "lastExportedStartTimecode": "00:59:58:00",
  "additionalVideoTime": 4.25,
  "enableCounter": false,
  "enableMeterOverlay": false,
  "endLabel": "FIN",
  "countInLabel": "Count",
  "enableCountInOverlay": false,
  "enableStreamers": false,
  "showHitZone": false,
  "showBlackBars": false,
  "letterboxAspectRatioRaw": "1.85:1",
  "cueName": "1m1 Opening",
  "enableCueName": false,
  "hitZoneWidth": 0.02,
  "hitZoneLineThickness": 2.0,
  "hitZoneOpacity": 0.75,
  "enablePunches": false,
  "enableFlutters": false,
  "punchColorHex": "#FF2600",
  "punchSize": 0.2,
  "punchOpacity": 0.5,
  "punchDurationMS": 120,
  "countInBeats": 4,
  "clickPulse": "dottedEighth",
  "clickEvents": [{"id": "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "bar": 3, "beat": 2, "kind": "pulse", "pulse": "eighth"},
                  {"id": "1F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "bar": 9, "beat": 1, "kind": "clickOut"}],
  "clickOutEnabled": true,
  "clickOutBar": 12,
  "clickOutBeat": 3,
  "isClickMuted": true,
  "streamerOpacity": 0.9,
  "previewBackgroundColorHex": "#202020",
  "hitZoneColorHex": "#00F900",
  "counterAlignH": "Left",
  "counterAlignV": "Bottom",
  "counterX": 12.5,
  "counterY": -8,
  "cueNameAlignH": "Right",
  "cueNameAlignV": "Top",
  "cueNameX": 3,
  "cueNameY": 7.5,
  "counterPosition": "Bottom Left",
  "cueNamePosition": "Top Right",
  "clickVolume": 0.1,
  "textColorHex": "#FFEA00",
  "meterTextColorHex": "#0433FF",
  "cueNameTextColorHex": "#942192",
  "textFontName": "Helvetica",
  "cueNameFontName": "Courier",
  "counterFontSizePt": 80,
  "cueNameFontSizePt": 60,
  "counterFontBold": true,
  "counterFontItalic": true,
  "counterFontUnderline": true,
  "cueNameFontBold": true,
  "cueNameFontItalic": true,
  "cueNameFontUnderline": true,
  "counterSizeScale": 1.25,
  "cueNameSizeScale": 0.75,
  "counterBackgroundEnabled": false,
  "counterBackgroundColorHex": "#112233",
  "counterBackgroundOpacity": 0.4,
  "cueNameBackgroundEnabled": false,
  "cueNameBackgroundColorHex": "#445566",
  "cueNameBackgroundOpacity": 0.3,
  "exportResolution": "1080p (HD)",
  "exportCodec": "hevcWithAlpha",
  "clickTrackPreset": "preset48_16_mono",
  "accentDownbeat": false,
  "activeStreamers": [{"id": "2F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "punchTime": 10, "duration": 2,
    "widthProportion": 0.02, "color": {"id": "11111111-2222-3333-4444-555555555555", "name": "Red", "hex": "#FF2600"},
    "opacity": 1}],
  "activePunches": [{"id": "3F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "punchTime": 4}],
  "activeFlutters": [{"id": "4F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "flutterTime": 6, "numFlashes": 3, "interval": 0.25}],
  "colorPalette": [{"id": "11111111-2222-3333-4444-555555555555", "name": "Red", "hex": "#FF2600"}]
})json";

// These 13 names work both ways: each must fail when absent or null, and the fixture's other keys
// must not. A new required key has to be listed here too, or requiredOnly() no longer decodes.
const std::vector<std::string> requiredKeys = {
    "smpteTimecode", "startingBar",     "selectedFrameRate",    "additionalVideoTime", "enableCounter",
    "enableMeterOverlay", "enableStreamers", "showHitZone", "hitZoneWidth", "hitZoneLineThickness",
    "textColorHex",  "activeStreamers", "colorPalette"};

// Parses afresh on each call, so a test may change its copy freely.
Json everyKey() { return StoredFormat::parse(everyKeyJSON); }

Json requiredOnly()
{
    Json all = everyKey();
    Json json = Json::object();
    for (const auto& key : requiredKeys)
        json[key] = all[key];
    return json;
}

// An indent of -1 gives one line with no space after a colon, which the clickVolume check depends
// on.
std::string encoded(const VelmoraProject& project, int indent = -1)
{
    return StoredFormat::dump(project.toJSON(), indent);
}

// Sets the version on a default project without decoding, so the version check is tried by itself.
VelmoraProject withVersion(std::optional<std::int64_t> version)
{
    VelmoraProject project;
    project.schemaVersion = version;
    return project;
}

} // namespace

TEST(VelmoraProject, EveryKeyRoundTripsByteForByte)
{
    const Json source = everyKey();
    // A new key needs a place in everyKeyJSON and a higher count here. An optional one left out
    // would go unnoticed, because absent keys are not written back.
    ASSERT_EQ(source.size(), 81u);
    const auto project = VelmoraProject::fromJSON(source);
    const Json written = project.toJSON();

    // The keys are compared as sequences, so one written in a different place fails even when its
    // value is right.
    std::vector<std::string> sourceKeys, writtenKeys;
    for (auto it = source.begin(); it != source.end(); ++it)
        sourceKeys.push_back(it.key());
    for (auto it = written.begin(); it != written.end(); ++it)
        writtenKeys.push_back(it.key());
    EXPECT_EQ(writtenKeys, sourceKeys); // declared order, nothing dropped
    EXPECT_EQ(written, source);

    for (int indent : {-1, 2}) {
        const std::string first = encoded(project, indent);
        const std::string second = encoded(VelmoraProject::fromJSON(StoredFormat::parse(first)), indent);
        EXPECT_EQ(second, first);
    }
    // The length 4 is needed because the first byte is zero and would otherwise end the literal at
    // once.
    EXPECT_EQ(project.midiFileBookmarkData, std::string("\x00\x01\x02\xFF", 4));
    // A float 0.1 widened to double before printing would come out as 0.10000000149011612.
    EXPECT_NE(encoded(project).find(R"("clickVolume":0.1,)"), std::string::npos); // shortest float text
}

TEST(VelmoraProject, RequiredKeysMustBePresentAndNotNull)
{
    for (const auto& key : requiredKeys) {
        // Null has to count as absent: both give keyNotFound, not a complaint about the type.
        for (bool asNull : {false, true}) {
            Json json = everyKey();
            if (asNull)
                json[key] = nullptr;
            else
                json.erase(key);
            try {
                VelmoraProject::fromJSON(json);
                ADD_FAILURE() << key << " was not required";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
                EXPECT_EQ(error.keyPath(), key);
            }
        }
    }
}

TEST(VelmoraProject, OptionalKeysMayBeAbsentOrNullAndNoDefaultsAreApplied)
{
    const auto project = VelmoraProject::fromJSON(requiredOnly());
    // An absent key leaves its field empty; a default filled in here would make toJSON write keys
    // the file did not have.
    EXPECT_FALSE(project.schemaVersion);
    EXPECT_FALSE(project.recordingSettings);
    EXPECT_FALSE(project.hitZoneOpacity);
    EXPECT_FALSE(project.clickEvents);
    EXPECT_FALSE(project.activePunches);
    EXPECT_EQ(project.toJSON(), requiredOnly()); // exactly the 13 keys come back

    // The other 68 keys become null where they stand. Null reads like absent and is not written
    // back, so the 13 required keys remain.
    Json json = everyKey();
    for (auto it = json.begin(); it != json.end(); ++it)
        if (std::find(requiredKeys.begin(), requiredKeys.end(), it.key()) == requiredKeys.end())
            it.value() = nullptr;
    EXPECT_EQ(VelmoraProject::fromJSON(json).toJSON(), requiredOnly());
}

TEST(VelmoraProject, WrongTypesFailNamingTheKey)
{
    // Near misses are refused, not converted: 1.5 is not cut to a whole bar, 1 is not taken as
    // true, and 1e300 is a valid double but too large for a float.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"cueName", 3},
        {"schemaVersion", "8"},
        {"startingBar", 1.5},
        {"clickVolume", 1e300},
        {"enablePunches", 1},
        {"midiFileBookmarkData", "not base64!"},
        {"clickPulse", "triplet"},
        {"activeStreamers", Json::object()},
        {"recordingSettings", Json{{"pictureAdvanceMS", 0}}},
    };
    for (const auto& [key, value] : cases) {
        Json json = everyKey();
        json[key] = value;
        try {
            VelmoraProject::fromJSON(json);
            ADD_FAILURE() << key << " accepted " << value.dump();
        } catch (const DecodingError& error) {
            // Just the start of the path is compared, since a failure inside a nested value such
            // as recordingSettings may name a deeper member.
            EXPECT_EQ(error.keyPath().substr(0, key.size()), key) << error.what();
        }
    }
    EXPECT_THROW(VelmoraProject::fromJSON(Json::array()), DecodingError);
}

TEST(VelmoraProject, UnknownKeysAndUnknownChoiceTextsAreReadAsTheyStand)
{
    Json json = requiredOnly();
    json["futureSetting"] = {{"a", 1}};
    json["letterboxAspectRatioRaw"] = "5:4";
    json["counterAlignH"] = "Justified";
    json["exportCodec"] = "av1";
    json["startingBar"] = 5000000000; // held to a sane range when applied, not here
    json["countInBeats"] = -300;
    const auto project = VelmoraProject::fromJSON(json);
    EXPECT_EQ(project.letterboxAspectRatioRaw, "5:4");
    EXPECT_EQ(project.counterAlignH, "Justified");
    EXPECT_EQ(project.exportCodec, "av1");
    // 5000000000 does not fit in 32 bits, so the field has to be wider for the number to return
    // unchanged.
    EXPECT_EQ(project.startingBar, 5000000000);
    EXPECT_EQ(project.countInBeats, -300);
    const Json written = project.toJSON();
    // An unknown key is not kept, so opening and saving such a file drops it, while an unknown
    // text under a known key survives.
    EXPECT_FALSE(written.contains("futureSetting"));
    EXPECT_EQ(written["letterboxAspectRatioRaw"], "5:4");
}

TEST(VelmoraProject, FormatVersionCheck)
{
    for (std::optional<std::int64_t> accepted : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1),
                                                 std::optional<std::int64_t>(8)})
        EXPECT_NO_THROW(withVersion(accepted).validateFormatVersion());

    // Versions count from 1, so zero and below are reported as a corrupt file.
    for (std::int64_t corrupt : {std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::min()}) {
        try {
            withVersion(corrupt).validateFormatVersion();
            ADD_FAILURE() << corrupt;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), Error::Domain::file);
            EXPECT_EQ(error.code(), Error::FileCode::readCorruptFile);
        }
    }
    for (std::int64_t newer : {std::int64_t(9), std::int64_t(1000)}) {
        try {
            // The record is otherwise readable, so the version alone brings the refusal, with its
            // own error type that tells the user to update.
            Json json = requiredOnly();
            json["schemaVersion"] = newer;
            VelmoraProject::fromJSON(json).validateFormatVersion();
            ADD_FAILURE() << newer;
        } catch (const ProjectCompatibilityError& error) {
            EXPECT_EQ(error.kind(), ProjectCompatibilityError::Kind::newerVersion);
            EXPECT_STREQ(error.what(),
                         "This project requires a newer version of Velmora. Update the app, then open the project again.");
        }
    }
    // A record with no version counts as version 1.
    EXPECT_EQ(withVersion(std::nullopt).resolvedSchemaVersion(), 1);
    EXPECT_EQ(withVersion(8).resolvedSchemaVersion(), 8);
}

TEST(VelmoraProject, HexStringRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(VelmoraProject::hexString(RGBColor{1, 0, 0}), "#FF0000");
    EXPECT_EQ(VelmoraProject::hexString(RGBColor{0.5, 0.2, 1.0 / 255.0}), "#803301"); // 127.5 → 128, 51, 1
    // 0.998 * 255 is 254.49 and rounds down to 254 (FE); 0.001 * 255 is 0.255 and gives 00.
    EXPECT_EQ(VelmoraProject::hexString(RGBColor{0.998, 0.001, 0.0}), "#FE0000");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One NaN turns the whole colour black, although the other two components are full.
    EXPECT_EQ(VelmoraProject::hexString(RGBColor{nan, 1, 1}), "#000000");
    EXPECT_EQ(VelmoraProject::hexString(RGBColor{1.5, -0.5, 0}), "#FF0000"); // wide components held to the range
}

TEST(VelmoraProject, ResolvedClickEventsFromTheLegacyClickOut)
{
    VelmoraProject project;
    EXPECT_TRUE(project.resolvedClickEvents().empty());

    project.clickOutEnabled = true;
    project.clickOutBar = 9;
    // The resolved bar counts from 1 at the starting bar: 9 - 5 + 1 = 5. The beat was left unset
    // and becomes 1.
    project.startingBar = 5;
    auto events = project.resolvedClickEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, ClickAutomation::legacyID);
    EXPECT_EQ(events[0].kind, ClickEvent::Kind::clickOut);
    EXPECT_EQ(events[0].bar, 5);
    EXPECT_EQ(events[0].beat, 1);
    EXPECT_FALSE(events[0].pulse);

    struct Case {
        std::optional<std::int64_t> bar, beat;
        std::int64_t startingBar, expectedBar, expectedBeat;
    };
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    // The bar comes from bar - startingBar + 1, and both results are held to 1 through 1000000.
    // Bar 2 with a start of -3 gives 6, while -50 with a start of 1 gives -50 and is raised to 1.
    // In the last two cases a plain 64-bit subtraction would overflow, so the limits must hold
    // without relying on it.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 1, 1}, {2, 0, -3, 6, 1}, {-50, 4, 1, 1, 4},
        {big, big, 1, 1000000, 1000000},       {small, 2, 999, 1, 2}, {big, 1, small, 1000000, 1},
    };
    for (const auto& c : cases) {
        project.clickOutBar = c.bar;
        project.clickOutBeat = c.beat;
        project.startingBar = c.startingBar;
        events = project.resolvedClickEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bar, c.expectedBar) << c.bar.value_or(0) << " " << c.startingBar;
        EXPECT_EQ(events[0].beat, c.expectedBeat);
    }

    // Stored events win over the legacy fields and come back normalised.
    ClickEvent outOfRange;
    // Bar 0 lies before the first bar, so this event is dropped, not moved to bar 1.
    outOfRange.bar = 0;
    ClickEvent late;
    late.bar = 7;
    ClickEvent early;
    early.bar = 2;
    // The legacy click-out is still enabled, yet adds no third event. Listing late ahead of early
    // shows that the result is sorted by bar.
    project.clickEvents = std::vector{outOfRange, late, early};
    events = project.resolvedClickEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bar, 2);
    EXPECT_EQ(events[1].bar, 7);
}

TEST(VelmoraProject, ClickScheduleEndsAtTheShorterOfMusicAndExtension)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).track(1).note(60, 0, 240); // 120 s of music
    const auto parser = MIDIParser::fromData(midi.bytes());
    // A beat lasts 0.5 s at this tempo, so 240 beats make 120 s. The click times below rest on
    // this.
    ASSERT_NEAR(parser.trueDurationInSeconds(), 120, 1e-6);

    VelmoraProject project;
    project.countInBeats = 2;
    project.clickPulse = ClickPulse::quarter;
    // The end of 90 s comes before the music's 120 s, so it decides where the clicks stop.
    const auto clicks = project.clickSchedule(parser, 90, std::nullopt);
    ASSERT_FALSE(clicks.empty());
    EXPECT_DOUBLE_EQ(clicks.front().time, -1.0); // two count-in beats of 0.5 s
    EXPECT_LT(clicks.back().time, 90 - 1e-7);
    // Clicks fall every 0.5 s and one exactly on the end is left out, so the last is at 89.5.
    EXPECT_NEAR(clicks.back().time, 89.5, 1e-9);
    for (const auto& click : clicks)
        EXPECT_EQ(click.endTime, 90.0);

    // A stop at 10 s comes before the end at 90 and wins; a click right on it is again left out.
    const auto stopped = project.clickSchedule(parser, 90, 10.0);
    EXPECT_NEAR(stopped.back().time, 9.5, 1e-9);

    // A negative end leaves no clicks to schedule, not even the count-in that starts at -1.0, so
    // the result is what ClickAutomation::applying makes of an empty list.
    for (double end : {-1.0, -0.5})
        EXPECT_EQ(project.clickSchedule(parser, end, std::nullopt),
                  ClickAutomation::applying({}, project.resolvedClickEvents(), parser, std::nullopt));

    // A stored count-in far beyond the range is held to 64 beats.
    project.countInBeats = 1'000'000'000'000;
    // 64 beats of 0.5 s put the first click at -32. The limit is applied when the schedule is
    // made, since decoding keeps even a count of -300.
    EXPECT_DOUBLE_EQ(project.clickSchedule(parser, 1, std::nullopt).front().time, -32.0);
}
