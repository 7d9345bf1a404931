/*
 * Exercises the undo and redo stacks of AppState and the edit gestures that fold many recorded
 * steps into one. Steps come in two kinds: snapshots of the event lists, pushed before the lists
 * are changed, and general steps that carry their own undo and redo actions. A gesture is opened
 * with a cancel callback, lets steps pile up on the stack, and is then ended with false to keep
 * them as one step or with true to roll everything back. Gestures are reached through static calls
 * and not through a state, so the fixture closes one that a test left open.
 */
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Support/ScriptedUserInteraction.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::test::flutterAt;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;

// Names from the oldest step to the newest, since the front of the stack is the oldest. Comparing
// names shows the order and number of steps without comparing their contents.
std::vector<std::string> names(const std::vector<AppState::UndoAction>& stack)
{
    std::vector<std::string> result;
    for (const auto& step : stack)
        result.push_back(step.name());
    return result;
}

// Moves the first streamer by `by` seconds as one recorded edit.
void moveFirstStreamer(AppState& state, double by, const std::string& name = "Move Streamer")
{
    // The push has to come first: it records the lists as they are before the edit, and undo goes
    // back to that.
    state.pushUndo(name);
    state.modifyActiveStreamers([by](auto& streamers) { streamers.front().punchTime += by; });
}

class UndoTest : public ::testing::Test {
protected:
    // Cancels a gesture that a failed assertion left open; otherwise begin() would be refused in
    // the next test. This runs while the state still exists.
    void TearDown() override { EditingGesture::end(true); }

    ScopedUserInteraction interaction;
    // Built with false, so no preferences are loaded or saved behind the test. Declared after the
    // interaction, it is destroyed before it.
    AppState state{false};
};

TEST_F(UndoTest, EmptyStacksChangeNothing)
{
    state.undo();
    state.redo();
    EXPECT_FALSE(state.hasUnsavedChanges());
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.canRedo());
    EXPECT_EQ(state.undoTitle(), "Undo");
    EXPECT_EQ(state.redoTitle(), "Redo");
}

TEST_F(UndoTest, FiftyOneStepsKeepTheNewestFifty)
{
    for (int i = 0; i < 51; ++i)
        state.pushGeneralUndo("Step " + std::to_string(i), [] {}, [] {});
    // Steps 0 to 50 make 51 pushes, so the bound of 50 drops Step 0 and leaves Step 1 at the
    // front.
    ASSERT_EQ(state.undoStack().size(), 50u);
    EXPECT_EQ(state.undoStack().front().name(), "Step 1");
    EXPECT_EQ(state.undoTitle(), "Undo Step 50");
    EXPECT_TRUE(state.hasUnsavedChanges());
}

TEST_F(UndoTest, APushAfterUndoClearsRedo)
{
    state.setActiveStreamers({streamerAt(4, 2)});
    moveFirstStreamer(state, 1);
    state.undo();
    EXPECT_EQ(state.redoTitle(), "Redo Move Streamer");
    // Any push will do to clear redo, even one of another kind than the step that was undone.
    state.pushGeneralUndo("Other", [] {}, [] {});
    EXPECT_FALSE(state.canRedo());
    EXPECT_EQ(state.redoTitle(), "Redo");
    EXPECT_EQ(state.undoTitle(), "Undo Other");
}

TEST_F(UndoTest, SnapshotUndoDropsStreamerPunchesAndClearsEventSelections)
{
    const auto streamer = streamerAt(4, 2);
    const auto free = punchAt(1);
    auto owned = punchAt(4);
    // The id ties this punch to the streamer. The one made above has no such tie and counts as
    // free.
    owned.streamerID = streamer.id;
    const auto flutter = flutterAt(6, 3, 0.25);
    state.setActiveStreamers({streamer});
    state.setActivePunches({free, owned});
    state.setActiveFlutters({flutter});
    state.pushUndo("Delete Cue Events");
    state.setActiveStreamers({});
    // The owned punch stays in the list on purpose, so that the later redo also has one to leave
    // out.
    state.setActivePunches({owned});
    state.setActiveFlutters({});

    const auto clickID = Uuid::random();
    // The click selection is set next to the three event selections to show that undo clears only
    // those three.
    state.setClickSelection({{clickID}, clickID, clickID});
    state.setSelectedStreamerIDs({streamer.id});
    state.setSelectedPunchIDs({free.id});
    state.setSelectedFlutterIDs({flutter.id});
    const auto clickSelection = state.clickSelection();
    // Reset here so that the flag seen after the undo was raised by the undo itself.
    state.setHasUnsavedChanges(false);

    state.undo();
    EXPECT_EQ(state.activeStreamers(), std::vector{streamer});
    EXPECT_EQ(state.activePunches(), std::vector{free}); // the streamer's own punch stays out
    EXPECT_EQ(state.activeFlutters(), std::vector{flutter});
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    EXPECT_TRUE(state.selectedPunchIDs().empty());
    EXPECT_TRUE(state.selectedFlutterIDs().empty());
    EXPECT_EQ(state.clickSelection(), clickSelection);
    EXPECT_TRUE(state.hasUnsavedChanges());

    // Redo brings back the lists from before the undo, again without the streamer's punch.
    state.redo();
    EXPECT_TRUE(state.activeStreamers().empty());
    EXPECT_TRUE(state.activePunches().empty());
    EXPECT_TRUE(state.activeFlutters().empty());
    EXPECT_EQ(state.undoTitle(), "Undo Delete Cue Events");
}

