/*
 * Drives the application state through work on a show with acts, cues and films, and checks what
 * ends up in the project, the film player and the package on disk. The fixture gives a test its
 * own temporary folder, scripted user interaction and app object. Films load asynchronously, so a
 * test starts a load, runs the main loop until a condition holds and only then looks at the
 * result; some tests leave, replace or abandon a load in between. Plain tests without the fixture
 * check display identifiers and the writing of a package directly.
 */
#include "Playback/ConductorWindowController.h"
#include "Playback/ReferenceVideo.h"
#include "Show/LiveDisplay.h"
#include "Show/ShowPackage.h"
#include "State/DocumentEditing.h"
#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>


namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

class ShowActsAndFilmsTest : public ::testing::Test {
protected:
    // The default of 16 quarter notes lasts 8 s at 120 bpm, half a second each.
    fs::path writeCue(const std::string& name, double quarters = 16)
    {
        plainCueMidi({.quarterNotes = quarters}).write(dir.file(name));
        return dir.file(name);
    }

    // Attaches a film to the active act and waits for the attach to finish.
    void attach(const fs::path& film, AppState::FrameRateConfirmation confirm = nullptr)
    {
        bool done = false;
        // The callback also runs when the film does not open or the attach is refused. It marks
        // the end of the attempt, not its success, so callers check the act afterwards.
        app.attachReferenceVideo(film, VideoStorage::linked, std::move(confirm), [&] { done = true; });
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }

    // Needs an open show with an active act, as neither dereference is checked. Tests copy what
    // they want to compare later, since the reference follows the app's own state.
    const ShowAct& activeAct() { return *app.show()->activeAct(); }

    // Members are destroyed in reverse order, so the app goes first, while the interaction object
    // and the folder still exist.
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace

TEST_F(ShowActsAndFilmsTest, AReplacementFilmAsksBeforeTheActTakesItsRate)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    attach(filmFixture(standardFilm({25, 1})));
    ASSERT_EQ(activeAct().frameRate, 25); // a first film on a following act: no question
    EXPECT_EQ(activeAct().matchFilmFrameRate, true);

    std::vector<std::pair<double, AppState::FrameRate>> asked;
    // The second film runs at 24000/1001, about 23.976, which differs from the act's 25, so the
    // callback gets both rates. Answering false keeps 25 and also stops the act from following its
    // film.
    attach(filmFixture(standardFilm({24000, 1001})), [&](double act, AppState::FrameRate film) {
        asked.push_back({act, film});
        return false;
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 25);
    EXPECT_EQ(asked[0].second, AppState::FrameRate::twentyThreeNineEight);
    EXPECT_EQ(activeAct().frameRate, 25);
    EXPECT_EQ(activeAct().matchFilmFrameRate, false);
    // The film's own rate is recorded with the video even though the act did not take it.
    EXPECT_EQ(activeAct().video->sourceFrameRate.value_or(0), 24000.0 / 1001);

    // A rate that is none of the eight never changes the act, and no act that keeps its own rate is asked.
    FilmFixtureSpec odd = standardFilm({48, 1});
    odd.name = "odd-rate";
    // Being called at all is the failure here; the comma expression only supplies the bool that
    // the callback must return.
    attach(filmFixture(odd), [&](double, AppState::FrameRate) { return ADD_FAILURE(), true; });
    EXPECT_EQ(activeAct().frameRate, 25);
    EXPECT_EQ(activeAct().matchFilmFrameRate, false);
    EXPECT_TRUE(app.hasUnsavedChanges());

    // A film that does not open leaves the act's film as it was, with the player's reason shown.
    const ShowVideo before = *activeAct().video;
    // Text under a film's file name makes the open fail, which exercises the failure path after a
    // good film is already attached.
    writeFile(dir.file("broken.mov"), "not a film");
    attach(dir.file("broken.mov"));
    EXPECT_EQ(*activeAct().video, before);
    EXPECT_TRUE(app.showMediaMessage());
}

// A load belongs to the act it was started for. If that act is no longer active when the film is
// ready, the result must not be written into the show, and no message may appear.
TEST_F(ShowActsAndFilmsTest, AFilmLoadForAnActLeftMeanwhileChangesNothing)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    attach(filmFixture(standardFilm({25, 1})));
    const Uuid first = activeAct().id;
    const auto second = app.addAct();
    ASSERT_TRUE(second);
    // With the map cleared, a later entry for the first act proves that a load for it was
    // completed.
    app.actFilmURLs.clear();
    // 99 is a marker that the real film cannot produce: it stays while nothing is written and
    // gives way to the measured length once a load is accepted.
    app.modifyShow([&](std::optional<ShowProject>& show) { show->acts[0].video->duration = 99; });

