#include "Click/ClickEvents.h"
#include "CueModel/MIDIParser.h"
#include "Platform/Error.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/FrameClockRig.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowPackage.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Support/ClickEngineRig.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// The state with its click engine on the in-memory device and its frame clock fired by hand, both
// on one simulated host clock.
class ShowWorkflowTest : public ::testing::Test {
protected:
    ShowWorkflowTest()
    {
        app.audioEngineStorage = std::move(clicks.engine);
        app.transportHostClock = [this] { return clicks.now; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
    }

    // A 4/4 cue at 120 bpm, `quarters` long; `smpte` holds the five SMPTE offset bytes, or none.
    fs::path writeCue(const std::string& name, double quarters = 16, std::vector<std::uint8_t> smpte = {})
    {
        plainCueMidi({.quarterNotes = quarters, .smpte = std::move(smpte)}).write(dir.file(name));
        return dir.file(name);
    }

    void tick(double seconds) { frames.tick(clicks, seconds); }

    // Host times at which a click starts sounding after at least 50 ms of silence.
    std::vector<double> clickOnsets(double from)
    {
        std::vector<double> onsets;
        double lastSound = -1e9;
        for (const auto& segment : clicks.device->segments()) {
            const auto channels = static_cast<std::size_t>(segment.channels);
            for (std::size_t frame = 0; frame < segment.frames(); ++frame) {
                const double host = segment.firstFrameHost + double(frame) / segment.sampleRate;
                if (host < from || segment.samples[frame * channels] == 0.0f)
                    continue;
                if (host - lastSound > 0.05)
                    onsets.push_back(host);
                lastSound = host;
            }
        }
        return onsets;
    }

    const ShowAct& activeAct() { return *app.show()->activeAct(); }
    std::optional<Uuid> selectedCue() { return activeAct().selectedCueID; }
    Uuid cueNamed(const std::string& name) { return cueIDNamed(*app.show(), name); }

    // Two cues back to back on one act: "A" from 01:00:00:00 and "B" placed after it at 01:00:08:00.
    void twoCueShow()
    {
        ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", 16, {0x01, 0, 0, 0, 0}), false));
        app.addShowCues({writeCue("B.mid", 16)});
        ASSERT_TRUE(app.show());
        ASSERT_EQ(activeAct().cues.size(), 2u);
    }

    TempDir dir;
    ScopedUserInteraction ui;
    ClickEngineRig clicks;
    FrameClockRig frames;
    AppState app{false};
};

} // namespace

TEST_F(ShowWorkflowTest, ANewDocumentNeverInheritsTheLastOnesRecordingAndExportState)
{
    // clearShow runs inside loadMIDI and closeProject as well; each must start the next document afresh.
    const std::vector<std::pair<const char*, std::function<void()>>> replacements{
        {"clearShow", [&] { app.clearShow(); }},
        {"loadMIDI", [&] { ASSERT_TRUE(app.loadMIDI(writeCue("next.mid"), false)); }},
        {"closeProject", [&] { app.closeProject(); }},
    };
    for (const auto& [name, replace] : replacements) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(app.loadMIDI(writeCue("old.mid"), false));
        app.recordingSettings.triggerMappings = std::vector<SessionTriggerMapping>{{SessionTriggerKind::punch, 1, 60, false}};
        app.recordingSettings.pictureAdvanceMS = 40;
        app.setLastExportedStartTimecode(std::string("00:59:58:00"));
        app.setExportSheetPresented(true);
        replace();
        EXPECT_EQ(app.recordingSettings, RecordingSettings{});
        EXPECT_FALSE(app.lastExportedStartTimecode());
        EXPECT_FALSE(app.exportSheetPresented());
    }
    // A cue created afterwards saves the default settings.
    ASSERT_TRUE(app.loadMIDI(writeCue("new.mid"), false));
    EXPECT_FALSE(VelmoraProject(app).recordingSettings.value_or(RecordingSettings{}).triggerMappings);
}

