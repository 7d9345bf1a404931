#include "ShowEditor/ShowEditorFixture.h"

#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Workspace/CueBrowserLogic.h"

using namespace velmora::test;

namespace {

class ShowTimingEditTest : public ShowEditorFixture {
protected:
    void setFilm(std::optional<double> measured, std::optional<bool> matchFilm = std::nullopt)
    {
        app.modifyShow([&](std::optional<ShowProject>& show) {
            ShowAct& act = show->acts[show->activeIndex()];
            ShowVideo film;
            film.id = Uuid::random();
            film.name = "reel.mov";
            film.sourceFrameRate = measured;
            act.video = film;
            act.matchFilmFrameRate = matchFilm;
        });
    }
    double startSeconds(const std::string& name)
    {
        return *ShowTimecode::seconds(cue(name).project.smpteTimecode, activeAct().frameRate);
    }
};

// The edited cue's start as each place shows it: its stored text, the cue list row, the inspector,
// and the transport and overlay at the cue's zero. Under one numbering they are one label.
std::vector<std::string> shownStarts(AppState& app)
{
    app.setPlayheadPosition(0);
    const ShowAct& act = *app.show()->activeAct();
    const ShowCue& cue = *app.selectedShowCue();
    return {cue.project.smpteTimecode, CueBrowserLogic::timecode(act, cue, {app.cueName(), app.smpteTimecode}),
            app.smpteTimecode, app.playheadSMPTEFormatted(),
            app.showOverlaySnapshot()->labels(app.filmTime()).at(0).first};
}

// The five SMPTE offset bytes of a 29.97 drop-frame start.
std::vector<std::uint8_t> dropFrameOffset(int hours, int minutes, int seconds, int frames)
{
    return {static_cast<std::uint8_t>(0x40 | hours), static_cast<std::uint8_t>(minutes),
            static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(frames), 0};
}

} // namespace

TEST_F(ShowTimingEditTest, EveryPlaceShowsAStartInTheActsNumberingOnBothSidesOfADroppedMinute)
{
    makeShow({"A"});
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
    struct Case {
        std::string file;
        std::vector<std::uint8_t> offset;
        std::string dropFrame; // the label under drop-frame numbering
        std::string nonDrop;   // the same frame without
        bool placed = true;    // the offset names a frame of the act's
    };
    const std::vector<Case> cases{
        {"before.mid", dropFrameOffset(1, 0, 59, 29), "01:00:59;29", "01:00:56:11"},
        {"after.mid", dropFrameOffset(1, 1, 0, 2), "01:01:00;02", "01:00:56:12"},
        // A 30 fps offset, as a 29.97 non-drop session writes it: 30 and 29.97 number the same frames.
        {"nondrop.mid", {0x61, 1, 0, 0, 0}, "01:01:03;20", "01:01:00:00"},
    };
    for (const Case& c : cases)
        app.addShowCues({writeCue(c.file, 4, c.offset)});
    for (const bool dropFrame : {false, true}) {
        if (dropFrame)
            app.setDropFrame(true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file + (dropFrame ? " drop frame" : " non-drop"));
            app.selectShowCue(cueNamed(c.file.substr(0, c.file.size() - 4)));
            const std::string label = dropFrame ? c.dropFrame : c.nonDrop;
            EXPECT_EQ(shownStarts(app), std::vector<std::string>(5, label));
            EXPECT_EQ(app.selectedShowCue()->needsPlacement.value_or(false), !c.placed);
        }
    }

    // A start typed in the other numbering is the same frame, stored in the act's.
    ASSERT_TRUE(app.setCueStartTimecode("01:00:56:12"));
    EXPECT_EQ(shownStarts(app), std::vector<std::string>(5, "01:01:00;02"));
}

