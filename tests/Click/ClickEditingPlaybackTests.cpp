// Click-event edits while the cue plays: what is refused, and edits that reach the running clicks.

#include "Click/ClickKeys.h"
#include "CueModel/CueTimingFixture.h"
#include "Playback/FrameClockRig.h"
#include "State/AppState.h"
#include "Support/ClickEngineRig.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Kind = ClickEvent::Kind;

class ClickEditingWhilePlayingTest : public ::testing::Test {
protected:
    ClickEditingWhilePlayingTest()
    {
        // The app takes over the rig's engine, while the rig's clock and frame driver stand in for
        // the real ones, so the test controls time.
        app.audioEngineStorage = std::move(clicks.engine);
        app.transportHostClock = [this] { return clicks.now; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        app.setMidiParser(plainCue(120, 4, 4, 32));
    }

    // Both rigs are declared before the app and so are destroyed after it; the app's callbacks
    // reach them through `this`.
    ClickEngineRig clicks;
    FrameClockRig frames;
    AppState app{false};
};

TEST_F(ClickEditingWhilePlayingTest, SelectingMovingKeysAndTheDefaultPulseWaitButEditsReachTheRunningClicks)
{
    const auto id = app.addClickEvent(Kind::clickIn, 2.0, std::nullopt);
    ASSERT_TRUE(id);
    app.setIsPlaying(true);
    ASSERT_TRUE(app.isPlaying());
    const auto steps = app.undoStack().size();
    const auto request = app.clickEventEditRequest();

    // Each call down to the default pulse must be refused during playback. The checks after them
    // compare the undo steps, the edit request and the pulse with their values from before.
    EXPECT_FALSE(app.selectClickEvent(*id, Qt::NoModifier, false));
    app.moveSelectedClicks(*id, 6.0);
    EXPECT_FALSE(app.clickListKey({ClickKeyCode::a, Qt::ControlModifier, false}));
    EXPECT_FALSE(app.handleClickAuthoringShortcut({ClickKeyCode::o, Qt::NoModifier, false}));
    app.revealClickSettings();
    app.setDefaultClickPulse(ClickPulse::eighth);
    EXPECT_EQ(app.undoStack().size(), steps);
    EXPECT_EQ(app.clickEventEditRequest(), request);
    EXPECT_EQ(app.clickPulse(), ClickPulse::automatic);

    // An added click-out silences the clicks after it at once.
    const auto scheduled = app.scheduledClickMapKey;
    ASSERT_TRUE(app.addClickEvent(Kind::clickOut, 4.0, std::nullopt));
    EXPECT_EQ(app.resolvedClickEvents().size(), 2u);
    // The scheduled key has to change and match the cached one again: the running clicks were
    // rescheduled from the new map without stopping playback.
    EXPECT_NE(app.scheduledClickMapKey, scheduled);
    EXPECT_EQ(app.scheduledClickMapKey, app.cachedClickMapKey);
    app.setIsPlaying(false);
}

} // namespace
} // namespace velmora::test