    ASSERT_TRUE(app.selectAct(first, false)); // starts loading the first act's film
    ASSERT_TRUE(app.selectAct(*second, false)); // and leaves before it is done
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().isLoading(); }));
    // Late callbacks may still be queued after loading ends, so the loop runs on before the test
    // claims that nothing changed.
    velmora::test::runMainLoopTurns(20);
    EXPECT_FALSE(app.actFilmURLs.contains(first));
    EXPECT_EQ(app.show()->acts[0].video->duration, 99);
    EXPECT_FALSE(app.showMediaMessage());

    // Coming back loads it: the measured facts are written into the act.
    ASSERT_TRUE(app.selectAct(first, false));
    ASSERT_TRUE(runMainLoopUntil([&] { return app.actFilmURLs.contains(first); }));
    // 3.84 s is 96 frames at 25 per second.
    EXPECT_NEAR(app.show()->acts[0].video->duration, 3.84, 1e-6);

    // A film that cannot be found says so.
    app.modifyShow([&](std::optional<ShowProject>& show) { show->acts[0].video->sourcePath = dir.file("gone.mov").string(); });
    // The bookmark has to go too, as it could be another way to the original file besides the
    // changed path.
    app.modifyShow([&](std::optional<ShowProject>& show) { show->acts[0].video->bookmark.reset(); });
    app.actFilmURLs.clear();
    app.loadActiveActFilm(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return app.showMediaMessage().has_value(); }));
}

TEST_F(ShowActsAndFilmsTest, AnActFilmLoadOvertakenByAReplacementChangesNothing)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    const fs::path first = filmFixture(standardFilm({25, 1}));
    attach(first);
    const Uuid act = activeAct().id;
    app.actFilmURLs.clear();

    // The first film opens again and its hand-over is held until a replacement has been attached.
    std::function<void()> heldFirst;
    // Keeps the first hand-over and passes later ones straight on, so the replacement can finish
    // while the older load is still waiting. This fixes an order that would otherwise depend on
    // timing.
    app.referenceVideo().holdOpenedFilm = [&](std::function<void()> handOver) {
        if (heldFirst)
            handOver();
        else
            heldFirst = std::move(handOver);
    };
    app.loadActiveActFilm(false);
    // The replacement may start only once the first film has opened and is held; earlier, the two
    // loads would not overlap in the intended order.
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(heldFirst); }));
    const fs::path second = filmFixture(standardFilm({24000, 1001}));
    attach(second, [](double, AppState::FrameRate) { return false; });
    const ShowVideo replaced = *activeAct().video;
    // Delivers the outdated film now. The act, the film map and the player must all still name the
    // replacement afterwards.
    heldFirst();
    velmora::test::runMainLoopTurns(20);

    EXPECT_EQ(*activeAct().video, replaced);
    EXPECT_EQ(activeAct().video->sourcePath, second.string());
    EXPECT_EQ(app.actFilmURLs.at(act), second);
    EXPECT_EQ(app.referenceVideo().url(), second);
    EXPECT_FALSE(app.showMediaMessage()) << *app.showMediaMessage();
}

