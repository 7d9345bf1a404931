/*
 * Checks the way between AppState and the stored project record: a state is captured into a
 * VelmoraProject, written as JSON, read back and applied to a state. The capture tests start from
 * a filled state. The others start from a minimal JSON record, change a few keys and watch whether
 * a stored value is taken, clamped, replaced by a fallback or passed over in favour of what the
 * state holds. Records without a schema version go through a migration first. Applying can also
 * load the MIDI file a record refers to, and when that fails apply returns false and leaves the
 * open cue alone.
 */
#include "Project/VelmoraProject.h"

#include "CueModel/PaletteColorQt.h"
#include "Platform/Bookmark.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

using TH = AppState::TextHorizontalAlignment;
using TV = AppState::TextVerticalAlignment;

// The result is dereferenced without a check, so pass only text that parses as a colour.
QColor hex(const char* text) { return *qColorFromHex(text); }

// Colours are compared in their stored text form, which leaves out how a QColor holds them
// internally.
std::string hexOf(const QColor& color) { return VelmoraProject::hexString(color); }

// A streamer begins `duration` seconds before its punch: streamer(3, 8) starts at -5.
StreamerConfig streamer(double punchTime, double duration)
{
    return velmora::test::drawnStreamerAt(punchTime, duration, PaletteColor(Uuid::random(), "Red", "#FF2600"));
}

// With an owner the punch belongs to a streamer. Capture writes such punches like the others, but
// apply does not bring them back into the active punches.
PunchConfig punch(double time, std::optional<Uuid> owner = std::nullopt)
{
    PunchConfig p;
    p.id = Uuid::random();
    p.punchTime = time;
    p.streamerID = owner;
    return p;
}

// Sets every captured state value to something other than its initial value.
void customise(AppState& app)
{
    // A new captured field needs a line here. Left at its initial value it would look right in a
    // fresh state even if apply skipped it.
    app.smpteTimecode = "10:00:00:00";
    app.recordingSettings.pictureAdvanceMS = 40;
    app.recordingSettings.triggerMappings = std::vector{SessionTriggerMapping{SessionTriggerKind::punch, 3, 61, true}};
    app.setCueFrameRate(25.0);
    app.setStartingBar(-2);
    app.setSelectedFrameRate(AppState::FrameRate::twentyNineNineSeven);
    app.setExportMatchSource(false);
    app.setLastExportedStartTimecode(std::string("00:59:58:00"));
    app.setAdditionalVideoTime(7.5);
    app.setEnableCounter(false);
    app.setEnableMeterOverlay(false);
    app.setEndLabel("FIN");
    app.setCountInLabel("Count");
    app.setEnableCountInOverlay(false);
    app.setEnableStreamers(false);
    app.setShowHitZone(false);
    app.setShowBlackBars(false);
    app.setLetterboxAspectRatio(AppState::LetterboxAspectRatio::flat);
    app.setCueName("2m4 Chase");
    app.setEnableCueName(false);
    app.setHitZoneWidth(0.05);
    app.setHitZoneOpacity(0.5);
    app.setEnablePunches(false);
    app.setEnableFlutters(false);
    app.setPunchColor(hex("#FF9300"));
    app.setPunchSize(0.2);
    app.setPunchOpacity(0.25);
    app.setPunchDurationMS(250);
    app.setCountInBeats(3);
    app.setClickPulse(ClickPulse::dottedQuarter);
    ClickEvent out;
    out.bar = 6;
    out.beat = 2;
    app.setClickEvents(std::vector{out});
    app.setClickOutEnabled(true);
    app.setClickOutBar(9);
    app.setClickOutBeat(3);
    app.setIsClickMuted(true);
    app.setStreamerOpacity(0.8);
    app.setPreviewBackgroundColor(hex("#203040"));
    app.setHitZoneColor(hex("#00F900"));
    app.setCounterAlignH(TH::left);
    app.setCounterAlignV(TV::bottom);
    app.setCounterX(12.5);
    app.setCounterY(-4);
    app.setCueNameAlignH(TH::right);
    app.setCueNameAlignV(TV::top);
    app.setCueNameX(3);
    app.setCueNameY(9);
    app.setClickVolume(0.3f);
    app.setTextColor(hex("#FFEA00"));
    app.setMeterTextColor(hex("#0433FF"));
    app.setCueNameTextColor(hex("#942192"));
    app.setTextFontName("Helvetica");
    app.setCueNameFontName("Courier");
    app.setCounterFontSizePt(80);
    app.setCueNameFontSizePt(60);
    app.setCounterFontBold(true);
    app.setCounterFontItalic(true);
    app.setCounterFontUnderline(true);
    app.setCueNameFontBold(true);
    app.setCueNameFontItalic(true);
    app.setCueNameFontUnderline(true);
    app.setCounterBackgroundEnabled(false);
    app.setCounterBackgroundColor(hex("#112233"));
    app.setCounterBackgroundOpacity(0.4);
    app.setCueNameBackgroundEnabled(false);
    app.setCueNameBackgroundColor(hex("#445566"));
    app.setCueNameBackgroundOpacity(0.3);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    app.setSelectedExportCodec(AppState::ExportCodec::hevcWithAlpha);
    app.setSelectedClickTrackPreset(AppState::ClickTrackPreset::preset44_16_stereo);
    app.setAccentDownbeat(false);
    // One streamer, punch, flutter and palette colour each, so that the round trip also covers the
    // elements of these lists and not just empty arrays.
    app.setActiveStreamers({streamer(10, 2)});
    app.setActivePunches({punch(4)});
    FlutterConfig flutter;
    flutter.id = Uuid::random();
    flutter.flutterTime = 6;
    flutter.numFlashes = 3;
    flutter.interval = 0.25;
    app.setActiveFlutters({flutter});
    app.setColorPalette({PaletteColor(Uuid::random(), "Teal", "#008080")});
}

