// Every failure of an export, a save, a collection or an opening names the file the user chose, in the
// app's own sentence: never a hidden temporary of ours, never a library's raw text.

#include "Collect/CollectFixture.h"
#include "Collect/ShowCollector.h"
#include "Export/ClickTrackExporter.h"
#include "Export/FilmExporter.h"
#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"
#include "Platform/SerialQueue.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string_view>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// Whether the text holds the start of a UUID as the package names its own files ("7F3A09C1-5B2E-4D8A-...").
bool holdsUuid(const std::string& text)
{
    // Only capital hex digits count, so a UUID written in small letters is not found.
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    constexpr std::string_view shape = "xxxxxxxx-xxxx-xxxx-";
    // The sum on the left avoids the unsigned wrap that text.size() - shape.size() would give for
    // a short text. The shape has 19 characters: a text of 18 is not searched at all, one of 19 is
    // tried at position 0 only, and one of 23 at positions 0 to 4.
    for (std::size_t at = 0; at + shape.size() <= text.size(); ++at) {
        bool all = true;
        for (std::size_t i = 0; i < shape.size() && all; ++i)
            all = shape[i] == '-' ? text[at + i] == '-' : hex(text[at + i]);
        if (all)
            return true;
    }
    return false;
}

// Turns the outcome of an action into text that a table row can check. An exception of another
// type is marked as such, so the printed message shows that it was not put into the app's words.
// An action that succeeds gives "no failure", which names no file and so fails its row.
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
    // The film has an id, a name and a storage kind but no relative path yet: ShowPackage::write
    // settles that, and the rows below take it from the show that write returns.
    film.id = Uuid::random();
    film.name = "reel.mov";
    film.storage = VideoStorage::embedded;
    film.duration = 3.84;
    show.acts[0].video = film;
    // Each cue needs bytes under its own id, as there is no file on disk to take them from.
    for (const ShowCue& cue : show.allCues())
        sources.midiData[cue.id] = plainCueMidi({.quarterNotes = 8, .bpm = 120}).bytes();
    // The film is filed under the id of its act, not under film.id.
    sources.videoURLs[show.acts[0].id] = filmFixture(standardFilm({25, 1}));
    return show;
}

