// Every fuzz target starts from real inputs: the seeds in fuzz/seeds/<Target>/ are made here by the
// tests' own builders (MIDI files, Matroska films muxed through FFmpeg, the records the app writes).
// The test checks that each kept seed still reads as its target expects; with
// VELMORA_WRITE_FUZZ_SEEDS=1 in the environment it writes the corpora again first.
#include "CueModel/MIDIParser.h"
#include "CueModel/PaletteColor.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/StreamerConfig.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowProject.h"
#include "Show/ShowTimecode.h"
#include "Support/DiskFaults.h"
#include "Support/MatroskaMedia.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"
#include "VisualEvents/DelimitedEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using velmora::test::MidiBuilder;

namespace {

using Seeds = std::map<std::string, std::string>; // file name → bytes

// The parent of this folder must hold the fuzz targets' sources, because the test looks there for
// the .cpp file of each corpus.
const fs::path seedFolder = VELMORA_FUZZ_SEED_DIR;

// The three files differ in shape: a plain one, one with tempo and meter changes, a marker and
// notes on two tracks, and one written with running status.
std::vector<std::pair<std::string, std::string>> midiFiles()
{
    MidiBuilder simple(0);
    simple.tempo(120).timeSignature(4, 4).note(60, 0, 1).note(64, 1, 1).note(67, 2, 2);

    MidiBuilder conductor(1, 960);
    conductor.tempo(96).timeSignature(3, 4).smpteOffset({0x21, 0, 0, 0, 0}).marker("1M1 Start", 0);
    conductor.tempo(132, 12).timeSignature(7, 8, 12).marker("Hit", 18);
    conductor.track(1).programChange(40).note(62, 0, 3).channelPressure(60, 1).controlChange(7, 100, 2).note(69, 12, 6);
    conductor.track(2).text("Strings", 0).note(50, 3, 9, 1, 90);

    MidiBuilder running(1, 480);
    running.runningStatus();
    running.tempo(60).timeSignature(6, 8);
    running.track(1);
    // Starts run from 0 to 11.5 in half steps and the pitch repeats after twelve notes: i = 13
    // gives pitch 49 at 6.5.
    for (int i = 0; i < 24; ++i)
        running.note(48 + i % 12, i * 0.5, 0.25, 0, 40 + i);

    return {{"simple.mid", simple.bytes()}, {"conductor-track.mid", conductor.bytes()}, {"running-status.mid", running.bytes()}};
}

// The streamers, flutters, palette and click events are also encoded on their own as record seeds,
// and makeSeeds dereferences the optional flutters and click events, so they must stay set here.
// The ids are random, so writing the corpora again changes the bytes even when nothing else did.
VelmoraProject sampleCue()
{
    VelmoraProject project;
    project.schemaVersion = VelmoraProject::currentSchemaVersion;
    project.midiFilePath = "/music/1M1 Opening.mid";
    project.smpteTimecode = "01:00:00:00";
    project.cueName = "1M1 Opening";
    project.countInBeats = 4;
    const PaletteColor red(Uuid::random(), "Red", "#FF3B30");
    for (int i = 0; i < 3; ++i) {
        StreamerConfig streamer;
        streamer.id = Uuid::random();
        // The three streamers land at 4, 6.5 and 9, the last at the same time as the punch below.
        streamer.punchTime = 4.0 + i * 2.5;
        streamer.duration = 2;
        streamer.widthProportion = 0.02;
        streamer.color = red;
        streamer.label = "Hit " + std::to_string(i + 1);
        project.activeStreamers.push_back(streamer);
    }
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = 9;
    project.activePunches = std::vector{punch};
    FlutterConfig flutter;
    flutter.id = Uuid::random();
    flutter.flutterTime = 12;
    flutter.numFlashes = 4;
    flutter.interval = 0.25;
    project.activeFlutters = std::vector{flutter};
    project.clickEvents = std::vector{ClickEvent(1, 1, ClickEvent::Kind::clickIn), ClickEvent(9, 1, ClickEvent::Kind::clickOut)};
    project.colorPalette = {red, PaletteColor(Uuid::random(), "Yellow", "#FFEA00")};
    return project;
}

// The outer key is the target's name, which serves as its corpus folder and must match both the
// stem of its source file and its key in checks(). The inner map gives file names and bytes.
std::map<std::string, Seeds> makeSeeds()
{
    std::map<std::string, Seeds> seeds;
    for (const auto& [name, bytes] : midiFiles()) {
        seeds["MIDIParserFuzzer"][name] = bytes;
        // The click-map target reads a pulse and a first bar from the first two bytes.
        seeds["ClickMapFuzzer"][name] = std::string("\x04\x01", 2) + bytes;
    }

    const VelmoraProject cue = sampleCue();
    seeds["ProjectRecordFuzzer"]["project.json"] = VelmoraDocument::encodeProject(cue);
    // Without a stored event list, the click events have to be resolved from the single click-out
    // settings. The fuzz target allows at most one resolved event in that case.
    VelmoraProject legacy = cue;
    legacy.schemaVersion.reset();
    legacy.clickEvents.reset();
    legacy.clickOutEnabled = true;
    legacy.clickOutBar = 12;
    legacy.clickOutBeat = 3;
    legacy.counterPosition = "Bottom Left";
    seeds["ProjectRecordFuzzer"]["legacy-project.json"] = VelmoraDocument::encodeProject(legacy);

    ShowProject show("Seed Show");
    ShowCue showCue;
    showCue.id = Uuid::random();
    showCue.name = "1M1 Opening";
    showCue.project = cue;
    showCue.duration = 30;
    showCue.leadIn = 2;
    // This relies on a new show already having its first act.
    show.acts[0].cues.push_back(showCue);
    // These are the same sorted form and indent that the fuzz target uses when it compares its own
    // output.
    seeds["ShowProjectFuzzer"]["show.json"] = StoredFormat::dumpSorted(show.toJSON(), 2);

    const std::string streamers = StoredFormat::dump(StoredFormat::encode(cue.activeStreamers));
    seeds["StoredRecordsFuzzer"]["streamers.json"] = streamers;
    seeds["StoredRecordsFuzzer"]["palette.json"] = StoredFormat::dump(StoredFormat::encode(cue.colorPalette));
    seeds["StoredRecordsFuzzer"]["click-events.json"] = StoredFormat::dump(StoredFormat::encode(*cue.clickEvents));
    seeds["StoredRecordsFuzzer"]["flutters.json"] = StoredFormat::dump(StoredFormat::encode(*cue.activeFlutters));

    // The first byte picks the frame rate (24 fps, then 29.97 with drop frame).
    seeds["ShowTimecodeFuzzer"]["non-drop"] = std::string("\x01", 1) + "01:00:00:00";
    // Besides the rate, the semicolon matters: the target formats the time back as drop frame only
    // when the text contains one.
    seeds["ShowTimecodeFuzzer"]["drop-frame"] = std::string("\x03", 1) + "00:59:59;28";
    // Byte 2 selects 25 fps, and the text covers a time with a minus sign.
    seeds["ShowTimecodeFuzzer"]["before-zero"] = std::string("\x02", 1) + "-00:00:01:12";

    // The first two bytes pick the timecode and type columns (the first and the second).
    seeds["DelimitedEventsFuzzer"]["comma.csv"] =
        std::string("\x01\x02", 2) + "Timecode,Type,Label,ID\r\n01:00:00:00,Punch,\"Hit, \"\"loud\"\"\",A1\r\n\n01:00:02:12,flutter,\"two\nlines\",A2\r\n";
    // The setting bytes give columns 0 and 1 (1 % 6 - 1 and 2 % 6 - 1). The text covers a leading
    // UTF-8 byte order mark and a comma inside a tab-separated field.
    seeds["DelimitedEventsFuzzer"]["tab.tsv"] =
        std::string("\x01\x02", 2) + "\xEF\xBB\xBFStart\tKind\tName\n00:59:59:00\tStreamer\tIn, out\n";

    velmora::test::quietFFmpeg();
    // The muxer writes to paths, so the films are made in a temporary folder and must be read back
    // before this function returns.
    velmora::test::TempDir dir;
    velmora::test::FilmSpec picture;
    picture.frames = 12;
    velmora::test::muxFilm(dir.file("picture.mkv"), picture);
    // The second film copies the first one's settings, so it differs only in its sound.
    velmora::test::FilmSpec withSound = picture;
    withSound.audio = "ac3";
    withSound.audioSeconds = 0.5;
    velmora::test::muxFilm(dir.file("ac3.mkv"), withSound);
    for (const char* name : {"picture.mkv", "ac3.mkv"})
        seeds["MatroskaParserFuzzer"][name] = velmora::test::readFile(dir.file(name));
    return seeds;
}

// What each target must make of its kept seeds for them to be real inputs.
const std::map<std::string, std::function<void(const std::string&)>>& checks()
{
    // The test uses this table in both directions: each key needs a source file and at least one
    // seed, and each fuzzer source needs a key. A new target therefore needs an entry here as well
    // as seeds in makeSeeds.
    static const std::map<std::string, std::function<void(const std::string&)>> table{
        {"MIDIParserFuzzer", [](const std::string& bytes) { EXPECT_GT(MIDIParser::fromData(bytes).trueDurationInSeconds(), 0); }},
        {"ClickMapFuzzer",
         [](const std::string& bytes) { EXPECT_GT(MIDIParser::fromData(bytes.substr(2)).trueDurationInSeconds(), 0); }},
        {"ProjectRecordFuzzer",
         [](const std::string& bytes) { EXPECT_FALSE(VelmoraProject::fromJSON(StoredFormat::parse(bytes)).activeStreamers.empty()); }},
        {"ShowProjectFuzzer",
         [](const std::string& bytes) { EXPECT_TRUE(ShowProject::fromJSON(StoredFormat::parse(bytes)).hasValidStructure()); }},
        {"StoredRecordsFuzzer",
         [](const std::string& bytes) {
             // An empty list would decode and pass the target without touching a single record, so
             // it does not count as a real seed.
             const Json json = StoredFormat::parse(bytes);
             EXPECT_TRUE(json.is_array() && !json.empty());
         }},
        {"ShowTimecodeFuzzer",
         [](const std::string& bytes) {
             // These are the first four rates of the target's longer table, in the same order. The
             // two agree only while a seed's first byte stays below 4: byte 4 would be 30 fps
             // there but 23.976 here.
             static constexpr double rates[] = {23.976, 24, 25, 29.97};
             // A failed assertion leaves only this lambda, before the first byte is read; the test
             // goes on with the next seed.
             ASSERT_FALSE(bytes.empty());
             EXPECT_TRUE(ShowTimecode::seconds(bytes.substr(1), rates[std::uint8_t(bytes[0]) % 4]).has_value());
         }},
        {"DelimitedEventsFuzzer",
         [](const std::string& bytes) { EXPECT_FALSE(DelimitedEvents::read(bytes.substr(2)).rows.empty()); }},
        {"MatroskaParserFuzzer",
         [](const std::string& bytes) { EXPECT_EQ(bytes.substr(0, 4), std::string("\x1A\x45\xDF\xA3", 4)); }},
    };
    return table;
}

} // namespace