// The text serves as the form for comparison: two projects count as equal when their dumps match,
// which covers whatever toJSON writes without listing fields here.
std::string encoded(const VelmoraProject& project) { return StoredFormat::dump(project.toJSON(), 2); }

// Starts from text rather than from a Json value, so that parsing and number formatting are part
// of the round trip.
VelmoraProject decoded(const std::string& json) { return VelmoraProject::fromJSON(StoredFormat::parse(json)); }

// The keys of a minimal stored cue; tests add or replace what they look at.
Json minimalRecord()
{
    // There is no schemaVersion, so apply treats the record as a legacy one unless a test adds it.
    // There is no MIDI reference either, so applying it needs no file.
    return StoredFormat::parse(R"({"smpteTimecode":"01:00:00:00","startingBar":1,"selectedFrameRate":24,
        "additionalVideoTime":3,"enableCounter":true,"enableMeterOverlay":true,"enableStreamers":true,
        "showHitZone":false,"hitZoneWidth":0.05,"hitZoneLineThickness":2,"textColorHex":"#FFFFFF",
        "activeStreamers":[],"colorPalette":[]})");
}

// Within a test the state carries over from one apply to the next. Several tests depend on this to
// tell kept values from fallbacks, so the order of their steps matters.
class ProjectStateTest : public ::testing::Test {
protected:
    std::filesystem::path writeCue(const std::string& name, double bpm = 120, int rateCode = 1)
    {
        MidiBuilder midi;
        midi.tempo(bpm).timeSignature(4, 4);
        // The rate code goes above the five hour bits: code 1 gives (1 << 5) | 1 = 0x21, which is
        // 25 fps at hour 1. A negative code writes no offset event.
        if (rateCode >= 0)
            midi.smpteOffset({static_cast<std::uint8_t>((rateCode << 5) | 1), 0, 0, 0, 0});
        midi.track(1).note(60, 0, 32).marker("Hit", 8);
        const auto path = dir.file(name);
        midi.write(path);
        return path;
    }

    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(ProjectStateTest, CaptureThenApplyOnAFreshStateReproducesEveryCapturedField)
{
    // The load comes before customise because it resets some of the same values, among them the
    // cue name, the starting bar and the streamers.
    ASSERT_TRUE(app.loadMIDI(writeCue("cue.mid"), false));
    customise(app);
    const VelmoraProject captured(app);
    EXPECT_EQ(captured.schemaVersion, 8);
    EXPECT_EQ(captured.midiFilePath, dir.file("cue.mid").string());
    EXPECT_TRUE(captured.midiFileBookmarkData);
    const std::string text = encoded(captured);
    // Apply still reads the old position keys from existing records, but a new record must not
    // contain them.
    for (const char* legacy : {"counterPosition", "cueNamePosition", "counterSizeScale", "cueNameSizeScale"})
        EXPECT_EQ(text.find(legacy), std::string::npos) << legacy;

    // A second state that has seen neither the load nor customise, so whatever matches in it must
    // have come through the record.
    AppState fresh(false);
    ASSERT_TRUE(decoded(text).apply(fresh));
    // Capturing again and comparing the text checks the written fields in one step, including the
    // ids of streamers, punches and flutters.
    EXPECT_EQ(encoded(VelmoraProject(fresh)), text);
    EXPECT_EQ(fresh.midiFileURL(), dir.file("cue.mid"));
    EXPECT_FALSE(fresh.hasUnsavedChanges());
}

TEST_F(ProjectStateTest, CaptureWritesWhatTheStoredFormAsks)
{
    app.setPunchDurationMS(0);
    app.setActiveStreamers({streamer(10, 2)});
    // The second punch sits at the streamer's own punch time and carries its id, which makes it an
    // owned one.
    app.setActivePunches({punch(4), punch(10, app.activeStreamers()[0].id)});
    const VelmoraProject captured(app);
    EXPECT_FALSE(captured.punchDurationMS);
    EXPECT_FALSE(captured.midiFilePath);
    EXPECT_FALSE(captured.midiFileBookmarkData);
    EXPECT_FALSE(captured.clickEvents);
    EXPECT_EQ(captured.hitZoneLineThickness, 2.0);
    EXPECT_EQ(captured.activePunches->size(), 2u); // streamer-owned punches are written too
    // These strings are part of the file format. Renaming a resolution or letterbox ratio would
    // make stored records unknown, and apply then silently keeps what the state holds.
    EXPECT_EQ(captured.letterboxAspectRatioRaw, "2.39:1");
    EXPECT_EQ(captured.exportResolution, "4K (UHD)");
    EXPECT_EQ(captured.exportCodec, "proRes4444");
    EXPECT_EQ(captured.counterAlignH, "Right");

    // The 300 has to disappear: a missing punch duration resets the state to 0, where other
    // missing fields keep the present value.
    app.setPunchDurationMS(300);
    ASSERT_TRUE(captured.apply(app));
    EXPECT_EQ(app.punchDurationMS(), 0); // absent means no flash length
    // The record holds two punches, and only the one without an owner returns.
    ASSERT_EQ(app.activePunches().size(), 1u);
    EXPECT_FALSE(app.activePunches()[0].streamerID);
}

TEST_F(ProjectStateTest, LegacyRecordMigratesHitZoneAndTextPositions)
{
    Json json = minimalRecord(); // no schemaVersion: a legacy record
    json["hitZoneColorHex"] = "#FF0000";
    json["hitZoneOpacity"] = 0.2;
    json["counterPosition"] = "Bottom Left";
    json["cueNamePosition"] = "Somewhere";
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    // For a legacy record the stored hit zone is overridden as a whole: hidden, 0.05 wide, red and
    // 0.2 opaque become shown, 0.015 wide, white and fully opaque.
    EXPECT_TRUE(app.showHitZone());
    EXPECT_EQ(app.hitZoneWidth(), 0.015);
    EXPECT_EQ(hexOf(app.hitZoneColor()), "#FFFFFF");
    EXPECT_EQ(app.hitZoneOpacity(), 1.0);
    EXPECT_EQ(app.counterAlignH(), TH::left);
    EXPECT_EQ(app.counterAlignV(), TV::bottom);
    // "Somewhere" names no known position, so the cue name ends up centred at the bottom.
    EXPECT_EQ(app.cueNameAlignH(), TH::center);
    EXPECT_EQ(app.cueNameAlignV(), TV::bottom);

    // With a version present the migration is skipped, and the same hit zone values are now taken
    // as stored.
    json["schemaVersion"] = 2;
    json["counterAlignH"] = "Center"; // a stored alignment wins over the legacy corner
    json["cueNamePosition"] = "Top Right";
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_FALSE(app.showHitZone());
    EXPECT_EQ(app.hitZoneWidth(), 0.05);
    EXPECT_EQ(hexOf(app.hitZoneColor()), "#FF0000");
    EXPECT_EQ(app.hitZoneOpacity(), 0.2);
    EXPECT_EQ(app.counterAlignH(), TH::center);
    EXPECT_EQ(app.counterAlignV(), TV::bottom); // kept from before
    EXPECT_EQ(app.cueNameAlignH(), TH::right);
    EXPECT_EQ(app.cueNameAlignV(), TV::top);

    // A null alignment counts as missing, so the old position key is looked at again. "Middle"
    // names no corner and gives right and top, not the centre and bottom the state held.
    json["counterAlignH"] = nullptr;
    json["counterPosition"] = "Middle";
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.counterAlignH(), TH::right);
    EXPECT_EQ(app.counterAlignV(), TV::top);
}