// Checks the order of the places a film is looked for: the copy in the package if that file
// exists, otherwise the recorded source path.
TEST_F(ShowActsAndFilmsTest, AnEmbeddedFilmWithoutItsPackageCopyIsFoundAtItsSource)
{
    ShowProject show("Show");
    ShowVideo film;
    film.storage = VideoStorage::embedded;
    film.relativePath = "Media/reel.mov";
    film.sourcePath = "/films/reel.mov";
    show.acts[0].video = film;
    app.setShow(show);
    app.showPackageURL = dir.file("Show.velmoraproj");
    // The package folder has not been created yet, so the relative path leads nowhere and the
    // source path is returned.
    EXPECT_EQ(app.resolvedFilmURL(show.acts[0]), fs::path("/films/reel.mov"));
    fs::create_directories(dir.file("Show.velmoraproj/Media"));
    writeFile(dir.file("Show.velmoraproj/Media/reel.mov"), "copy");
    EXPECT_EQ(app.resolvedFilmURL(show.acts[0]), dir.file("Show.velmoraproj/Media/reel.mov"));
    app.actFilmURLs[show.acts[0].id] = "/loaded/reel.mov";
    // Only the local project is changed, which is the one passed in. For a linked film the address
    // already loaded for the act wins over the recorded source path.
    show.acts[0].video->storage = VideoStorage::linked;
    EXPECT_EQ(app.resolvedFilmURL(show.acts[0]), fs::path("/loaded/reel.mov"));
}

TEST_F(ShowActsAndFilmsTest, OpeningAShowPicksItsWorkingCue)
{
    // A stale selection installs the first cue; an act without cues takes the show's appearance.
    ShowProject show("Show");
    ShowPackage::Sources sources;
    for (const char* name : {"1m1", "1m2"}) {
        ShowCue cue;
        cue.id = Uuid::random();
        cue.name = name;
        cue.duration = 8;
        cue.project.cueName = name;
        // The second cue starts 10 s after the first, which lasts 8 s, so the two do not overlap.
        cue.project.smpteTimecode = show.acts[0].cues.empty() ? "01:00:00:00" : "01:00:10:00";
        show.acts[0].cues.push_back(cue);
        sources.midiData[cue.id] = readFile(writeCue(std::string(name) + ".mid"));
    }
    ShowAct empty;
    empty.id = Uuid::random();
    empty.name = "Act 2";
    show.acts.push_back(empty);
    ShowAppearance appearance(VelmoraProject{});
    appearance.counterFontSizePt = 150;
    show.appearance = appearance;
    ShowProject stale = show;
    // The selection must name a real cue at this point so that the package can be written; the
    // stored file is altered afterwards.
    stale.acts[0].selectedCueID = show.acts[0].cues[1].id;
    ShowPackage::write(stale, sources, dir.file("A.velmoraproj"));
    // hasValidStructure refuses a selection naming no cue, so the file is edited afterwards.
    Json json = StoredFormat::parse(readFile(dir.file("A.velmoraproj/show.json")));
    json["acts"][0]["selectedCueID"] = Uuid::random().toString();
    json["acts"][0]["cues"].erase(1);
    writeFile(dir.file("A.velmoraproj/show.json"), StoredFormat::dumpSorted(json, 2));
    ASSERT_FALSE(app.readShow(dir.file("A.velmoraproj"))); // a selection naming no cue is refused
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(app.loadError().value_or("").rfind("The show could not be opened. ", 0), 0u);

    ShowPackage::write(show, sources, dir.file("B.velmoraproj"));
    // This show was built without selecting a cue. Opening it selects the first one and installs
    // it as the working cue, without marking the show as changed.
    ASSERT_TRUE(app.readShow(dir.file("B.velmoraproj")));
    EXPECT_EQ(app.show()->acts[0].selectedCueID, show.acts[0].cues[0].id);
    EXPECT_EQ(app.cueName(), "1m1");
    EXPECT_EQ(app.counterFontSizePt(), 150);
    EXPECT_FALSE(app.hasUnsavedChanges());

    show.selectedActID = empty.id;
    ShowPackage::write(show, sources, dir.file("C.velmoraproj"));
    // Puts a cue and another counter size in place first, so that the next open has something to
    // clear and replace; without that the checks could pass on leftovers.
    ASSERT_TRUE(app.loadMIDI(writeCue("plain.mid"), false));
    app.setCounterFontSizePt(60);
    ASSERT_TRUE(app.readShow(dir.file("C.velmoraproj")));
    // The selected act has no cues, so no MIDI stays loaded, while the counter size comes from the
    // show.
    EXPECT_FALSE(app.midiParser());
    EXPECT_EQ(app.counterFontSizePt(), 150);
}