TEST_F(ShowTimingEditTest, AFilmsDropFrameStartRenumbersTheCuesItPlacesBeside)
{
    // A drop-frame cue on a 25 fps act is read at 29.97 and waits on the next 25 fps frame, 02:10:00:02.
    makeShow({"A"});
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(25)));
    app.addShowCues({writeCue("1m1.mid", 16, dropFrameOffset(2, 10, 0, 2))});
    app.selectShowCue(cueNamed("1m1"));
    ASSERT_TRUE(app.selectedShowCue()->needsPlacement.value_or(false));
    ASSERT_EQ(app.selectedShowCue()->project.smpteTimecode, "02:10:00:02");

    // A 29.97 film starting at 00:59:59;28: the act takes its rate and, when asked, its start.
    app.modifyShow([](std::optional<ShowProject>& show) { show->acts[0].matchFilmFrameRate.reset(); });
    app.usesUserEnvironment = true;
    ui->answerAlert("Use 00:59:59;28");
    bool done = false;
    app.attachReferenceVideo(filmFixture(standardFilm({30000, 1001})), VideoStorage::linked, nullptr, [&] { done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    app.usesUserEnvironment = false;
    ASSERT_EQ(activeAct().origin, "00:59:59;28");
    const std::vector<std::string> shown = shownStarts(app);
    EXPECT_EQ(shown, std::vector<std::string>(5, shown.front()));
    // It keeps its place on the film, 4200 s in, rounded down onto the film's frames: the frame the
    // film's own drop-frame timecode names 02:10:00;00.
    EXPECT_EQ(shown.front(), "02:10:00;00");

    // A show made of a drop-frame cue counts in drop frame.
    app.closeProject();
    ASSERT_TRUE(app.loadMIDI(writeCue("2m1.mid", 16, dropFrameOffset(2, 10, 0, 2)), false));
    app.ensureShow();
    EXPECT_EQ(activeAct().origin, "01:00:00;00");
    EXPECT_EQ(shownStarts(app), std::vector<std::string>(5, "02:10:00;02"));
}

TEST_F(ShowTimingEditTest, MatchFilmTakesTheFilmsRateKeepingCuesInPlaceAndUndoRestoresTheAct)
{
    makeShow({"A", "B"});
    app.selectShowCue(cueNamed("A"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:00:06"));
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:10:12"));
    setFilm(25.0);
    EXPECT_EQ(app.showMatchFilmLabel(), "Match Film \u00B7 25 fps");
    EXPECT_EQ(app.showFrameRateSelection(), ShowFrameRateSelection::manual(24)); // the film differs from the act
    EXPECT_EQ(app.showFilmRateIssue(), std::nullopt);

    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::matchFilm()));
    EXPECT_EQ(activeAct().frameRate, 25);
    EXPECT_EQ(activeAct().matchFilmFrameRate, true);
    EXPECT_EQ(app.showFrameRateSelection(), ShowFrameRateSelection::matchFilm());
    EXPECT_EQ(lastUndoName(), "Change Frame Rate");
    // Each cue keeps its moment, rounded down to the 25 fps grid.
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:00:06");
    EXPECT_EQ(cue("B").project.smpteTimecode, "01:00:10:12");
    EXPECT_EQ(app.smpteTimecode, "01:00:10:12"); // the edited cue follows
    EXPECT_NEAR(startSeconds("B") - 3600, 10.48, 1e-9);

    app.undo();
    EXPECT_EQ(activeAct().frameRate, 24);
    EXPECT_EQ(activeAct().matchFilmFrameRate, std::nullopt);
    EXPECT_EQ(cue("B").project.smpteTimecode, "01:00:10:12");
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:00:06");
    app.redo();
    EXPECT_EQ(activeAct().frameRate, 25);

    // Choosing the rate the act already has switches Match Film off, as one more step.
    const std::size_t steps = app.undoStack().size();
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(25)));
    EXPECT_EQ(activeAct().matchFilmFrameRate, false);
    EXPECT_EQ(app.undoStack().size(), steps + 1);
    // Asking again for what is already set records nothing.
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(25)));
    EXPECT_EQ(app.undoStack().size(), steps + 1);
}