TEST_F(ProjectStateTest, StoredValuesAreClampedWhenApplied)
{
    struct Case {
        const char* key;
        Json stored;
        double expected;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. They return double so that integer fields can share the table.
        double (*read)(const AppState&);
    };
    const auto width = [](const AppState& a) { return a.hitZoneWidth(); };
    const auto size = [](const AppState& a) { return a.punchSize(); };
    const auto beats = [](const AppState& a) { return double(a.countInBeats()); };
    const auto duration = [](const AppState& a) { return a.punchDurationMS(); };
    const auto outBeat = [](const AppState& a) { return double(a.clickOutBeat()); };
    const auto bar = [](const AppState& a) { return double(a.startingBar()); };
    const auto opacity = [](const AppState& a) { return a.punchOpacity(); };
    // Zero and negative widths count as unset and give 0.015, whereas the small positive 0.0001 is
    // raised to the minimum of 0.002 and 0.5 is lowered to 0.1. A punch size of 0 likewise gives
    // 0.35. The values 9000000000 and 5000000000 do not fit in 32 bits and must still end at the
    // upper limits of 64 and 999.
    const Case cases[] = {
        {"hitZoneWidth", 0, 0.015, width},       {"hitZoneWidth", -1, 0.015, width},
        {"hitZoneWidth", 0.5, 0.1, width},       {"hitZoneWidth", 0.0001, 0.002, width},
        {"punchSize", 0, 0.35, size},            {"punchSize", 0.9, 0.5, size},
        {"countInBeats", -3, 0, beats},          {"countInBeats", 200, 64, beats},
        {"countInBeats", 9000000000LL, 64, beats}, {"punchDurationMS", 5000, 1000, duration},
        {"clickOutBeat", 0, 1, outBeat},         {"startingBar", 5000000000LL, 999, bar},
        {"startingBar", -500, -99, bar},         {"punchOpacity", 3, 1, opacity},
    };
    for (const auto& c : cases) {
        // Each row starts from a new record, so no value is left over from the row before. Version
        // 8 keeps the legacy migration out, which would set the width to 0.015 whatever is stored.
        Json json = minimalRecord();
        json["schemaVersion"] = 8;
        json[c.key] = c.stored;
        ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app)) << c.key;
        EXPECT_EQ(c.read(app), c.expected) << c.key << " " << c.stored.dump();
    }

    // Numbers that cannot be stored count as missing.
    VelmoraProject project = VelmoraProject::fromJSON(minimalRecord());
    project.schemaVersion = 8;
    // JSON has no notation for infinity or NaN, so they are put straight into the decoded record.
    project.hitZoneWidth = std::numeric_limits<double>::infinity();
    project.punchSize = std::numeric_limits<double>::quiet_NaN();
    project.additionalVideoTime = std::numeric_limits<double>::quiet_NaN();
    project.counterX = std::numeric_limits<double>::quiet_NaN();
    // The two kinds of missing value differ: width and punch size go to fixed fallbacks, while the
    // additional time and the counter position keep the 5 and 11 set here.
    app.setAdditionalVideoTime(5);
    app.setCounterX(11);
    ASSERT_TRUE(project.apply(app));
    EXPECT_EQ(app.hitZoneWidth(), 0.015);
    EXPECT_EQ(app.punchSize(), 0.35);
    EXPECT_EQ(app.additionalVideoTime(), 5);
    EXPECT_EQ(app.counterX(), 11);
}

