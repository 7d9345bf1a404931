// Every failure of an export, a save, a collection or an opening names the file the user chose, in the
// app's own sentence: never a hidden temporary of ours, never a library's raw text.

#include "Collect/CollectFixture.h"
#include "Collect/ShowCollector.h"
#include "Export/ClickTrackExporter.h"
#include "Export/FilmExporter.h"
#include "Platform/Error.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return std::string("not our error: ") + error.what();
    }
    return "no failure";
}

// A show whose first act embeds a film not yet in any package, with its cues held in memory.
ShowProject showWithFilm(ShowPackage::Sources& sources)
{
    ShowProject show = twoActShowProject("Premiere");
    ShowVideo film;
    film.id = Uuid::random();
    film.name = "reel.mov";
    film.storage = VideoStorage::embedded;
    film.duration = 3.84;
    show.acts[0].video = film;
    for (const ShowCue& cue : show.allCues())
        sources.midiData[cue.id] = plainCueMidi({.quarterNotes = 8, .bpm = 120}).bytes();
    sources.videoURLs[show.acts[0].id] = filmFixture(standardFilm({25, 1}));
    return show;
}

TEST(FailureNames, EachMessageNamesTheFileTheUserChose)
{
    TempDir dir;
    ScopedUserInteraction ui;
    writeFile(dir.file("a file"), "not a folder");

    ClickTrackExporter::Delivery click;
    click.duration = 2;
    click.events = {{0.5, true, 1, std::nullopt}};

    FilmExporter::Request overlay;
    overlay.film = filmFixture(standardFilm({25, 1}));
    overlay.width = 160;
    overlay.height = 90;
    overlay.frameRate = 25;
    overlay.preset = "ultrafast";

    ShowPackage::Sources sources;
    const ShowProject show = showWithFilm(sources);
    TwoActShow collectable(dir.file("Media"));
    const ShowCollectionPlan plan = ShowCollector::plan(collectable.input, ShowCollectionOptions{});

    writeFile(dir.file("Not MIDI.mid"), "MThd but not really");
    const fs::path damagedShow = dir.file("Damaged.velmoraproj");
    fs::create_directories(damagedShow);
    writeFile(damagedShow / "show.json", "{\"acts\": [\"\xff\xfe");
    const fs::path damagedCue = dir.file("Damaged Cue.velmoraproj");
    VelmoraProject record;
    record.schemaVersion = VelmoraProject::currentSchemaVersion;
    record.cueName = "1M1";
    VelmoraDocument(record, std::string("MThd\0\0\0\6", 8)).buildFileWrapper().write(damagedCue);

    // The app's sentence for a read-only disk, told of the file the user chose.
    const auto readOnly = [](const std::string& chosen) {
        return "The file " + Error::quotedName(chosen)
            + " is on a read-only disk. Choose a location you can write to, then try again.";
    };
    struct Case {
        const char* what;
        std::function<std::string()> message;
        std::string chosen;
        std::string sentence = {}; // a part the message holds as well, when the row names one
    };
    const std::vector<Case> cases{
        {"click export, disk full",
         [&] {
             ScopedWriteFailure full("write");
             return messageOf([&] { ClickTrackExporter::exportFile(click, dir.file("Cue 1.wav")); });
         },
         "Cue 1.wav"},
        {"click export, read-only disk",
         [&] {
             ScopedWriteFailure readOnlyDisk("write", 1, EROFS);
             return messageOf([&] { ClickTrackExporter::exportFile(click, dir.file("Cue 3.wav")); });
         },
         "Cue 3.wav", readOnly("Cue 3.wav")},
        {"click export, folder gone",
         [&] { return messageOf([&] { ClickTrackExporter::exportFile(click, dir.file("Gone/Cue 2.wav")); }); },
         "Cue 2.wav"},
        {"film export, disk full",
         [&] {
             ScopedWriteFailure full("write", 4);
             overlay.destination = dir.file("Reel With Overlays.mov");
             return messageOf([&] { FilmExporter::exportFilm(overlay, {}); });
         },
         "Reel With Overlays.mov"},
        {"film export, read-only disk",
         [&] {
             ScopedWriteFailure readOnlyDisk("write", 1, EROFS);
             overlay.destination = dir.file("Reel On Read-Only.mov");
             return messageOf([&] { FilmExporter::exportFilm(overlay, {}); });
         },
         "Reel On Read-Only.mov", readOnly("Reel On Read-Only.mov")},
        {"show save, disk full while copying the film",
         [&] {
             ScopedWriteFailure full("write", 6);
             return messageOf([&] { ShowPackage::write(show, sources, dir.file("Full.velmoraproj")); });
         },
         "Full.velmoraproj"},
        {"show save, a file where the folder should be",
         [&] { return messageOf([&] { ShowPackage::write(show, sources, dir.file("a file/Show.velmoraproj")); }); },
         "Show.velmoraproj"},
        {"show Save As, disk full",
         [&] {
             AppState app(false);
             const fs::path cue = dir.file("1M1.mid");
             MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).write(cue);
             app.loadMIDI(cue, false);
             app.ensureShow();
             ScopedWriteFailure full("write");
             app.writeShow(dir.file("New Show.velmoraproj"), true);
             return app.saveError().value_or("no failure");
         },
         "New Show.velmoraproj"},
        {"show Save As, read-only disk",
         [&] {
             AppState app(false);
             const fs::path cue = dir.file("1M2.mid");
             MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).write(cue);
             app.loadMIDI(cue, false);
             app.ensureShow();
             ScopedWriteFailure readOnlyDisk("write", 1, EROFS);
             app.writeShow(dir.file("Read-Only Show.velmoraproj"), true);
             return app.saveError().value_or("no failure");
         },
         "Read-Only Show.velmoraproj", readOnly("Read-Only Show.velmoraproj")},
        {"collect show, disk full",
         [&] {
             ScopedWriteFailure full("write", 2);
             ShowCollectionCancellation cancellation;
             return messageOf([&] {
                 ShowCollector::collect(plan, dir.file("Collected.velmoraproj"), cancellation,
                                        [](const fs::path&) { return std::int64_t(1) << 40; }, {});
             });
         },
         "Collected.velmoraproj"},
        {"collect show, read-only disk",
         [&] {
             ScopedWriteFailure readOnlyDisk("write", 1, EROFS);
             ShowCollectionCancellation cancellation;
             return messageOf([&] {
                 ShowCollector::collect(plan, dir.file("Collected Read-Only.velmoraproj"), cancellation,
                                        [](const fs::path&) { return std::int64_t(1) << 40; }, {});
             });
         },
         "Collected Read-Only.velmoraproj", readOnly("Collected Read-Only.velmoraproj")},
        {"adding a file that is not MIDI as a cue",
         [&] {
             AppState app(false);
             app.addShowCues({dir.file("Not MIDI.mid")});
             return app.loadError().value_or("no failure");
         },
         "Not MIDI.mid"},
        {"opening a project whose MIDI is damaged",
         [&] {
             AppState app(false);
             app.openProject(damagedCue);
             return app.loadError().value_or("no failure");
         },
         "Damaged Cue.velmoraproj"},
        {"opening a show whose show.json is damaged",
         [&] {
             AppState app(false);
             app.openProject(damagedShow);
             return app.loadError().value_or("no failure");
         },
         "Damaged.velmoraproj"},
    };
    for (const Case& c : cases) {
        const std::string message = c.message();
        EXPECT_NE(message.find(Error::quotedName(c.chosen)), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(c.sentence), std::string::npos) << c.what << ": " << message;
        for (const char* foreign : {".Velmora", ".partial", "json", "filesystem error", "\xff"})
            EXPECT_EQ(message.find(foreign), std::string::npos) << c.what << ": " << message;
    }
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.file("Collected.velmoraproj")));
    EXPECT_FALSE(fs::exists(dir.file("New Show.velmoraproj"))) << "a half-made package does not stay";
    for (const char* unmade : {"Cue 3.wav", "Reel On Read-Only.mov", "Read-Only Show.velmoraproj", "Collected Read-Only.velmoraproj"})
        EXPECT_FALSE(fs::exists(dir.file(unmade))) << unmade;
}

} // namespace