TEST_F(ShowTimingEditTest, TheFilmRateTextsSayWhyMatchFilmCannotFollow)
{
    makeShow({"A"});
    EXPECT_EQ(app.showMatchFilmLabel(), "Match Film");
    EXPECT_EQ(app.showFrameRateSelection(), ShowFrameRateSelection::matchFilm()); // no film: follows

    struct Case {
        std::optional<double> measured;
        std::optional<bool> matchFilm;
        std::string label;
        std::optional<std::string> issue;
    };
    const Case cases[] = {
        {12.5, std::nullopt, "Match Film (Unavailable)",
         "The film is 12.5 fps, which is not available for show timing. Choose a frame rate."},
        {48.0, std::nullopt, "Match Film (Unavailable)",
         "The film is 48 fps, which is not available for show timing. Choose a frame rate."},
        {std::nullopt, std::nullopt, "Match Film (Unavailable)",
         "The film\u2019s frame rate could not be read. Choose a frame rate."},
        {25.0, true, "Match Film \u00B7 25 fps", "The film is now 25 fps. Choose Match Film or a manual frame rate."},
        {23.9761, true, "Match Film \u00B7 23.976 fps", "The film is now 23.976 fps. Choose Match Film or a manual frame rate."},
        {24.0, std::nullopt, "Match Film \u00B7 24 fps", std::nullopt},
    };
    for (const Case& c : cases) {
        setFilm(c.measured, c.matchFilm);
        EXPECT_EQ(app.showMatchFilmLabel(), c.label);
        EXPECT_EQ(app.showFilmRateIssue(), c.issue) << c.label;
    }

    setFilm(12.5);
    EXPECT_FALSE(app.selectShowFrameRate(ShowFrameRateSelection::matchFilm()));
    EXPECT_EQ(activeAct().frameRate, 24);
    app.setIsExporting(true);
    EXPECT_FALSE(app.selectShowFrameRate(ShowFrameRateSelection::manual(25)));
    app.setIsExporting(false);
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(ShowTimingEditTest, TheActStartTimecodeMovesCuesAgainstTheFilmAsOneUndoStep)
{
    makeShow({"A", "B"});
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:20:00"));
    app.setUndoStack({});

    EXPECT_TRUE(app.setShowStartTimecode("01:00:00:00 ")); // the current origin: nothing recorded
    EXPECT_TRUE(app.undoStack().empty());
    EXPECT_FALSE(app.setShowStartTimecode("01:00:00:24")); // no such frame at 24 fps
    ASSERT_TRUE(app.setShowStartTimecode("  01:00:10:00\n"));
    EXPECT_EQ(activeAct().origin, "01:00:10:00");
    EXPECT_EQ(lastUndoName(), "Change Start Timecode");
    EXPECT_TRUE(app.hasUnsavedChanges());
    const auto startOf = [&](const std::string& name) {
        for (const ShowCueTiming& timing : app.showTimings())
            if (timing.name == name)
                return timing.start;
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(startOf("B"), 10);
    app.undo();
    EXPECT_EQ(activeAct().origin, "01:00:00:00");
    EXPECT_DOUBLE_EQ(startOf("B"), 20);
    app.redo();
    EXPECT_EQ(activeAct().origin, "01:00:10:00");

    app.setIsPlaying(true);
    ASSERT_TRUE(app.isPlaying());
    EXPECT_FALSE(app.setShowStartTimecode("02:00:00:00"));
    app.setIsPlaying(false);
    app.clearShow();
    EXPECT_FALSE(app.setShowStartTimecode("02:00:00:00"));
}

// An act start typed in the other numbering brings every cue start into it, each on its frame,
// and undo brings them back.
TEST_F(ShowTimingEditTest, AnActStartTypedInTheOtherNumberingRelabelsTheCueStarts)
{
    makeShow({"A", "B"});
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:01:00:00"));

    ASSERT_TRUE(app.setShowStartTimecode("01:00:00;00"));
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:03;18");
    EXPECT_EQ(cue("B").project.smpteTimecode, "01:01:03;20");
    app.undo();
    EXPECT_EQ(activeAct().origin, "01:00:00:00");
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:00:00");
    EXPECT_EQ(cue("B").project.smpteTimecode, "01:01:00:00");
    app.redo();
    // Typing the origin put the film at the act's start; B is chosen again to read its start.
    app.selectShowCue(cueNamed("B"));
    EXPECT_EQ(shownStarts(app), std::vector<std::string>(5, "01:01:03;20"));
}

TEST_F(ShowTimingEditTest, DropFrameNumberingRelabelsEveryTimecodeOnItsFrame)
{
    makeShow({"A", "B"});
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(29.97)));
    app.selectShowCue(cueNamed("A"));
    ASSERT_TRUE(app.setCueStartTimecode("01:00:10:00"));
    app.selectShowCue(cueNamed("B"));
    ASSERT_TRUE(app.setCueStartTimecode("01:10:00:00"));
    const std::size_t steps = app.undoStack().size();

    app.setDropFrame(true);
    EXPECT_EQ(activeAct().origin, "01:00:03;18");
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:13;18");
    EXPECT_EQ(cue("B").project.smpteTimecode, "01:10:04;06");
    EXPECT_EQ(app.smpteTimecode, "01:10:04;06");
    EXPECT_EQ(lastUndoName(), "Change Show Timebase");
    app.setDropFrame(true); // already drop frame
    EXPECT_EQ(app.undoStack().size(), steps + 1);

    app.setDropFrame(false);
    EXPECT_EQ(activeAct().origin, "01:00:00:00");
    EXPECT_EQ(cue("A").project.smpteTimecode, "01:00:10:00");
    app.undo();
    EXPECT_EQ(activeAct().origin, "01:00:03;18");
    EXPECT_EQ(app.smpteTimecode, "01:10:04;06");

    // One start that does not read at the rate refuses the whole renumbering: nothing is relabelled.
    const ShowProject readable = *app.show();
    app.modifyShow([](std::optional<ShowProject>& show) {
        show->acts[show->activeIndex()].cues.back().project.smpteTimecode = "01:10:00:45";
    });
    const ShowProject unreadable = *app.show();
    const std::size_t recorded = app.undoStack().size();
    const int beeps = ui->beeps;
    app.setDropFrame(false);
    EXPECT_EQ(*app.show(), unreadable);
    EXPECT_EQ(app.undoStack().size(), recorded);
    EXPECT_EQ(ui->beeps, beeps + 1);
    EXPECT_EQ(app.showMediaMessage(), "Correct the existing cue timecodes before changing the timecode numbering.");
    app.setShow(readable);

    // No drop-frame numbering at 25: the choice does nothing.
    ASSERT_TRUE(app.selectShowFrameRate(ShowFrameRateSelection::manual(25)));
    const std::string origin = activeAct().origin;
    const std::size_t before = app.undoStack().size();
    app.setDropFrame(true);
    EXPECT_EQ(activeAct().origin, origin);
    EXPECT_EQ(app.undoStack().size(), before);
}