TEST_F(ProjectStateTest, MissingValuesTakeTheirFallbackOrKeepTheState)
{
    // The state gets distinctive values first, so that a kept value can be told from a fallback
    // below.
    app.setCounterX(11);
    app.setCounterY(12);
    app.setCueNameX(13);
    app.setCueNameY(14);
    app.setTextFontName("Futura");
    app.setCueNameFontName("Gill Sans");
    app.setCounterFontBold(true);
    app.setSelectedResolution(AppState::ExportResolution::hd);
    app.setLetterboxAspectRatio(AppState::LetterboxAspectRatio::scope235);
    app.setPreviewBackgroundColor(hex("#123456"));
    app.setClickVolume(0.4f);
    app.setAccentDownbeat(false);

    Json json = minimalRecord();
    json["schemaVersion"] = 8;
    json["textColorHex"] = "#00FF00";
    // Three unusable values: a colour without digits, a resolution and a ratio that are not known.
    // The colour turns black, while the other two leave the state as it is.
    json["punchColorHex"] = "no digits";
    json["exportResolution"] = "8K";
    json["letterboxAspectRatioRaw"] = "4:3";
    json["cueNameFontName"] = "";
    json["textFontName"] = "Optima";
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.counterX(), 11);
    EXPECT_EQ(app.counterY(), 12);
    EXPECT_EQ(app.cueNameX(), 13);
    // The exception among the four offsets: a missing vertical cue name offset becomes 0 and does
    // not keep the 14.
    EXPECT_EQ(app.cueNameY(), 0.0);
    EXPECT_EQ(app.textFontName(), "Optima");
    EXPECT_EQ(app.cueNameFontName(), "Optima"); // an empty cue-name font follows the counter font
    EXPECT_TRUE(app.counterFontBold());
    EXPECT_EQ(app.selectedResolution(), AppState::ExportResolution::hd);
    EXPECT_EQ(app.letterboxAspectRatio(), AppState::LetterboxAspectRatio::scope235);
    EXPECT_EQ(hexOf(app.previewBackgroundColor()), "#123456");
    EXPECT_EQ(app.clickVolume(), 0.4f);
    EXPECT_FALSE(app.accentDownbeat());
    EXPECT_EQ(hexOf(app.punchColor()), "#000000");      // no hexadecimal digit: black
    EXPECT_EQ(hexOf(app.hitZoneColor()), "#FFFFFF");    // missing: white
    EXPECT_EQ(hexOf(app.cueNameTextColor()), "#FFFFFF");
    EXPECT_EQ(hexOf(app.meterTextColor()), "#00FF00");  // missing: the counter text colour
    EXPECT_EQ(app.endLabel(), "END");
    EXPECT_EQ(app.countInLabel(), "Into");
    EXPECT_EQ(app.clickPulse(), ClickPulse::notatedBeat);
    EXPECT_FALSE(app.clickEvents());
    EXPECT_EQ(app.counterBackgroundOpacity(), 0.6);
    EXPECT_FALSE(app.counterBackgroundEnabled());
    EXPECT_EQ(app.recordingSettings, RecordingSettings{});

    // With both fonts empty the record offers nothing to follow, so each font stays as it is. The
    // cue name does not take over the Optima that the state holds for the counter.
    json["textFontName"] = "";
    app.setCueNameFontName("Gill Sans");
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.textFontName(), "Optima");
    EXPECT_EQ(app.cueNameFontName(), "Gill Sans");
}