TEST_F(ShowWorkflowTest, ASavedShowReopensWithEveryRecordAndSavesBackByteForByte)
{
    // Act 1: two cues and an embedded film; Act 2: one cue.
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid", 16, {0x01, 0, 0, 0, 0}), false));
    app.addShowCues({writeCue("1m2.mid", 8)});
    bool attached = false;
    app.attachReferenceVideo(filmFixture(standardFilm({25, 1})), VideoStorage::embedded, nullptr, [&] { attached = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return attached; }));
    ASSERT_TRUE(activeAct().video);
    EXPECT_EQ(activeAct().frameRate, 25); // the first film of an act that follows its film sets the rate
    EXPECT_EQ(activeAct().matchFilmFrameRate, true);
    const auto secondAct = app.addAct();
    ASSERT_TRUE(secondAct);
    EXPECT_EQ(activeAct().name, "Act 2");
    app.addShowCues({writeCue("2m1.mid", 12)});
    ASSERT_EQ(app.show()->allCues().size(), 3u);

    const fs::path package = dir.file("Premiere.velmoraproj");
    ASSERT_TRUE(app.writeShow(package, true)) << app.saveError().value_or("");
    EXPECT_FALSE(app.hasUnsavedChanges());
    const ShowProject saved = *app.show();
    const std::string json = readFile(package / "show.json");
    for (const ShowCue& cue : saved.allCues())
        EXPECT_EQ(app.cueMIDIURLs.at(cue.id), package / "Cues" / cue.midiFilename());

    app.closeProject();
    ASSERT_TRUE(app.readShow(package)) << app.loadError().value_or("");
    EXPECT_EQ(app.show()->acts, saved.acts);
    EXPECT_EQ(app.show()->selectedActID, *secondAct);
    EXPECT_EQ(app.cueName(), "2m1");
    EXPECT_TRUE(app.isShowPlayback());
    ASSERT_TRUE(app.writeShow(package, true)) << app.saveError().value_or("");
    const std::string again = readFile(package / "show.json");
    std::size_t differs = 0;
    while (differs < std::min(json.size(), again.size()) && json[differs] == again[differs])
        ++differs;
    EXPECT_EQ(again.size(), json.size());
    EXPECT_EQ(differs, json.size()) << json.substr(differs > 100 ? differs - 100 : 0, 400) << "\n----\n"
                                    << again.substr(differs > 100 ? differs - 100 : 0, 400);

    // The first act plays its film from the package copy (film mode follows the position: the cue
    // presented at the act's start becomes the working cue).
    ASSERT_TRUE(app.selectAct(saved.acts[0].id, false));
    EXPECT_EQ(selectedCue(), saved.acts[0].cues[0].id);
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().isLoading() && app.referenceVideo().url(); }));
    EXPECT_EQ(app.referenceVideo().url(), package / *saved.acts[0].video->relativePath);
    EXPECT_FALSE(app.showMediaMessage());
}

TEST_F(ShowWorkflowTest, CueNamesKeptOnlyOnTheShowCueSurviveVisitsAndSaving)
{
    // Cue records that name their cue but whose projects carry no "cueName" (the field is optional).
    ShowProject stored = twoActShowProject("Premiere");
    ShowPackage::Sources sources;
    for (const ShowCue& cue : stored.allCues()) {
        ASSERT_FALSE(cue.project.cueName);
        sources.midiData[cue.id] = plainCueMidi({.quarterNotes = 8}).bytes();
    }
    const fs::path package = dir.file("Premiere.velmoraproj");
    ShowPackage::write(stored, sources, package);
    const std::vector<std::string> names{"1m1", "1m2", "2m1"};

    ASSERT_TRUE(app.readShow(package)) << app.loadError().value_or("");
    EXPECT_EQ(app.cueName(), "1m1");
    for (const ShowAct& act : stored.acts) {
        ASSERT_TRUE(app.selectAct(act.id, false));
        for (const ShowCue& cue : act.cues) {
            app.selectShowCue(cue.id);
            EXPECT_EQ(app.cueName(), cue.name);
        }
    }
    ASSERT_TRUE(app.writeShow(package, true)) << app.saveError().value_or("");
    app.closeProject();
    ASSERT_TRUE(app.readShow(package)) << app.loadError().value_or("");
    std::vector<std::string> reopened;
    for (const ShowCue& cue : app.show()->allCues())
        reopened.push_back(cue.name);
    EXPECT_EQ(reopened, names);
}