TEST_F(ShowTimingEditTest, TheCueRateWithoutAShowKeepsTheStartMomentAndUndoesToNoChoice)
{
    ASSERT_TRUE(app.loadMIDI(writeCue("solo.mid"), false));
    app.setCueFrameRate(std::optional<double>(25.0));
    app.smpteTimecode = "01:00:00:00";
    app.setUndoStack({});
    app.setCueFrameRate(std::nullopt);
    const AppState::FrameRate initial = app.projectFrameRate();

    app.changeCueFrameRate(26); // not one of the eight
    EXPECT_TRUE(app.undoStack().empty());
    app.changeCueFrameRate(25);
    EXPECT_EQ(app.cueFrameRate(), 25.0);
    app.smpteTimecode = "01:00:00:20"; // 0.8 s
    app.changeCueFrameRate(24);
    EXPECT_EQ(app.smpteTimecode, "01:00:00:19"); // 19.2 frames, rounded down
    EXPECT_EQ(lastUndoName(), "Change Cue Frame Rate");
    app.undo();
    EXPECT_EQ(app.cueFrameRate(), 25.0);
    EXPECT_EQ(app.smpteTimecode, "01:00:00:20");
    app.undo();
    EXPECT_EQ(app.cueFrameRate(), std::nullopt);
    EXPECT_EQ(app.projectFrameRate(), initial);

    // With a show open the act's rate governs; the cue's own rate cannot change.
    app.ensureShow();
    const std::size_t steps = app.undoStack().size();
    app.changeCueFrameRate(30);
    EXPECT_EQ(app.undoStack().size(), steps);
}