TEST_F(ProjectStateTest, ApplyEmptiesHistoryAndSelectionAndStartsOnAWholeSecond)
{
    // The loaded file supplies the 120 bpm from which the count-in is worked out, as the records
    // below refer to no MIDI file.
    ASSERT_TRUE(app.loadMIDI(writeCue("cue.mid"), false));
    app.setUndoStack({AppState::UndoAction{AppState::UndoAction::General{{}, {}, "Move"}}});
    app.setRedoStack({AppState::UndoAction{AppState::UndoAction::General{{}, {}, "Move"}}});
    // The id belongs to no punch; it only gives the selection something to lose.
    app.setSelectedPunchIDs({Uuid::random()});

    Json json = minimalRecord();
    json["countInBeats"] = 3; // 1.5 s at 120 bpm
    // This streamer starts at 1 - 0.4 = 0.6, later than the count-in. The count-in start of -1.5
    // therefore decides, rounded down to -2.
    json["activeStreamers"] = Json::array({streamer(1, 0.4).toJSON()});
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_TRUE(app.redoStack().empty());
    EXPECT_TRUE(app.selectedPunchIDs().empty());
    EXPECT_EQ(app.playheadPosition(), -2);
    EXPECT_EQ(app.playheadTime, -2);
    EXPECT_EQ(app.midiFileURL(), dir.file("cue.mid")); // no MIDI reference keeps the loaded file

    json["countInBeats"] = 0;
    json["activeStreamers"] = Json::array({streamer(3, 8).toJSON()}); // starts at -5
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    // The earlier start wins: without a count-in that would be 0, but the streamer needs -5.
    EXPECT_EQ(app.playheadPosition(), -5);
    json["activeStreamers"] = Json::array();
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.playheadPosition(), 0);
}