TEST(FuzzSeeds, EveryTargetHasSeedsThatReadAsItExpects)
{
    // Only the exact value 1 rewrites the seeds. Each target's folder is deleted first, so a seed
    // added there by hand is lost unless makeSeeds also produces it.
    if (const char* write = std::getenv("VELMORA_WRITE_FUZZ_SEEDS"); write && std::string(write) == "1") {
        for (const auto& [target, files] : makeSeeds()) {
            fs::remove_all(seedFolder / target);
            fs::create_directories(seedFolder / target);
            for (const auto& [name, bytes] : files)
                velmora::test::writeFile(seedFolder / target / name, bytes);
        }
    }
    for (const auto& [target, check] : checks()) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(fs::exists(seedFolder.parent_path() / (target + ".cpp"))) << "a corpus for a target that is gone";
        std::size_t count = 0;
        // With an error code, a missing folder yields an empty iteration instead of an exception,
        // and the count of zero below then reports it.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(seedFolder / target, error)) {
            SCOPED_TRACE(entry.path().filename().string());
            check(velmora::test::readFile(entry.path()));
            ++count;
        }
        EXPECT_GE(count, 1u);
    }
    // Every target has a corpus.
    for (const auto& entry : fs::directory_iterator(seedFolder.parent_path())) {
        // The stem drops only the extension, so ClickMapFuzzer.cpp is looked up as ClickMapFuzzer.
        if (entry.path().filename().string().ends_with("Fuzzer.cpp")) {
            EXPECT_TRUE(checks().count(entry.path().stem().string())) << entry.path();
        }
    }
}