TEST_F(ShowWorkflowTest, ShowFilesHoldingMoreThanAnyShowAreRefusedAsDamagedAndChangeNothing)
{
    twoCueShow();
    const fs::path package = dir.file("Show.velmoraproj");
    ASSERT_TRUE(app.writeShow(package, true));
    const ShowProject open = *app.show();
    const std::string json = readFile(package / "show.json");
    ASSERT_EQ(json.front(), '{');
    // The saved show with one more member, which a reader ignores when the file keeps within its limits.
    const auto withExtra = [&](const std::string& name, const std::string& value) {
        const fs::path copy = dir.file(name + ".velmoraproj");
        fs::copy(package, copy, fs::copy_options::recursive);
        writeFile(copy / "show.json", "{\"extra\": " + value + "," + json.substr(1));
        return copy;
    };
    const std::size_t longest = ShowPackage::textLimits.tokenBytes;
    std::string zeros = "[0";
    for (std::size_t i = 1; i < ShowPackage::textLimits.values; ++i)
        zeros += ",0";
    zeros += "]";

    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"LongText", "\"" + std::string(longest + 1, 'a') + "\""},
        {"LongNumber", "0." + std::string(longest - 2, '0') + "1"},
        {"ManyValues", zeros},
        {"DeepNesting", std::string(StoredFormat::maximumNesting, '[') + std::string(StoredFormat::maximumNesting, ']')},
    };
    for (const auto& [name, value] : hostile) {
        SCOPED_TRACE(name);
        const fs::path copy = withExtra(name, value);
        EXPECT_FALSE(app.readShow(copy));
        EXPECT_EQ(app.loadError(), "The show could not be opened. " + Error::corruptFile(copy).message());
        EXPECT_EQ(*app.show(), open);
        EXPECT_EQ(app.showPackageURL, package);
    }

    // At the limits a show reads and opens as before.
    const fs::path atTheLimits =
        withExtra("AtTheLimits", "[\"" + std::string(longest, 'a') + "\", 0." + std::string(longest - 3, '0') + "1]");
    EXPECT_EQ(ShowPackage::read(atTheLimits), ShowPackage::read(package));
    EXPECT_TRUE(app.readShow(atTheLimits)) << app.loadError().value_or("");
    EXPECT_EQ(app.showPackageURL, atTheLimits);
}

TEST_F(ShowWorkflowTest, ShowsThatCannotOpenOrSaveSayWhyAndChangeNothing)
{
    twoCueShow();
    const fs::path package = dir.file("Show.velmoraproj");
    ASSERT_TRUE(app.writeShow(package, true));
    const auto tree = snapshotTree(package);
    const ShowProject open = *app.show();

    // A damaged show.json.
    fs::copy(package, dir.file("Damaged.velmoraproj"), fs::copy_options::recursive);
    writeFile(dir.file("Damaged.velmoraproj/show.json"), "{\"schemaVersion\": 8, \"acts\": [");
    EXPECT_FALSE(app.readShow(dir.file("Damaged.velmoraproj")));
    // Our sentence names the package; the JSON library's text is no message for the user.
    EXPECT_EQ(app.loadError(), "The show could not be opened. " + Error::corruptFile(dir.file("Damaged.velmoraproj")).message());
    EXPECT_EQ(*app.show(), open);

    // A cue's MIDI file missing from the package.
    fs::copy(package, dir.file("NoCue.velmoraproj"), fs::copy_options::recursive);
    const fs::path missing = dir.file("NoCue.velmoraproj/Cues") / open.acts[0].cues[1].midiFilename();
    fs::remove(missing);
    EXPECT_FALSE(app.readShow(dir.file("NoCue.velmoraproj")));
    // The message names the cue and the show, never the file's own name inside the package.
    EXPECT_EQ(app.loadError(), "The show could not be opened. The MIDI file of the cue \u201C" + open.acts[0].cues[1].name
                                   + "\u201D in the show \u201CNoCue.velmoraproj\u201D is missing. Restore the show from "
                                     "a backup copy, then open it again.");
    EXPECT_EQ(*app.show(), open);
    EXPECT_EQ(app.showPackageURL, package);

    // An embedded film whose source has gone: the save is refused before anything is written.
    ShowVideo film;
    film.id = Uuid::random();
    film.name = "gone.mov";
    film.storage = VideoStorage::embedded;
    film.sourcePath = dir.file("gone.mov").string();
    film.duration = 10;
    app.modifyShow([&](std::optional<ShowProject>& show) { show->acts[0].video = film; });
    app.setHasUnsavedChanges(true);
    EXPECT_FALSE(app.writeShow(package, true));
    EXPECT_EQ(app.saveError(), "The show \u201CShow.velmoraproj\u201D could not be saved. The film \u201Cgone.mov\u201D of the act \u201C" + open.acts[0].name
                                   + "\u201D could not be found. Relink the act\u2019s film in Show Editor, then save "
                                     "the show again.");
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.isSavingShow());
    EXPECT_EQ(snapshotTree(package), tree);

    // Saving while a film loads is refused, silently without reporting.
    app.setSaveError(std::nullopt);
    app.referenceVideo().setIsLoading(true);
    EXPECT_FALSE(app.writeShow(package, false));
    EXPECT_FALSE(app.saveError());
    EXPECT_FALSE(app.writeShow(package, true));
    EXPECT_EQ(app.saveError(), "Wait for the reference film to finish loading or copying, then save again.");
    app.referenceVideo().setIsLoading(false);
}