TEST_F(ProjectStateTest, MIDIReferencesPreferTheBookmarkAndFailWithoutChangingTheCue)
{
    const auto first = writeCue("first.mid");
    const auto second = writeCue("second.mid");
    Json json = minimalRecord();
    json["cueName"] = "Stored";
    json["midiFilePath"] = second.string();
    // Bookmark and path name different files on purpose, so that the loaded file shows which of
    // them was used.
    json["midiFileBookmarkData"] = StoredFormat::base64Encode(Bookmark::make(first)->toStdString());
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.midiFileURL(), first);
    EXPECT_EQ(app.cueName(), "Stored");

    // A bookmark that no longer resolves fails, although the path would still work.
    std::filesystem::remove(first);
    // Set after the successful apply and different from the stored name, so a failed apply that
    // had already changed the cue would be noticed.
    app.setCueName("Open cue");
    app.setHasUnsavedChanges(true);
    EXPECT_FALSE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_TRUE(app.loadError());
    EXPECT_EQ(app.cueName(), "Open cue");
    EXPECT_TRUE(app.hasUnsavedChanges());

    // Bookmark bytes of another platform fall back to the stored path.
    json["midiFileBookmarkData"] = StoredFormat::base64Encode("foreign bookmark bytes");
    ASSERT_TRUE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.midiFileURL(), second);

    // Without the bookmark the path is the only reference, and it names a file that was never
    // written.
    json.erase("midiFileBookmarkData");
    json["midiFilePath"] = dir.file("gone.mid").string();
    EXPECT_FALSE(VelmoraProject::fromJSON(json).apply(app));
    EXPECT_EQ(app.loadError(), "MIDI file not found at saved path.");
    EXPECT_EQ(app.midiFileURL(), second);

    // A path naming something that is not a regular file is refused before it is read, without waiting.
    const auto pipe = dir.file("pipe.mid");
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends. The test
    // would hang if apply opened or read either of them before checking what kind of file it is.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& path : {dir.path(), pipe, std::filesystem::path("/dev/zero")}) {
        json["midiFilePath"] = path.string();
        // Cleared so that each path has to produce its own error.
        app.setLoadError(std::nullopt);
        EXPECT_FALSE(VelmoraProject::fromJSON(json).apply(app)) << path;
        EXPECT_TRUE(app.loadError()) << path;
        EXPECT_EQ(app.midiFileURL(), second);
    }
}