// Runs a table of failures, each on a file whose name is known, and looks in every message for
// that name and for traces of internals. The fixtures are built first, while disk writes still
// work. Each row's action runs later, in the loop at the end, and arms its own fault for just that
// action.
TEST(FailureNames, EachMessageNamesTheFileTheUserChose)
{
    TempDir dir;
    ScopedUserInteraction ui;
    // An ordinary file standing where one row below needs a folder, so that creating the package
    // under it has to fail.
    writeFile(dir.file("a file"), "not a folder");

    ClickTrackExporter::Delivery click;
    click.duration = 2;
    click.events = {{0.5, true, 1, std::nullopt}};

    // Shared by both film rows, which capture it by reference and set their own destination before
    // exporting.
    FilmExporter::Request overlay;
    overlay.film = filmFixture(standardFilm({25, 1}));
    overlay.width = 160;
    overlay.height = 90;
    overlay.frameRate = 25;
    overlay.preset = "ultrafast";

    ShowPackage::Sources sources;
    // showWithFilm also fills `sources`, so this call has to come before any row writes the show.
    const ShowProject show = showWithFilm(sources);
    TwoActShow collectable(dir.file("Media"));
    // Planned once while the media are intact; both collection rows then fail in collecting, not
    // in planning.
    const ShowCollectionPlan plan = ShowCollector::plan(collectable.input, ShowCollectionOptions{});

    writeFile(dir.file("Not MIDI.mid"), "MThd but not really");
    const fs::path damagedShow = dir.file("Damaged.velmoraproj");
    fs::create_directories(damagedShow);
    // The text breaks off inside a string and holds bytes that are not valid UTF-8. The search for
    // "\xff" below checks that they are not quoted back to the user.
    writeFile(damagedShow / "show.json", "{\"acts\": [\"\xff\xfe");
    const fs::path damagedCue = dir.file("Damaged Cue.velmoraproj");
    VelmoraProject record;
    record.schemaVersion = VelmoraProject::currentSchemaVersion;
    record.cueName = "1M1";
    // The explicit length keeps the zero bytes, since a plain C string would end after "MThd". The
    // eight bytes are a MIDI header chunk that announces 6 bytes of data and then stops.
    VelmoraDocument(record, std::string("MThd\0\0\0\6", 8)).buildFileWrapper().write(damagedCue);

    // A saved show whose package `damage` then spoils, opened: its message. The show's first cue is
    // "1m1" and its first act embeds "reel.mov".
    const auto openedAfter = [&](const std::string& name,
                                 const std::function<void(const fs::path&, const ShowProject&)>& damage) {
        const fs::path package = dir.file(name);
        // The returned show carries the names and paths used inside the package, so `damage` can
        // find the files through it. `show` itself stays as it was for the next row.
        const ShowProject saved = ShowPackage::write(show, sources, package);
        damage(package, saved);
        // A new state for each opening, so the load error can only come from this package.
        AppState app(false);
        app.openProject(package);
        return app.loadError().value_or("no failure");
    };
    const auto firstCueMIDI = [](const fs::path& package, const ShowProject& saved) {
        return package / "Cues" / saved.acts[0].cues[0].midiFilename();
    };
    const auto film = [](const fs::path& package, const ShowProject& saved) {
        // The path is optional and is dereferenced unchecked, so this works only on a show
        // returned by write, whose first act has an embedded film.
        return package / *saved.acts[0].video->relativePath;
    };
    // A folder of the package moved out of it and linked back in its place.
    const auto linkedOut = [&](const fs::path& folder) {
        // The name joins the package and the folder, for example "outside Linked Cues.velmoraproj
        // Cues", so the rows do not collide in the shared temporary folder.
        const fs::path outside = dir.file("outside " + folder.parent_path().filename().string() + " " + folder.filename().string());
        fs::rename(folder, outside);
        // The link can only be made once the rename has freed the name. The contents stay
        // reachable through it, so what is refused is the way out of the package and not a missing
        // file.
        fs::create_directory_symlink(outside, folder);
    };
    writeFile(dir.file("Loose Cue.mid"), plainCueMidi({.quarterNotes = 8, .bpm = 120}).bytes());
    // Two different kinds of bad file: this one lacks the MIDI signature, the next has the
    // signature and nothing after it.
    writeFile(dir.file("Bad 1.mid"), "not MIDI");
    writeFile(dir.file("Bad 2.mid"), "MThd");
    writeFile(dir.file("Good.mid"), plainCueMidi({.quarterNotes = 8, .bpm = 120}).bytes());
    // A plain file where the other damaged projects are folders, with JSON that stops before its
    // first value.
    writeFile(dir.file("Flat.velmoraproj"), "{\"schemaVersion\": ");

    // The app's sentence for a read-only disk, told of the file the user chose.
    const auto readOnly = [](const std::string& chosen) {
        return "The file " + Error::quotedName(chosen)
            + " is on a read-only disk. Choose a location you can write to, then try again.";
    };
    struct Case {
        const char* what;
        std::function<std::string()> message;
        std::string chosen;
        // Left empty, it matches any message, because finding an empty string succeeds at position
        // 0.
        std::string sentence = {}; // a part the message holds as well, when the row names one
    };
    // The lambdas hold references to the locals above and run only in the loop below, so those
    // locals have to stay alive and unchanged until then. The file names differ from row to row
    // because all rows share one folder, and the checks after the loop look for leftovers by name.
    const std::vector<Case> cases{
        {"click export, disk full",
         [&] {
             // Declared inside the lambda, so the fault ends with the row and cannot reach the
             // next one.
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
             // Armed only after the cue has been written and loaded, since the fixture's own write
             // would otherwise be the one to fail.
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
             // Save As goes through the state, which words the read-only failure as a show that
             // could not be saved. The row therefore gives its own sentence instead of using
             // readOnly.
             app.writeShow(dir.file("Read-Only Show.velmoraproj"), true);
             return app.saveError().value_or("no failure");
         },
         "Read-Only Show.velmoraproj", "could not be saved because its folder is on a read-only disk"},
        {"collect show, disk full",
         [&] {
             // The callback passed to collect answers 2^40, or 1,099,511,627,776, for any path.
             // The 1 is widened to 64 bits before the shift, as a 32-bit int cannot hold the
             // result.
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
             // The broken file is show.json, but the user chose the package. The message has to
             // name the package, and "json" is among the words it may not contain.
             AppState app(false);
             app.openProject(damagedShow);
             return app.loadError().value_or("no failure");
         },
         "Damaged.velmoraproj"},
        {"opening a show whose cue MIDI is a link out of the package",
         [&] {
             return openedAfter("Linked Cue.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 // The old file has to go first, because create_symlink fails on a name that
                 // exists. The link leads to a good MIDI file, so the refusal is about the link
                 // and not the content.
                 fs::remove(firstCueMIDI(package, saved));
                 fs::create_symlink(dir.file("Loose Cue.mid"), firstCueMIDI(package, saved));
             });
         },
         "Linked Cue.velmoraproj", "\u201C1m1\u201D"},
        {"opening a show whose Cues folder is a link out of the package",
         [&] {
             return openedAfter("Linked Cues.velmoraproj",
                                [&](const fs::path& package, const ShowProject&) { linkedOut(package / "Cues"); });
         },
         "Linked Cues.velmoraproj", "\u201C1m1\u201D"},
        {"opening a show whose cue MIDI is a pipe",
         [&] {
             return openedAfter("Piped Cue.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 // Opening a pipe for reading normally blocks until something writes to it, and
                 // nothing does here. An opening that did not look at the kind of file first would
                 // hang the test instead of failing it.
                 fs::remove(firstCueMIDI(package, saved));
                 ::mkfifo(firstCueMIDI(package, saved).c_str(), 0600);
             });
         },
         "Piped Cue.velmoraproj", "\u201C1m1\u201D"},
        {"opening a show whose cue MIDI is a device",
         [&] {
             return openedAfter("Device Cue.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 fs::remove(firstCueMIDI(package, saved));
                 // A link to a device that supplies bytes without end, so reading it to its end
                 // would not finish.
                 fs::create_symlink("/dev/zero", firstCueMIDI(package, saved));
             });
         },
         "Device Cue.velmoraproj", "\u201C1m1\u201D"},
        {"opening a show whose cue MIDI is truncated",
         [&] {
             return openedAfter("Truncated Cue.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 // A MIDI header chunk takes 14 bytes, so 20 bytes keep it whole and leave 6 of
                 // the 8 bytes that begin the track chunk. The file still looks like MIDI at its
                 // start and fails only further in.
                 fs::resize_file(firstCueMIDI(package, saved), 20);
             });
         },
         "Truncated Cue.velmoraproj", "\u201C1m1\u201D in the show"},
        {"opening a show whose film is a link out of the package",
         [&] {
             return openedAfter("Linked Film.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 fs::remove(film(package, saved));
                 // `sources` holds a single film, so the first entry is the one just removed. The
                 // link leads to that playable film, which leaves the link as the only thing
                 // wrong.
                 fs::create_symlink(sources.videoURLs.begin()->second, film(package, saved));
             });
         },
         "Linked Film.velmoraproj", "\u201Creel.mov\u201D of the act"},
        {"opening a show whose Media folder is a link out of the package",
         [&] {
             return openedAfter("Linked Media.velmoraproj",
                                [&](const fs::path& package, const ShowProject&) { linkedOut(package / "Media"); });
         },
         "Linked Media.velmoraproj", "is damaged"},
        {"opening a show whose film path leads out of the package",
         [&] {
             return openedAfter("Escaping Film.velmoraproj", [&](const fs::path& package, const ShowProject& saved) {
                 // Only the record changes; the film stays where write put it. The path climbs out
                 // of the package, and "passwd" in the list of foreign words checks that the
                 // message does not repeat it.
                 ShowProject escaping = saved;
                 escaping.acts[0].video->relativePath = "../../etc/passwd";
                 writeFile(package / "show.json", ShowPackage::encode(escaping));
             });
         },
         "Escaping Film.velmoraproj", "is damaged"},
        {"saving a show whose embedded film is missing",
         [&] {
             // With both the film's name and its source gone, the message has only the act left to
             // name. That is why this row looks for the act's name and not the package's.
             ShowProject unnamed = show;
             unnamed.acts[0].video->name.clear();
             ShowPackage::Sources noFilm = sources;
             noFilm.videoURLs.clear();
             return messageOf([&] { ShowPackage::write(unnamed, noFilm, dir.file("No Film.velmoraproj")); });
         },
         show.acts[0].name, "could not be found"}, // a film without a name of its own is its act's
        {"saving a cue project onto a full disk",
         [&] {
             AppState app(false);
             app.loadMIDI(dir.file("Loose Cue.mid"), false);
             ScopedWriteFailure full("write");
             app.writeProject(dir.file("Full Cue.velmoraproj"), true);
             return app.saveError().value_or("no failure");
         },
         "Full Cue.velmoraproj"},
        {"opening a MIDI file as a project",
         [&] {
             AppState app(false);
             app.openProject(dir.file("Loose Cue.mid"));
             return app.loadError().value_or("no failure");
         },
         "Loose Cue.mid", "is a MIDI file"},
        {"opening a flat project that is not JSON",
         [&] {
             AppState app(false);
             app.openProject(dir.file("Flat.velmoraproj"));
             return app.loadError().value_or("no failure");
         },
         "Flat.velmoraproj", "is damaged"},
        {"adding several MIDI files, two of them bad",
         [&] {
             AppState app(false);
             // The good file stands between the bad ones, so the message can name both only if the
             // import goes on after the first failure. One name is checked as the chosen file, the
             // other as the sentence.
             app.addShowCues({dir.file("Bad 1.mid"), dir.file("Good.mid"), dir.file("Bad 2.mid")});
             return app.loadError().value_or("no failure");
         },
         "Bad 1.mid", "\u201CBad 2.mid\u201D"},
    };
    for (const Case& c : cases) {
        // Each action runs once and its message is kept, since running it again for every check
        // would meet files left by the first run.
        const std::string message = c.message();
        EXPECT_NE(message.find(Error::quotedName(c.chosen)), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(c.sentence), std::string::npos) << c.what << ": " << message;
        // Covers names of temporaries, internal types and formats, and raw library text. The pair
        // of empty quotation marks catches a sentence that was filled in with no name.
        for (const char* foreign : {".Velmora", ".partial", "json", "filesystem error", "\xff", "\u201C\u201D",
                                    "VelmoraProject", "passwd"})
            EXPECT_EQ(message.find(foreign), std::string::npos) << c.what << ": " << message;
        // Nor the names the package gives its own files ("<UUID>.mid", "<UUID>.mov").
        EXPECT_FALSE(holdsUuid(message)) << c.what << ": " << message;
    }
    // Checked after all the rows, so one look covers the temporaries that any of the failed writes
    // could have left in this folder.
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.file("Collected.velmoraproj")));
    EXPECT_FALSE(fs::exists(dir.file("New Show.velmoraproj"))) << "a half-made package does not stay";
    for (const char* unmade : {"Cue 3.wav", "Reel On Read-Only.mov", "Read-Only Show.velmoraproj", "Collected Read-Only.velmoraproj"})
        EXPECT_FALSE(fs::exists(dir.file(unmade))) << unmade;
}

} // namespace