TEST_F(ShowWorkflowTest, PlayingAcrossACueBoundaryHandsOverAtTheEntranceWithEvenClicks)
{
    twoCueShow();
    const Uuid a = cueNamed("A"), b = cueNamed("B");
    EXPECT_EQ(app.show()->acts[0].cues[1].project.smpteTimecode, "01:00:08:00");
    app.seekFilm(6.0);
    EXPECT_EQ(selectedCue(), a);
    app.setIsPlaying(true);
    const double hostStart = app.playbackHostStart;
    ASSERT_FALSE(app.showClickMap.empty());

    std::optional<double> handOver;
    for (int frame = 0; frame < 4 * 48; ++frame) {
        tick(1.0 / 48);
        const double film = app.showPosition;
        if (selectedCue() == b && !handOver)
            handOver = film;
        if (film < 8.0) {
            EXPECT_EQ(selectedCue(), a) << film;
        }
    }
    ASSERT_TRUE(handOver);
    EXPECT_GE(*handOver, 8.0);
    EXPECT_LT(*handOver, 8.0 + 1.0 / 48 + 1e-9); // the first frame at or after B's entrance
    EXPECT_NEAR(app.playheadPosition(), app.showPosition - 8.0, 1e-9);
    EXPECT_TRUE(app.isPlaying());

    // Clicks every half second from 6 s through the hand-over at 8 s, none missing and none doubled.
    const std::vector<double> onsets = clickOnsets(hostStart - 1e-6);
    ASSERT_GE(onsets.size(), 7u);
    for (std::size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[0], 0.5 * double(i), 2.0 / 48000) << i;
    EXPECT_NEAR(onsets[0], hostStart, 2.0 / 48000);
}

TEST_F(ShowWorkflowTest, TheActClickScheduleFollowsTheCurrentCue)
{
    twoCueShow();
    const Uuid b = cueNamed("B");
    // B overlaps A by starting at 6 s, with a two-second count-in of its own.
    app.selectShowCue(b);
    app.setCountInBeats(4);
    ASSERT_TRUE(app.setCueStartTimecode("01:00:06:00"));
    app.rebuildShowClicks();
    std::vector<double> times;
    for (const ClickBeat& beat : app.showClickMap)
        times.push_back(beat.time);
    // A clicks until B starts at 6 s (B's count-in at 4-6 s is silent under A); B from 6 s on.
    const std::vector<double> expected{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5,
                                       10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5};
    EXPECT_EQ(times, expected);
    EXPECT_TRUE(app.showClickMap[12].isDownbeat); // B's bar 1

    // A gap before B: B's count-in sounds in it; a disabled cue gives nothing.
    ASSERT_TRUE(app.setCueStartTimecode("01:00:12:00"));
    app.rebuildShowClicks();
    EXPECT_EQ(app.showClickMap[16].time, 10.0); // B's count-in after A's last click at 7.5
    EXPECT_EQ(app.showClickMap[15].time, 7.5);
    app.modifyShow([](std::optional<ShowProject>& show) { show->acts[0].cues[0].enabled = false; });
    app.rebuildShowClicks();
    EXPECT_EQ(app.showClickMap.front().time, 10.0);
    // A cue with its accent off carries no downbeats.
    app.setAccentDownbeat(false);
    app.rebuildShowClicks();
    EXPECT_TRUE(std::none_of(app.showClickMap.begin(), app.showClickMap.end(), [](const ClickBeat& c) { return c.isDownbeat; }));
}