TEST_F(UndoTest, GeneralStepRunsUndoThenRedoOnce)
{
    std::vector<std::string> calls;
    state.pushGeneralUndo("Change Colour", [&] { calls.push_back("undo"); }, [&] { calls.push_back("redo"); });
    EXPECT_TRUE(calls.empty()); // the push runs neither action
    state.undo();
    state.redo();
    // One entry for each action, in this order: neither ran twice, and the push ran none.
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "redo"}));
    EXPECT_EQ(names(state.undoStack()), std::vector<std::string>{"Change Colour"});
    EXPECT_FALSE(state.canRedo());
}

TEST_F(UndoTest, StreamerLabelRecordsOnlyRealChanges)
{
    auto streamer = streamerAt(4, 2);
    state.setActiveStreamers({streamer});

    struct Case {
        const char* what;
        bool playing;
        bool exporting;
        Uuid id;
        // No value means no label at all, which is kept apart from an empty text.
        std::optional<std::string> label;
    };
    // Each case spoils a single condition. The playing and exporting rows use a known id and a new
    // label, so only the flag can be what refuses them.
    const Case refused[] = {
        {"same label", false, false, streamer.id, std::nullopt},
        {"unknown id", false, false, Uuid::random(), "A"},
        {"playing", true, false, streamer.id, "A"},
        {"exporting", false, true, streamer.id, "A"},
    };
    for (const auto& c : refused) {
        state.setIsPlaying(c.playing);
        state.setIsExporting(c.exporting);
        state.setStreamerLabel(c.id, c.label);
        EXPECT_FALSE(state.canUndo()) << c.what;
        // A refused call must leave the streamer alone as well as the stack.
        EXPECT_EQ(state.activeStreamers(), std::vector{streamer}) << c.what;
    }
    state.setIsPlaying(false);
    state.setIsExporting(false);

    // An absent label becoming an empty text is a change.
    state.setStreamerLabel(streamer.id, "");
    EXPECT_EQ(state.undoTitle(), "Undo Rename Streamer");
    EXPECT_EQ(state.activeStreamers().front().label, std::optional<std::string>(""));
    state.undo();
    EXPECT_EQ(state.activeStreamers().front().label, std::nullopt);
}

// ---- Edit gestures ----

TEST_F(UndoTest, GestureFoldsItsStepsIntoOne)
{
    state.setActiveStreamers({streamerAt(4, 2)});
    state.pushGeneralUndo("Earlier", [] {}, [] {});
    const auto before = state.activeStreamers();

    // The callback is what a cancel runs, and it has to end the gesture itself. This test finishes
    // normally, so it is not expected to run.
    ASSERT_TRUE(EditingGesture::begin([] { EditingGesture::end(true); }));
    for (int i = 0; i < 30; ++i)
        moveFirstStreamer(state, 0.1);
    // While the gesture is open its steps stay separate: 1 earlier step and 30 moves make 31.
    EXPECT_EQ(state.undoStack().size(), 31u);
    EditingGesture::end(false);
    const auto after = state.activeStreamers();

    EXPECT_EQ(names(state.undoStack()), (std::vector<std::string>{"Earlier", "Move Streamer"}));
    // A single undo has to take back all thirty moves, yet stop short of the step recorded before
    // the gesture.
    state.undo();
    EXPECT_EQ(state.activeStreamers(), before);
    EXPECT_EQ(state.undoTitle(), "Undo Earlier");
    state.redo();
    EXPECT_EQ(state.activeStreamers(), after);
}

TEST_F(UndoTest, GestureMayPassTheBoundButEndsWithinIt)
{
    for (int i = 0; i < 50; ++i)
        state.pushGeneralUndo("Step", [] {}, [] {});
    state.setActiveStreamers({streamerAt(4, 2)});
    ASSERT_TRUE(EditingGesture::begin([] {}));
    for (int i = 0; i < 3; ++i)
        moveFirstStreamer(state, 1);
    // The bound is not applied during a gesture: 50 steps and 3 moves make 53. Trimming now could
    // drop older steps that a cancel must bring back.
    EXPECT_EQ(state.undoStack().size(), 53u);
    EditingGesture::end(false);
    // Folding turns the 3 moves into 1, which makes 51, and the oldest step then goes to get back
    // to 50.
    EXPECT_EQ(state.undoStack().size(), 50u);
    EXPECT_EQ(state.undoTitle(), "Undo Move Streamer");
}