TEST_F(ShowActsAndFilmsTest, AShowMadeFromTheOpenCueKeepsItsLeadInAndRate)
{
    app.importMIDIFiles({});
    EXPECT_FALSE(app.midiParser());
    app.importMIDIFiles({writeCue("Solo.mid")});
    EXPECT_FALSE(app.show()); // one file with no show open is the single cue
    PunchConfig early;
    early.id = Uuid::random();
    // A punch 2.3 s before the cue's start needs room ahead of it; the act's cue is expected to
    // get a lead-in of 3.
    early.punchTime = -2.3;
    app.setActivePunches({early});
    // With the cue name emptied, the new show has no name to take over and falls back to the
    // untitled one.
    app.setCueName(std::string());
    app.ensureShow();
    ASSERT_TRUE(app.show());
    EXPECT_EQ(app.show()->name, "Untitled Show");
    ASSERT_EQ(activeAct().cues.size(), 1u);
    EXPECT_EQ(activeAct().cues[0].leadIn, 3);
    EXPECT_EQ(activeAct().frameRate, 24);
    EXPECT_EQ(activeAct().selectedCueID, activeAct().cues[0].id);
    // The copy proves that a second call leaves an existing show as it is.
    const ShowProject made = *app.show();
    app.ensureShow();
    EXPECT_EQ(*app.show(), made);
    app.importMIDIFiles({writeCue("Next.mid")}); // with a show open one file is one more cue
    EXPECT_EQ(activeAct().cues.size(), 2u);

    // Film mode and back keeps the film time when it lies inside the cue.
    app.selectShowCue(activeAct().cues[0].id);
    // 1.25 s lies inside the 8 s cue, so it can serve as cue position and film position alike and
    // survive both changes of mode.
    app.setPlayheadPosition(1.25);
    app.setFilmMode(true);
    EXPECT_EQ(app.showPosition, 1.25);
    app.setFilmMode(false);
    EXPECT_EQ(app.playheadPosition(), 1.25);
}

// Exercises act removal through the app, where the project's act list and its live settings have
// to change together.
TEST_F(ShowActsAndFilmsTest, RemovingTheFirstActTakesItsRunItemsAndMovesTheAudio)
{
    ShowProject show("Show");
    ShowAct second;
    second.id = Uuid::random();
    second.name = "Act 2";
    show.acts.push_back(second);
    const Uuid first = show.acts[0].id;
    LiveShowSettings live = LiveShowSettings::fromJSON(LiveShowSettings().toJSON());
    // The film items differ only in naming the first act or no act. Both go with the first act,
    // which leaves the card as the single item.
    LiveRunItem filmOfFirst, filmWithoutAct, card;
    filmOfFirst.actID = first;
    card.kind = LiveItemKind::card;
    live.items = {filmOfFirst, filmWithoutAct, card};
    live.audioActID = first;
    LiveStem stem;
    stem.name = "Click";
    live.stems = {stem};
    show.liveSettings = live;
    app.setShow(show);

    // An identifier that matches no act is refused, and the checks after the next call show that
    // both acts were still there.
    EXPECT_FALSE(app.commitActRemoval(Uuid::random()));
    ASSERT_TRUE(app.commitActRemoval(first));
    ASSERT_EQ(app.show()->acts.size(), 1u);
    const LiveShowSettings& after = *app.show()->liveSettings;
    ASSERT_EQ(after.items.size(), 1u);
    EXPECT_EQ(after.items[0].kind, LiveItemKind::card);
    EXPECT_EQ(after.audioActID, second.id);
    EXPECT_TRUE(after.stems.empty()); // the second act had no audio of its own
    ASSERT_TRUE(after.actAudio);
    EXPECT_FALSE(after.actAudio->find(first)); // the removed act's stored audio goes with it
    EXPECT_FALSE(app.commitActRemoval(second.id)); // never the last act
}