TEST_F(ShowWorkflowTest, AClickOutAndClickInOnABeatTakeEffectOnThatBeat)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", 8, {0x01, 0, 0, 0, 0}), false));
    app.ensureShow();
    ASSERT_TRUE(app.show());
    // Out at 1.0 s (bar 1 beat 3), in again at 2.0 s (bar 2 beat 1), at 120 bpm.
    app.setClickEvents(std::vector<ClickEvent>{ClickEvent(1, 3, ClickEvent::Kind::clickOut),
                                               ClickEvent(2, 1, ClickEvent::Kind::clickIn)});
    app.rebuildShowClicks();
    std::vector<double> times;
    for (const ClickBeat& beat : app.showClickMap)
        times.push_back(beat.time);
    EXPECT_EQ(times, (std::vector<double>{0, 0.5, 2, 2.5, 3, 3.5}));
}

TEST_F(ShowWorkflowTest, SwitchingCuesCapturesAndInstallsTheWorkingCue)
{
    twoCueShow();
    const Uuid a = cueNamed("A"), b = cueNamed("B");
    app.selectShowCue(a);
    app.setCountInBeats(3); // 1.5 s, captured as a whole-second lead-in
    app.setIsClickMuted(true);
    app.pushUndo("Edit");
    app.setHasUnsavedChanges(false);
    app.selectShowCue(b);
    EXPECT_EQ(app.show()->acts[0].cues[0].leadIn, 2);
    EXPECT_EQ(app.show()->acts[0].cues[0].project.countInBeats, 3);
    EXPECT_TRUE(app.isClickMuted());         // the mute survives a switch
    EXPECT_FALSE(app.hasUnsavedChanges());   // and the switch marks nothing
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_EQ(app.cueSelection().ids, std::unordered_set<Uuid>{b});
    app.selectShowCue(a);
    EXPECT_EQ(app.countInBeats(), 3);
    EXPECT_EQ(app.playheadPosition(), -2);
    EXPECT_EQ(app.filmTime(), -2);

    // A cue without analysed MIDI cannot be switched to: nothing stops or changes.
    app.cueParsers.erase(b);
    app.setIsPlaying(true);
    app.selectShowCue(b);
    EXPECT_TRUE(app.isPlaying());
    EXPECT_EQ(selectedCue(), a);
    app.setIsPlaying(false);

    // In film mode an install turns the accent on whatever the cue says.
    app.setAccentDownbeat(false);
    app.setIsShowPlayback(true);
    app.installShowCue(a, false);
    EXPECT_TRUE(app.audioEngine().accentDownbeat());
}

TEST_F(ShowWorkflowTest, SeekingClampsAndInstallsThePresentedCue)
{
    twoCueShow();
    const Uuid a = cueNamed("A"), b = cueNamed("B");
    EXPECT_EQ(app.showDuration(), 16.0 + 3.0); // B's end plus its post-roll
    app.seekFilm(-5);
    EXPECT_EQ(app.showPosition, 0);
    app.seekFilm(std::nan(""));
    EXPECT_EQ(app.showPosition, 0);
    app.seekFilm(1000);
    EXPECT_EQ(app.showPosition, app.showDuration());
    app.seekFilm(9.5);
    EXPECT_EQ(selectedCue(), b);
    EXPECT_EQ(app.playheadPosition(), 1.5);
    EXPECT_TRUE(app.showCueLayers());
    app.seekFilm(3);
    EXPECT_EQ(selectedCue(), a);

    // A tick at or past the end stops exactly there.
    app.setIsPlaying(true);
    app.advanceShow(app.showDuration() + 4, std::nullopt);
    EXPECT_FALSE(app.isPlaying());
    EXPECT_EQ(app.showPosition, app.showDuration());

    // Overlay snapshot: the act's texts and timing.
    const auto snapshot = app.showOverlaySnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->cues.size(), 2u);
    EXPECT_EQ(snapshot->scheduledEntrances.size(), 2u);
    EXPECT_EQ(snapshot->countdownPrefix, "Time to next cue:");
    EXPECT_FALSE(snapshot->dropFrame);
}