TEST_F(UndoTest, EscapeRestoresTheStateAndBothStacks)
{
    state.setActiveStreamers({streamerAt(4, 2)});
    moveFirstStreamer(state, 1, "First");
    moveFirstStreamer(state, 1, "Second");
    // Leaves one step on each stack, so the cancel has both to restore.
    state.undo(); // "Second" can be redone
    const auto before = state.activeStreamers();
    const auto undoNames = names(state.undoStack());
    const auto redoNames = names(state.redoStack());

    bool viewRestored = false;
    ASSERT_TRUE(EditingGesture::begin([&] {
        viewRestored = true;
        // Ending with true is what rolls the state back; the flag only proves that Escape came
        // through this callback.
        EditingGesture::end(true);
    }));
    for (int i = 0; i < 3; ++i)
        moveFirstStreamer(state, 0.5);
    EXPECT_FALSE(state.canRedo()); // the first push discarded it

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // During a gesture other keys are consumed too, so that a shortcut cannot change the document
    // halfway through.
    EXPECT_TRUE(EditingGesture::handleKeyDown(other)); // swallowed, nothing cancelled
    EXPECT_TRUE(EditingGesture::active());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(EditingGesture::handleKeyDown(escape));

    EXPECT_TRUE(viewRestored);
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_EQ(state.activeStreamers(), before);
    EXPECT_EQ(names(state.undoStack()), undoNames);
    EXPECT_EQ(names(state.redoStack()), redoNames);
    EXPECT_TRUE(state.hasUnsavedChanges());
    EXPECT_FALSE(EditingGesture::handleKeyDown(escape)); // keys are free again
    // The restored redo step has to work, not merely be listed by name.
    state.redo();
    EXPECT_EQ(state.undoTitle(), "Undo Second");
}

TEST_F(UndoTest, AllGeneralGestureNeverAssignsTheEventLists)
{
    int value = 0;
    state.setActiveStreamers({streamerAt(4, 2)});
    ASSERT_TRUE(EditingGesture::begin([] {}));
    for (int i = 1; i <= 3; ++i) {
        // The old value is captured by copy for each step, so the three undo actions set 2, 1 and
        // 0 when run from the newest back. Ending at 0 proves that order, as ending at 3 does for
        // redo.
        const int old = value;
        value = i;
        state.pushGeneralUndo("Scrub Opacity", [&value, old] { value = old; }, [&value, i] { value = i; });
    }
    EditingGesture::end(false);

    int listWrites = 0;
    // Connected only after the gesture has ended, so the count covers the undo and redo alone. An
    // assignment of an unchanged list may not show here; a list that is changed does.
    QObject::connect(&state, &AppState::activeStreamersChanged, [&] { ++listWrites; });
    QObject::connect(&state, &AppState::activePunchesChanged, [&] { ++listWrites; });
    QObject::connect(&state, &AppState::activeFluttersChanged, [&] { ++listWrites; });
    state.undo();
    EXPECT_EQ(value, 0);
    state.redo();
    EXPECT_EQ(value, 3);
    EXPECT_EQ(listWrites, 0);
    EXPECT_EQ(names(state.undoStack()), std::vector<std::string>{"Scrub Opacity"});
}

TEST_F(UndoTest, GestureWithoutPushesLeavesTheStacks)
{
    state.pushGeneralUndo("Earlier", [] {}, [] {});
    // Moves the step to the redo stack, which a push would clear. A gesture that pushes nothing
    // must not clear it.
    state.undo();
    state.setHasUnsavedChanges(false);
    ASSERT_TRUE(EditingGesture::begin([] {}));
    EditingGesture::end(false);
    EXPECT_EQ(names(state.redoStack()), std::vector<std::string>{"Earlier"});
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.hasUnsavedChanges());
    EditingGesture::end(false); // without a gesture: nothing
    EXPECT_EQ(names(state.redoStack()), std::vector<std::string>{"Earlier"});
}

TEST_F(UndoTest, GesturesNeverNestAndNeedACommit)
{
    ASSERT_TRUE(EditingGesture::begin([] {}));
    EXPECT_FALSE(EditingGesture::begin([] {}));
    EXPECT_EQ(interaction->beeps, 0); // a nested begin is refused silently
    EditingGesture::end(false);

    // An observer that answers false stands for an edit that cannot be committed. The gesture is
    // then refused with a beep, unlike the nested one above.
    auto field = DocumentEditing::observeCommitRequests([] { return false; });
    EXPECT_FALSE(EditingGesture::begin([] {}));
    EXPECT_FALSE(EditingGesture::active());
    EXPECT_EQ(interaction->beeps, 1);
}

TEST_F(UndoTest, GestureSkipsAStateThatWentAway)
{
    auto other = std::make_unique<AppState>(false);
    ASSERT_TRUE(EditingGesture::begin([] {}));
    other->pushGeneralUndo("Gone", [] {}, [] {});
    state.pushGeneralUndo("Kept", [] {}, [] {});
    // The gesture has seen pushes from both states when this one is destroyed. Ending it must pass
    // over the dead state and still fold the steps of the living one.
    other.reset();
    EditingGesture::end(false);
    EXPECT_EQ(names(state.undoStack()), std::vector<std::string>{"Kept"});
}

} // namespace