TEST_F(ShowActsAndFilmsTest, OutputWindowsOpenOnceAndNeedSomethingToShow)
{
    // With nothing loaded there is nothing to show, so the call opens no window. The first
    // argument picks the window: false for the conductor, true for the audience.
    app.openDisplay(false, nullptr, false, false);
    EXPECT_FALSE(app.conductorWindow);
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    app.openDisplay(false, nullptr, false, false);
    ASSERT_TRUE(app.conductorWindow);
    const auto opened = app.conductorWindow;
    // A second request must keep the existing window and not build another in its place.
    app.openDisplay(false, nullptr, false, false);
    EXPECT_EQ(app.conductorWindow, opened);
    EXPECT_TRUE(app.referenceVideo().enabledOutputs().contains(ReferenceVideo::Output::conductor));
    app.openDisplay(true, nullptr, false, false);
    ASSERT_TRUE(app.audienceWindow);
    EXPECT_NE(app.audienceWindow, app.conductorWindow);
}

// Identifiers are derived from the facts a screen reports, so the same facts give the same
// identifier each time they are computed.
TEST(LiveDisplayTest, EachScreenGetsAStableIdentifierOrIsLeftOut)
{
    // An identifier is written as stored records write one: upper-case 8-4-4-4-12.
    const auto isIdentifier = [](const std::string& text) {
        // Reading and writing back must reproduce the text exactly, which refuses lower case or
        // another layout that the parser might accept.
        const auto read = Uuid::fromString(text);
        return read && read->toString() == text;
    };
    const std::vector<LiveDisplay::Facts> screens{
        {"DP-1", "Dell", "U2720Q", "ABC123", nullptr},
        {"HDMI-1", "", "", "", nullptr},
        {"", "", "", "", nullptr}, // nothing to tell it by
        {"DP-2", "Dell", "U2720Q", "XYZ789", nullptr},
    };
    const auto displays = LiveDisplay::fromScreens(screens);
    // The third screen reports nothing and is dropped, so the last one moves up to index 2. That
    // is why index 2 is compared below: same maker and model as index 0, but another serial
    // number.
    ASSERT_EQ(displays.size(), 3u);
    for (const LiveDisplay& display : displays)
        EXPECT_TRUE(isIdentifier(display.id)) << display.id;
    EXPECT_EQ(displays[0].name, "DP-1");
    EXPECT_NE(displays[0].id, displays[2].id);
    // Plugged into another connector, the same panel keeps its identifier.
    const auto moved = LiveDisplay::fromScreens({{"HDMI-2", "Dell", "U2720Q", "ABC123", nullptr}});
    EXPECT_EQ(moved[0].id, displays[0].id);

    // Two identical panels without serial numbers, or reporting the same one, are two displays.
    const std::vector<LiveDisplay::Facts> twins{{"DP-3", "Acme", "Panel", "", nullptr},
                                                {"DP-4", "Acme", "Panel", "", nullptr},
                                                {"DP-5", "Acme", "Panel", "0", nullptr},
                                                {"DP-6", "Acme", "Panel", "0", nullptr}};
    // Within each pair only the connector name differs, and a serial number of "0" is no better
    // than none. All four must still be told apart.
    const auto told = LiveDisplay::fromScreens(twins);
    ASSERT_EQ(told.size(), 4u);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < told.size(); ++i) {
        ids.insert(told[i].id);
        EXPECT_EQ(told[i].id, LiveDisplay::fromScreens(twins)[i].id); // the same next launch
    }
    EXPECT_EQ(ids.size(), 4u);

    // Works with whatever screens are attached, even none, since it compares repeated queries with
    // one another and not with fixed values.
    const auto connected = LiveDisplay::connected();
    EXPECT_EQ(connected.size(), LiveDisplay::connected().size());
    for (std::size_t i = 0; i < connected.size(); ++i) {
        EXPECT_TRUE(isIdentifier(connected[i].id)) << connected[i].id;
        EXPECT_EQ(connected[i].id, LiveDisplay::connected()[i].id);
    }
}

