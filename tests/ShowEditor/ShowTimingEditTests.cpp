#include "ShowEditor/ShowEditorFixture.h"

#include "Show/ShowTimecode.h"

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

} // namespace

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
