// The show as the overlay reads it: whether the working cue's layers apply, and the snapshot.

#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

ShowCue showCue(const char* name, const char* start)
{
    ShowCue cue;
    cue.id = Uuid::random();
    cue.name = name;
    cue.project.smpteTimecode = start;
    cue.project.additionalVideoTime = 2;
    cue.duration = 6;
    return cue;
}

class ShowOverlayStateTest : public ::testing::Test {
protected:
    // A show whose act holds 1M1 at 10 s (the working cue, 8 s of music) and 1M2 at 30 s.
    void openShow()
    {
        ShowProject project("Show");
        ShowAct& act = project.acts.front();
        act.cues = {showCue("1M1", "01:00:10:00"), showCue("1M2", "01:00:30:00")};
        act.selectedCueID = act.cues[0].id;
        project.countdownPrefix.reset();
        app.setShow(project);
        app.smpteTimecode = "01:00:10:00";
        app.setCueName("1M1 live");
    }
    Uuid cueID(std::size_t index) const { return app.show()->acts.front().cues[index].id; }

    AppState app{false};
};

TEST_F(ShowOverlayStateTest, CueLayersApplyOnlyToTheCueBeingShown)
{
    EXPECT_FALSE(app.showCueLayers()); // no cue loaded
    app.setMidiParser(plainCue(120, 4, 4, 16));
    EXPECT_TRUE(app.showCueLayers());
    openShow();
    app.setPlayheadPosition(1);
    EXPECT_TRUE(app.showCueLayers());
    app.setPlayheadPosition(app.totalVideoDuration());
    EXPECT_FALSE(app.showCueLayers());

    app.setIsShowPlayback(true);
    app.showPosition = 12;
    EXPECT_TRUE(app.showCueLayers());
    app.showPosition = 31; // 1M2 is presented
    EXPECT_FALSE(app.showCueLayers());
    app.showPosition = 200; // a gap, but a cue is selected
    EXPECT_FALSE(app.showCueLayers());
}

TEST_F(ShowOverlayStateTest, SnapshotCarriesTheActWithTheWorkingCueLive)
{
    EXPECT_EQ(app.showOverlaySnapshot(), std::nullopt);
    app.setMidiParser(plainCue(120, 4, 4, 16));
    openShow();
    app.modifyShow([](std::optional<ShowProject>& show) {
        show->acts.front().origin = "01:00:00;00";
        show->acts.front().frameRate = 29.97;
        show->nextCuePrefix = "Up next:";
    });
    app.smpteTimecode = "01:00:10;00";
    const auto snapshot = app.showOverlaySnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->dropFrame);
    EXPECT_EQ(snapshot->frameRate, 29.97);
    EXPECT_EQ(snapshot->prefix, "Up next:");
    EXPECT_EQ(snapshot->countdownPrefix, "");
    EXPECT_EQ(snapshot->timecode, app.show()->timecodeStyle);
    ASSERT_EQ(snapshot->cues.size(), 2u);
    EXPECT_EQ(snapshot->cues[0].name, "1M1 live");
    EXPECT_NEAR(snapshot->cues[0].start, 300 * 1001.0 / 30000, 1e-6); // 300 frames at 29.97
    ASSERT_EQ(snapshot->scheduledEntrances.size(), 2u);
    EXPECT_EQ(snapshot->scheduledEntrances[1].cue.id, cueID(1));

    // A renamed working cue renews the cached entrances.
    app.setCueName("1M1 renamed");
    EXPECT_EQ(app.showOverlaySnapshot()->scheduledEntrances[0].cue.name, "1M1 renamed");
}

} // namespace
} // namespace velmora::test