TEST(ShowSaveProgressTest, TheSavingPanelReturnsTheSavedShow)
{
    TempDir dir;
    ShowProject show("Show");
    ShowVideo film;
    film.id = Uuid::random();
    film.storage = VideoStorage::embedded;
    film.name = "reel.mov";
    show.acts[0].video = film;
    ShowPackage::Sources sources;
    sources.videoURLs[show.acts[0].id] = filmFixture(standardFilm({25, 1}));
    // The film is to be embedded but has no copy in the package yet, so the save has media to
    // copy.
    EXPECT_TRUE(ShowSaveProgress::requiresMediaCopy(show, dir.file("S.velmoraproj")));
    const ShowProject saved = ShowSaveProgress::write(show, sources, dir.file("S.velmoraproj"));
    // The path of the copy is set on the returned project, so callers have to go on with that one
    // and not with the project they passed in.
    ASSERT_TRUE(saved.acts[0].video->relativePath);
    EXPECT_TRUE(fs::exists(dir.file("S.velmoraproj") / *saved.acts[0].video->relativePath));
    sources.videoURLs.clear();
    // The film now has a new identifier and the sources offer no file for its act, so the write
    // has to throw instead of returning a show that lacks its film.
    show.acts[0].video->id = Uuid::random();
    EXPECT_THROW(ShowSaveProgress::write(show, sources, dir.file("S.velmoraproj")), Error);
}

TEST_F(ShowActsAndFilmsTest, ANewShowStartsInFilmModeAndAnExportAbandonsPendingFilmWork)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    // Set before the new show is made, because the show takes its appearance from the settings in
    // use at that moment.
    app.setCounterFontSizePt(120);
    app.newShow();
    ASSERT_TRUE(app.show());
    EXPECT_EQ(app.show()->name, "Untitled Show");
    EXPECT_EQ(app.show()->acts.size(), 1u);
    EXPECT_TRUE(app.show()->acts[0].cues.empty());
    EXPECT_EQ(app.show()->appearance->counterFontSizePt, 120);
    EXPECT_TRUE(app.isShowPlayback());
    EXPECT_FALSE(app.hasUnsavedChanges()); // nothing in it yet to save
    EXPECT_FALSE(app.midiParser());

    // A film attach under way when an export starts attaches nothing.
    bool done = false;
    app.attachReferenceVideo(filmFixture(standardFilm({25, 1})), VideoStorage::linked, nullptr, [&] { done = true; });
    // Read after the attach has started, so the difference checked below comes from the export and
    // not from the attach.
    const Uuid before = app.importGeneration;
    app.setIsExporting(true);
    EXPECT_NE(app.importGeneration, before);
    // The callback runs for an abandoned attach as well; only the missing video shows that nothing
    // was attached.
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    app.setIsExporting(false);
    EXPECT_FALSE(app.show()->acts[0].video);
}

