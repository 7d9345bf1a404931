// The timeline selection members of the state: mixed selections, timing locks, deletion, and the
// event move snapshot taken from and written back to the state.

#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/ScriptedUserInteraction.h"
#include "Timeline/TimelineEventSnapshot.h"

#include <gtest/gtest.h>

namespace {

using velmora::test::flutterAt;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;

// Drives the selection, timing lock, deletion and undo calls of an AppState directly, with no
// view. The constructor fills the state with two streamers, two punches and a flutter; each test
// then selects or edits them and reads the result back through the index accessors. Those
// accessors reach into the current lists, so an index names a different event once an earlier one
// is deleted.
class TimelineSelectionTest : public ::testing::Test {
protected:
    TimelineSelectionTest()
    {
        state.setActiveStreamers({streamerAt(4, 1), streamerAt(8, 2)});
        state.setActivePunches({punchAt(1), punchAt(3)});
        state.setActiveFlutters({flutterAt(5, 3, 0.25)});
    }
    const StreamerConfig& streamer(int i) const { return state.activeStreamers()[std::size_t(i)]; }
    const PunchConfig& punch(int i) const { return state.activePunches()[std::size_t(i)]; }
    const FlutterConfig& flutter() const { return state.activeFlutters()[0]; }

    // Declared before the state, so it is in place when the state is built and still there when
    // the state is destroyed.
    ScopedUserInteraction interaction;
    AppState state{false};
};

} // namespace

TEST_F(TimelineSelectionTest, DeletingClearsTheDeletedEventsFromTheSelection)
{
    state.selectAllTimelineItems();
    // The id is copied before the delete, because afterwards this streamer sits at index 0 and
    // streamer(1) would read past the end.
    const Uuid kept = streamer(1).id;
    // The ids go in by kind, in the order streamers, punches, flutters. Four of the five selected
    // events are named, so one must stay selected.
    state.deleteTimelineEvents({streamer(0).id}, {punch(0).id, punch(1).id}, {flutter().id});
    EXPECT_EQ(state.selectedStreamerIDs(), AppState::IDSet{kept});
    EXPECT_TRUE(state.selectedPunchIDs().empty());
    EXPECT_TRUE(state.selectedFlutterIDs().empty());
    EXPECT_TRUE(state.hasUnsavedChanges());

    // Delete of the whole selection (Delete, Cut) leaves nothing reading as selected.
    state.deleteSelectedTimelineItems();
    EXPECT_TRUE(state.activeStreamers().empty());
    EXPECT_FALSE(state.hasTimelineSelection());
    // Undo puts the events back but not the selection.
    state.undo();
    // One streamer comes back, not two: the second delete removed just the one left over, and the
    // first delete is a separate step.
    EXPECT_EQ(state.activeStreamers().size(), 1u);
}

TEST_F(TimelineSelectionTest, DeletingAStreamerLeavesItsPunches)
{
    PunchConfig owned = punchAt(8);
    owned.streamerID = streamer(1).id;
    state.modifyActivePunches([&](auto& punches) { punches.push_back(owned); });
    state.deleteTimelineEvents({streamer(1).id}, {}, {});
    // The two punches of the fixture and the owned one are still there: the link through
    // streamerID does not carry a delete over to the punch.
    EXPECT_EQ(state.activePunches().size(), 3u);
}

TEST_F(TimelineSelectionTest, MixedSelectionCountsKinds)
{
    EXPECT_FALSE(state.hasMixedVisualSelection());
    state.selectStreamer(streamer(0).id, Qt::NoModifier, false);
    state.selectStreamer(streamer(1).id, Qt::ControlModifier, false);
    EXPECT_FALSE(state.hasMixedVisualSelection()); // two of one kind
    state.selectFlutter(flutter().id, Qt::ControlModifier, false);
    EXPECT_TRUE(state.hasMixedVisualSelection());
    // A plain selection of an event that is already in a mixed group drops the others, which
    // leaves one kind.
    state.selectFlutter(flutter().id, Qt::NoModifier, false);
    EXPECT_FALSE(state.hasMixedVisualSelection());
}

TEST_F(TimelineSelectionTest, TimingLocksInListOrderAndOneUndoStep)
{
    state.modifyActivePunches([](auto& punches) { punches[1].timingLock = VisualTimingLock::music; });
    state.setSelectedStreamerIDs({streamer(1).id});
    state.setSelectedPunchIDs({punch(0).id, punch(1).id});
    state.setSelectedFlutterIDs({flutter().id});
    // The order is streamers, punches, flutters, whatever the order of selecting. An event without
    // a lock of its own reads as picture, so only the second punch gives music.
    EXPECT_EQ(state.selectedVisualTimingLocks(),
              (std::vector{VisualTimingLock::picture, VisualTimingLock::picture, VisualTimingLock::music,
                           VisualTimingLock::picture}));

    const auto flashRevision = state.flashRevision;
    state.setSelectedVisualTimingLock(VisualTimingLock::music);
    EXPECT_EQ(state.selectedVisualTimingLocks(), std::vector<VisualTimingLock>(4, VisualTimingLock::music));
    EXPECT_FALSE(streamer(0).timingLock.has_value()); // unselected events keep theirs
    EXPECT_GT(state.flashRevision, flashRevision);
    EXPECT_EQ(state.undoTitle(), "Undo Change Event Timing Lock");
    state.undo();
    // Undo gives each event its own earlier value: this punch was on music before the change,
    // while the other goes back to having no lock rather than an explicit picture.
    EXPECT_EQ(punch(1).timingLock, VisualTimingLock::music);
    EXPECT_FALSE(punch(0).timingLock.has_value());
}

TEST_F(TimelineSelectionTest, TimingLockRecordsNothingWhenNothingChangesOrWhileBusy)
{
    // No lock counts as Picture, and an empty selection changes nothing.
    state.setSelectedVisualTimingLock(VisualTimingLock::picture);
    state.setSelectedStreamerIDs({streamer(0).id});
    state.setSelectedVisualTimingLock(VisualTimingLock::picture);
    EXPECT_FALSE(state.canUndo());

    // While playing, the change is dropped without a beep, in contrast to the refused commit
    // further down.
    state.setIsPlaying(true);
    state.setSelectedVisualTimingLock(VisualTimingLock::music);
    state.setIsPlaying(false);
    EXPECT_FALSE(streamer(0).timingLock.has_value());
    EXPECT_EQ(interaction->beeps, 0);

    // An observer that answers false refuses the commit. Streamer 0 is still selected and has no
    // lock, so the change to music would otherwise take effect; it is given up with one beep and
    // no undo step.
    auto field = DocumentEditing::observeCommitRequests([] { return false; });
    state.setSelectedVisualTimingLock(VisualTimingLock::music);
    EXPECT_EQ(interaction->beeps, 1);
    EXPECT_FALSE(state.canUndo());
}

TEST_F(TimelineSelectionTest, SnapshotReadsAndWritesTheState)
{
    const TimelineEventSnapshot before(state);
    EXPECT_EQ(before, TimelineEventSnapshot(state));
    // Gives a new snapshot and leaves the state alone until apply. With an offset of 2, the
    // streamer goes from 4 to 6 and the second punch from 3 to 5.
    const auto moved = before.moved({streamer(0).id}, {punch(1).id}, {}, 2, -10, 60);
    EXPECT_NE(moved, before);
    moved.apply(state);
    EXPECT_EQ(streamer(0).punchTime, 6);
    EXPECT_EQ(punch(1).punchTime, 5);
    EXPECT_EQ(TimelineEventSnapshot(state), moved);
}