TEST_F(ShowWorkflowTest, AddedCuesAreOrderedPlacedAndAllOrNothing)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("Open.mid", 8), false));
    app.importMIDIFiles({writeCue("Cue 10.mid", 8), writeCue("Cue 2.mid", 8, {0x01, 0x02, 0, 0, 0}), writeCue("Cue 1.mid", 8)});
    ASSERT_TRUE(app.show());
    std::vector<std::string> names;
    for (const ShowCue& cue : activeAct().cues)
        names.push_back(cue.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Open", "Cue 1", "Cue 2", "Cue 10"}));
    EXPECT_EQ(app.cueName(), "Cue 1");
    EXPECT_EQ(activeAct().cues[1].project.smpteTimecode, "01:00:04:00"); // after Open's 4 s
    EXPECT_EQ(activeAct().cues[1].needsPlacement, true);
    EXPECT_EQ(activeAct().cues[2].project.smpteTimecode, "01:02:00:00"); // its own SMPTE offset
    EXPECT_EQ(activeAct().cues[2].needsPlacement, false);
    EXPECT_EQ(activeAct().cues[3].project.smpteTimecode, "01:02:04:00");
    EXPECT_TRUE(app.hasUnsavedChanges());

    writeFile(dir.file("broken.mid"), "MThd nonsense");
    const auto before = *app.show();
    app.addShowCues({writeCue("Cue 11.mid"), dir.file("broken.mid")});
    EXPECT_EQ(*app.show(), before);
    EXPECT_EQ(app.loadError().value_or("").rfind("No cues were added. ", 0), 0u);

    // Confirming an automatic start is one undo step that undo takes back.
    EXPECT_TRUE(app.setCueStartTimecode("01:00:04:00 "));
    EXPECT_EQ(app.undoTitle(), "Undo Confirm Cue Start");
    EXPECT_EQ(activeAct().cues[1].needsPlacement, false);
    EXPECT_FALSE(app.setCueStartTimecode("01:00:04:00")); // nothing left to confirm
    app.undo();
    EXPECT_EQ(activeAct().cues[1].needsPlacement, true);
    EXPECT_TRUE(app.setCueStartTimecode("\t01:00:30:00\n"));
    EXPECT_EQ(app.undoTitle(), "Undo Move Cue");
    EXPECT_EQ(activeAct().cues[1].project.smpteTimecode, "01:00:30:00");
    EXPECT_EQ(app.smpteTimecode, "01:00:30:00");
    EXPECT_FALSE(app.setCueStartTimecode("01:00:30:99"));
}

TEST_F(ShowWorkflowTest, ActsAreNamedSwitchedRenamedMovedAndRemoved)
{
    twoCueShow();
    const Uuid first = activeAct().id;
    app.seekFilm(5);
    const auto second = app.addAct();
    ASSERT_TRUE(second);
    EXPECT_EQ(activeAct().name, "Act 2");
    EXPECT_EQ(activeAct().origin, "01:00:00:00");
    EXPECT_TRUE(app.isShowPlayback());
    EXPECT_FALSE(app.midiParser());
    app.renameAct("   ");
    EXPECT_EQ(activeAct().name, "Act 2");
    app.renameAct("  Finale \n");
    EXPECT_EQ(activeAct().name, "Finale");
    EXPECT_EQ(app.undoTitle(), "Undo Rename Act");
    app.renameAct("Act 3");
    EXPECT_EQ(app.addAct().has_value(), true);
    EXPECT_EQ(activeAct().name, "Act 4"); // "Act 3" is taken

    // Positions are remembered per act; the switch empties the history.
    ASSERT_TRUE(app.selectAct(first, false));
    EXPECT_EQ(app.showPosition, 5);
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_TRUE(app.selectAct(first, false)); // the active act: nothing to do
    EXPECT_FALSE(app.selectAct(Uuid::random(), false));
    app.setIsSavingShow(true);
    EXPECT_FALSE(app.selectAct(*second, false));
    app.setIsSavingShow(false);

    // Moving the first act earlier does nothing; later swaps it, and undo swaps back.
    app.moveAct(-1);
    EXPECT_TRUE(app.undoStack().empty());
    app.moveAct(1);
    EXPECT_EQ(app.show()->acts[1].id, first);
    EXPECT_EQ(activeAct().id, first);
    app.undo();
    EXPECT_EQ(app.show()->acts[0].id, first);

    // Removing asks first; confirming removes the act and its cues' caches.
    const Uuid cueOfFirst = activeAct().cues[0].id;
    ui->answerAlert("Remove Act");
    app.removeActiveAct();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].title, "Remove Act 1?");
    EXPECT_EQ(app.show()->acts.size(), 2u);
    EXPECT_EQ(activeAct().id, *second);
    EXPECT_FALSE(app.cueParsers.contains(cueOfFirst));
    EXPECT_TRUE(app.hasUnsavedChanges());
}