TEST_F(ShowActsAndFilmsTest, SavingMovesThePlayingFilmOntoItsPackageCopy)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    bool done = false;
    const fs::path source = filmFixture(standardFilm({25, 1}));
    app.attachReferenceVideo(source, VideoStorage::embedded, nullptr, [&] { done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    ASSERT_EQ(app.referenceVideo().url(), source);
    app.setFilmMode(true);
    // A position other than zero reveals whether changing the player to the copied file resets the
    // film.
    app.seekFilm(1.5);

    const fs::path package = dir.file("Show.velmoraproj");
    ASSERT_TRUE(app.writeShow(package, true)) << app.saveError().value_or("");
    const fs::path copy = package / *activeAct().video->relativePath;
    // The map names the copy as soon as the save returns, whereas the player has to reopen the
    // film and gets there later on the main loop.
    EXPECT_EQ(app.actFilmURLs.at(activeAct().id), copy);
    ASSERT_TRUE(runMainLoopUntil([&] { return app.referenceVideo().url() == copy && !app.referenceVideo().isLoading(); }));
    EXPECT_EQ(app.showPosition, 1.5);
    EXPECT_EQ(app.showPackageURL, package);
    EXPECT_FALSE(app.hasUnsavedChanges());

    // Saving again (an autosave) leaves the film that already plays from the package alone.
    app.setHasUnsavedChanges(true);
    // The loop is not run before the checks, so a needless reopening would still show as loading.
    ASSERT_TRUE(app.writeShow(package, false));
    EXPECT_EQ(app.referenceVideo().url(), copy);
    EXPECT_FALSE(app.referenceVideo().isLoading());
    EXPECT_GT(app.referenceVideo().duration(), 0);
}

TEST_F(ShowActsAndFilmsTest, AnActWithCuesOpensAtItsCueStartAndExportsMayReturnToAnAct)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("1m1.mid"), false));
    // 8 beats of 60/120 s each make 4 s, so the act opens with the playhead at -4.
    app.setCountInBeats(8); // 4 s of count-in at 120 bpm
    app.ensureShow();
    const Uuid first = activeAct().id;
    const auto second = app.addAct();
    ASSERT_TRUE(second);
    app.setFilmMode(false);
    EXPECT_FALSE(app.isShowPlayback());
    // The act has cues, so selecting it keeps cue mode; the act without cues further down switches
    // to film mode.
    ASSERT_TRUE(app.selectAct(first, false));
    EXPECT_FALSE(app.isShowPlayback()); // the mode in use is kept
    EXPECT_EQ(app.playheadPosition(), -4);
    EXPECT_EQ(app.countInBeats(), 8);

    // During an export only a switch that returns to an act for the export goes through.
    app.setIsExporting(true);
    // The second argument marks a switch made to return to an act for the export. The same target
    // is refused without it and accepted with it.
    EXPECT_FALSE(app.selectAct(*second, false));
    EXPECT_TRUE(app.selectAct(*second, true));
    EXPECT_EQ(activeAct().id, *second);
    EXPECT_TRUE(app.isShowPlayback()); // an act without cues opens in film mode
    app.setIsExporting(false);
}

// Editors are asked to commit before a command touches the show. One refusal has to stop the
// command, with a single beep.
TEST_F(ShowActsAndFilmsTest, ACommandAnEditorRefusesBeepsOnceAndChangesNothing)
{
    app.setShow(twoActShowProject("Show"));
    const std::vector<ShowAct> before = app.show()->acts;
    const fs::path cue = writeCue("1m1.mid");
    const fs::path film = filmFixture(standardFilm({25, 1}));

    // The handle stays in a named variable for the rest of the test, so the refusing observer is
    // in place for the commands below.
    const Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"move act", [&] { app.moveAct(1); }},
        {"remove act", [&] { app.commitActRemoval(app.show()->acts[0].id); }},
        {"choose film", [&] { app.chooseReferenceVideo(VideoStorage::linked); }},
        {"attach film", [&] { attach(film); }},
        {"add cues", [&] { app.addShowCues({cue}); }},
    };
    for (const auto& [name, run] : commands) {
        // The count runs on from command to command, so the number before each run is subtracted.
        const int beeps = ui->beeps;
        run();
        EXPECT_EQ(ui->beeps - beeps, 1) << name;
    }
    const std::vector<ShowAct>& acts = app.show()->acts;
    ASSERT_EQ(acts.size(), before.size());
    // Identifiers are compared by position, so a moved act shows up here and a removed one in the
    // size check above.
    for (std::size_t i = 0; i < acts.size(); ++i) {
        EXPECT_EQ(acts[i].id, before[i].id);
        EXPECT_EQ(acts[i].video, before[i].video);
        EXPECT_EQ(acts[i].cues, before[i].cues);
    }
    EXPECT_TRUE(ui->openPanels.empty());
}