// Each failed show save, export start and history capture says what happened in the app's own
// sentence and names the user's document.
TEST(FailureNames, EverySaveExportStartAndHistoryFailureSaysWhatHappened)
{
    TempDir dir;
    ScopedUserInteraction ui;
    // Written before any row arms a fault. The save rows load this file with their fault already
    // in place, so it could not be made inside savedShow.
    const fs::path cue = dir.file("1M1.mid");
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 8).write(cue);
    // The export ends on the main loop, so its error can be read only after the loop has run. A
    // wait that times out is recorded as a failure, but the row goes on.
    const auto waitForExport = [](AppState& app) {
        EXPECT_TRUE(runMainLoopUntil([&] { return !app.isExporting(); }));
    };
    // A show ready to save, saved through the state as Save As does.
    const auto savedShow = [&](const std::string& name, const std::function<void(AppState&)>& before) {
        AppState app(false);
        app.loadMIDI(cue, false);
        app.ensureShow();
        // Runs once the show exists and before it is written, which is where a row can make the
        // show too large or take its film away.
        before(app);
        EXPECT_FALSE(app.writeShow(dir.file(name), true));
        return app.saveError().value_or("no failure");
    };
    // An export started with the system refusing the thread named `refused`.
    const auto exportRefused = [&](const std::string& refused, const std::function<void(AppState&)>& start) {
        AppState app(false);
        app.loadMIDI(cue, false);
        // A fixed frame rate and size with no extra time, so the export does not depend on a
        // source film, which this state does not have.
        app.setAdditionalVideoTime(0);
        app.setExportMatchSource(false);
        app.setSelectedFrameRate(AppState::FrameRate::twentyFive);
        app.setSelectedResolution(AppState::ExportResolution::hd);
        // Refuses only the queue with the given label, with the error a system gives when it has
        // no thread to spare; 0 lets the others start. It is set after the cue is loaded, so it
        // meets only what the export starts.
        SerialQueue::setStartHook([refused](const std::string& label) { return label == refused ? EAGAIN : 0; });
        start(app);
        waitForExport(app);
        // The hook is static and would affect later rows. It is removed after the wait and not
        // right after start, because a thread such as the encoder's may be asked for while the
        // export is already running.
        SerialQueue::setStartHook({});
        return app.exportError().value_or("no failure");
    };
    // Starts with a space because each row puts it directly after the closing quotation mark of
    // the export's name.
    const std::string threads =
        " could not start because the computer would not start another thread for it. Quit some other apps or wait "
        "for other exports to finish, then try again.";

    struct Case {
        const char* what;
        std::function<std::string()> message;
        // The whole message here, compared for equality, unlike the parts searched for in the test
        // above.
        std::string sentence;
    };
    const std::vector<Case> table{
        {"show save, read-only disk",
         [&] {
             // This row and the next two differ only in the error code of the failed write: EROFS,
             // EACCES and ENOSPC must each lead to their own reason and advice.
             ScopedWriteFailure fault("write", 1, EROFS);
             return savedShow("Read-Only.velmoraproj", [](AppState&) {});
         },
         "The show \u201CRead-Only.velmoraproj\u201D could not be saved because its folder is on a read-only disk. "
         "Choose a location you can write to, then try again."},
        {"show save, permission refused",
         [&] {
             ScopedWriteFailure fault("write", 1, EACCES);
             return savedShow("Not Mine.velmoraproj", [](AppState&) {});
         },
         "The show \u201CNot Mine.velmoraproj\u201D could not be saved because you don\u2019t have permission to "
         "write to its folder. Check the folder\u2019s permissions or choose another location, then try again."},
        {"show save, disk full",
         [&] {
             ScopedWriteFailure fault("write", 1, ENOSPC);
             return savedShow("Full.velmoraproj", [](AppState&) {});
         },
         "The show \u201CFull.velmoraproj\u201D could not be saved because the disk is full. Free some space, then "
         "try again."},
        {"show save, too large",
         [&] {
             return savedShow("Large.velmoraproj", [](AppState& app) {
                 app.modifyShow([](std::optional<ShowProject>& show) {
                     // One byte over the limit for a stored text, the smallest size that has to be
                     // refused. No fault is armed, so the refusal comes from the length alone.
                     show->acts[0].name = std::string(StoredFormat::maximumTextBytes + 1, 'A');
                 });
             });
         },
         "The show \u201CLarge.velmoraproj\u201D is too large to save: it holds a text longer than 1 MB. Remove some "
         "cues or events, or shorten their labels, then save again."},
        {"show save, missing media",
         [&] {
             return savedShow("No Film.velmoraproj", [&](AppState& app) {
                 ShowVideo film;
                 film.id = Uuid::random();
                 film.name = "gone.mov";
                 film.storage = VideoStorage::embedded;
                 // This file is not created anywhere in the test, so the embedded film has no
                 // source to copy from. The message has to name the show, the film and the act, so
                 // the act gets a known name as well.
                 film.sourcePath = dir.file("gone.mov").string();
                 film.duration = 10;
                 app.modifyShow([&](std::optional<ShowProject>& show) {
                     show->acts[0].name = "Act 1";
                     show->acts[0].video = film;
                 });
             });
         },
         "The show \u201CNo Film.velmoraproj\u201D could not be saved. The film \u201Cgone.mov\u201D of the act "
         "\u201CAct 1\u201D could not be found. Relink the act\u2019s film in Show Editor, then save the show again."},
        {"click export, no thread for the export",
         [&] {
             return exportRefused("com.velmora.export", [&](AppState& app) {
                 app.exportDelivery(dir.file("Cue 1.wav"), ExportOutput::click, false);
             });
         },
         "The export \u201CCue 1.wav\u201D" + threads},
        {"overlay movie export, no thread for the export",
         [&] {
             return exportRefused("com.velmora.export", [&](AppState& app) {
                 app.exportDelivery(dir.file("Overlay.mov"), ExportOutput::video, false);
             });
         },
         "The export \u201COverlay.mov\u201D" + threads},
        {"black bars export, no thread for the export",
         [&] {
             return exportRefused("com.velmora.export", [&](AppState& app) {
                 app.exportDelivery(dir.file("BlackBars.png"), ExportOutput::framing, false);
             });
         },
         "The export \u201CBlackBars.png\u201D" + threads},
        {"overlay movie export, no thread for its encoder",
         [&] {
             // Here the export's own thread starts and the one it needs for encoding is refused.
             // The user gets the same sentence as when the export could not start at all.
             return exportRefused("com.qorvane.Velmora.overlay-encoder", [&](AppState& app) {
                 app.exportDelivery(dir.file("Encoder.mov"), ExportOutput::video, false);
             });
         },
         "The export \u201CEncoder.mov\u201D" + threads},
        {"cue batch export, no thread for the export",
         [&] {
             return exportRefused("com.velmora.export", [&](AppState& app) {
                 app.ensureShow();
                 // A batch is given a folder and no file name, so the message takes its name from
                 // the show: "Gala" becomes "Gala Cue Click Tracks".
                 app.modifyShow([](std::optional<ShowProject>& show) { show->name = "Gala"; });
                 app.setExportAllCues(true);
                 app.exportCueBatch(dir.path(), ExportOutput::click, false);
             });
         },
         "The export \u201CGala Cue Click Tracks\u201D" + threads},
        {"recovery snapshot, disk full",
         [&] {
             AppState app(false);
             app.configureProjectRecovery(dir.file("Recovery"), false);
             app.loadMIDI(cue, false);
             app.ensureShow();
             // This save has to succeed, because the notice below names the document by its saved
             // file.
             EXPECT_TRUE(app.writeShow(dir.file("Big Show.velmoraproj"), true));
             // A capture may still be running or waiting after the save. Both have to be over
             // before the fault is armed, or that earlier capture could be the one to meet it.
             EXPECT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask && !app.recoveryPendingReason; }));
             app.setHasUnsavedChanges(true);
             ScopedWriteFailure full("write", 1, ENOSPC);
             app.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, std::nullopt);
             // The capture finishes on the main loop, so the notice is complete only after this
             // second wait. The failure is reported through recoveryNotice and not as a save
             // error, as the project file itself was not being saved.
             EXPECT_TRUE(runMainLoopUntil([&] { return !app.recoveryCaptureTask && !app.recoveryPendingReason; }));
             return app.recoveryNotice().value_or("no notice");
         },
         "Save the project to protect your changes. The version history of \u201CBig Show.velmoraproj\u201D could not "
         "be saved because the disk is full. Free some space, then try again."},
    };
    for (const Case& c : table)
        EXPECT_EQ(c.message(), c.sentence) << c.what;
}