TEST_F(ShowWorkflowTest, ReviewingACueStartOpensItInItsAct)
{
    twoCueShow();
    const Uuid a = cueNamed("A");
    const auto second = app.addAct();
    ASSERT_TRUE(second);
    const Uuid request = app.cueStartReviewRequest();
    app.reviewCueStart(a);
    EXPECT_NE(activeAct().id, *second);
    EXPECT_EQ(selectedCue(), a);
    EXPECT_NE(app.cueStartReviewRequest(), request);
    const Uuid again = app.cueStartReviewRequest();
    app.reviewCueStart(a);
    EXPECT_NE(app.cueStartReviewRequest(), again);
    app.setIsExporting(true);
    const Uuid during = app.cueStartReviewRequest();
    app.reviewCueStart(a);
    EXPECT_EQ(app.cueStartReviewRequest(), during);
    app.setIsExporting(false);
}

// A MIDI file's SMPTE offset is read at the rate the file states, carried onto the act's clock (a rate
// and its pulldown number the same frames): the cue starts at that moment, written in the act's
// numbering, or, where the moment falls between the act's frames, on the act's next frame and
// waiting for the user to place it.
TEST_F(ShowWorkflowTest, AMIDIFilesOffsetIsReadAtItsOwnRateAndPlacedOnTheActsFrames)
{
    struct Numbering {
        double fps;
        bool dropFrame;
    };
    const Numbering acts[] = {{23.976, false}, {24, false},    {25, false}, {29.97, false}, {29.97, true},
                              {30, false},     {50, false},    {59.94, false}, {59.94, true}, {60, false}};
    const double fileRates[] = {24, 25, 29.97, 30}; // the four rate codes, in code order
    int file = 0;
    for (int code = 0; code < 4; ++code) {
        const int nominal = static_cast<int>(std::lround(fileRates[code]));
        for (const int frame : {0, nominal / 2, nominal - 1})
            for (const Numbering& numbering : acts) {
                SCOPED_TRACE(testing::Message() << "code " << code << ", frame " << frame << ", act " << numbering.fps
                                                << (numbering.dropFrame ? " DF" : ""));
                AppState state(false);
                ShowProject show("Show");
                show.acts[0].frameRate = numbering.fps;
                show.acts[0].origin = numbering.dropFrame ? "01:00:00;00" : "01:00:00:00";
                state.setShow(show);
                const std::vector<std::uint8_t> offset{static_cast<std::uint8_t>(code << 5 | 1), 0, 10,
                                                        static_cast<std::uint8_t>(frame), 0};
                state.addShowCues({writeCue("offset" + std::to_string(file++) + ".mid", 8, offset)});
                ASSERT_EQ(state.show()->activeAct()->cues.size(), 1u);
                const ShowCue& cue = state.show()->activeAct()->cues[0];

                char label[16];
                std::snprintf(label, sizeof label, "01:00:10%c%02d", code == 2 ? ';' : ':', frame);
                const double stated = *ShowTimecode::seconds(label, fileRates[code], numbering.fps);
                const std::string& start = cue.project.smpteTimecode;
                EXPECT_EQ(start.find(';') != std::string::npos, numbering.dropFrame) << start;
                const double placed = *ShowTimecode::seconds(start, numbering.fps);
                const double rate = ShowTimecode::rate(numbering.fps);
                const double frames = stated * rate;
                const bool onFrame = std::abs(frames - std::round(frames)) < 1e-6;
                EXPECT_EQ(cue.needsPlacement, !onFrame) << start;
                if (onFrame) {
                    EXPECT_NEAR(placed, stated, 1e-9) << start;
                } else {
                    EXPECT_GT(placed, stated) << start;
                    EXPECT_LT(placed - stated, 1 / rate) << start;
                }
            }
    }
}
