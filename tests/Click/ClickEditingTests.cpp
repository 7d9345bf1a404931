// Click-event edits of the state: placing, editing, moving, selecting and the click keys, each
// edit one named undo step that undoes exactly.

#include "Click/ClickKeys.h"
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Support/ScriptedUserInteraction.h"

#include <QKeyEvent>

#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using Kind = ClickEvent::Kind;
using Key = AppState::ClickKeyPress;

// A cue at 120 bpm in 4/4 (beats every 0.5 s, bars every 2 s, 8 bars, 16 s of music).
class ClickEditingTest : public ::testing::Test {
protected:
    ClickEditingTest() { app.setMidiParser(plainCue(120, 4, 4, 32)); }

    std::vector<std::string> undoNames() const { return undoStepNames(app); }

    // Stores events as they are, outside the history, selecting nothing.
    std::vector<ClickEvent> install(std::vector<ClickEvent> events)
    {
        app.setClickEvents(ClickAutomation::normalized(events));
        // Emptying the history means undoNames() afterwards lists just the steps of the edit under
        // test.
        app.setUndoStack({});
        // Returns the list as the app holds it after normalizing, so tests compare against stored
        // events and not their own input.
        return *app.clickEvents();
    }

    void select(std::initializer_list<Uuid> ids, std::optional<Uuid> focus)
    {
        OrderedSelection<Uuid> selection;
        selection.ids = {ids.begin(), ids.end()};
        // Anchor and focus get the same event, as after a plain click; a range extended later
        // starts from there.
        selection.anchor = selection.focus = focus;
        app.setClickSelection(selection);
    }

    // The last step undoes to `before` and redoes to what it stored.
    void expectUndoesExactly(const AppState::ClickEventList& before)
    {
        // Taken before the undo, so the redo is compared with what the edit really stored. The app
        // is left in the redone state, and a test that needs the earlier list must undo once more.
        const auto after = app.clickEvents();
        app.undo();
        EXPECT_EQ(app.clickEvents(), before);
        app.redo();
        EXPECT_EQ(app.clickEvents(), after);
    }

    // Declared before the app so that it is in place for the app's whole life; tests read its beep
    // count to see refusals.
    ScopedUserInteraction interaction;
    AppState app{false};
};

// Bar and beat both count from 1: in the fixture's cue {1, 1} is 0 s and {2, 2} is 2.5 s.
struct Slot {
    std::int64_t bar;
    std::int64_t beat;
};

ClickEvent at(Slot slot, Kind kind, std::optional<ClickPulse> pulse = std::nullopt)
{
    // The tests depend on each new event having an id of its own, since they find events by id
    // after an edit.
    return ClickEvent(slot.bar, slot.beat, kind, pulse);
}

TEST_F(ClickEditingTest, LegacyClickOutResolvesAtItsDisplayedBarAndComesBackOnUndo)
{
    struct Case {
        int startingBar;
        std::int64_t internalBar;
    };
    // The click-out bar is set as displayed, while events count from the first bar: 17 - 1 + 1 =
    // 17, and with a starting bar of -1, 17 + 1 + 1 = 19.
    for (const Case c : {Case{1, 17}, Case{-1, 19}}) {
        AppState state(false);
        state.setStartingBar(c.startingBar);
        state.setClickOutEnabled(true);
        state.setClickOutBar(17);
        state.setClickOutBeat(3);
        // No list has been stored yet, so the one event is made from the click-out settings and
        // carries the fixed legacy id.
        const auto resolved = state.resolvedClickEvents();
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved[0].id, ClickAutomation::legacyID);
        EXPECT_EQ(resolved[0].kind, Kind::clickOut);
        EXPECT_EQ(resolved[0].bar, c.internalBar);
        EXPECT_EQ(resolved[0].beat, 3);

        state.removeClickEvents({ClickAutomation::legacyID});
        // An absent list and an empty one differ: absent falls back to the click-out settings,
        // empty means there are no events. Deleting the legacy event therefore has to store an
        // empty list.
        ASSERT_TRUE(state.clickEvents().has_value());
        EXPECT_TRUE(state.clickEvents()->empty());
        EXPECT_TRUE(state.resolvedClickEvents().empty()); // the legacy setting is no longer read
        EXPECT_EQ(state.undoStack().back().name(), "Delete Click Events");
        state.undo();
        // Undo must bring back the absence itself; an empty list here would keep the legacy
        // click-out hidden.
        EXPECT_FALSE(state.clickEvents().has_value());
        EXPECT_EQ(state.resolvedClickEvents(), resolved);
    }
}

TEST_F(ClickEditingTest, ResolvedEventsFollowEveryStoreAndTheStartingBar)
{
    app.setClickOutEnabled(true);
    app.setClickOutBar(5);
    EXPECT_EQ(app.resolvedClickEvents().at(0).bar, 5);
    app.setStartingBar(3);
    // The displayed bar is still 5, but the count now starts at 3, so the event sits in bar 5 - 3
    // + 1 = 3.
    EXPECT_EQ(app.resolvedClickEvents().at(0).bar, 3);
    app.setClickEvents(std::vector<ClickEvent>{});
    // The click-out setting is still on; the stored empty list takes precedence over it.
    EXPECT_TRUE(app.resolvedClickEvents().empty());
}

TEST_F(ClickEditingTest, AddingPlacesAnEventOnTheNearestBeatOrTurnsTheOccupantOfItsSlot)
{
    // Built once and shared by the cases, so its id can be compared with the id each add returns.
    const ClickEvent clickIn = at({2, 1}, Kind::clickIn);
    struct Case {
        const char* what;
        std::vector<ClickEvent> existing;
        Kind kind;
        double time;
        std::optional<ClickPulse> pulse;
        std::string step;
        std::size_t count;
        Slot slot;
        // Whether the add reuses the id of the event already in the slot, turning it into the new
        // kind, or creates a new event.
        bool takesOccupantID;
    };
    // Times snap to the nearest beat: 2.2 is 0.2 from 2.0 and 0.3 from 2.5, so it becomes bar 2
    // beat 1, while 2.3 goes to 2.5, bar 2 beat 2. Click-in and click-out compete for one slot on
    // a beat; a pulse change has its own, so it can share the beat with either.
    const std::vector<Case> cases{
        {"on a beat", {}, Kind::clickIn, 2.0, std::nullopt, "Add Click In", 1, {2, 1}, false},
        {"snapped back", {}, Kind::clickOut, 2.2, std::nullopt, "Add Click Out", 1, {2, 1}, false},
        {"snapped on", {}, Kind::clickOut, 2.3, std::nullopt, "Add Click Out", 1, {2, 2}, false},
        {"before the music", {}, Kind::clickIn, -5, std::nullopt, "Add Click In", 1, {1, 1}, false},
        {"gate on a gate", {clickIn}, Kind::clickOut, 2.0, std::nullopt, "Change Click Events", 1, {2, 1}, true},
        {"pulse beside a gate", {clickIn}, Kind::pulse, 2.0, ClickPulse::eighth, "Add Pulse Change", 2, {2, 1}, false},
        {"gate elsewhere", {clickIn}, Kind::clickOut, 6.0, std::nullopt, "Add Click Out", 2, {4, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = install(c.existing);
        const Uuid request = app.clickEventEditRequest();
        const auto id = app.addClickEvent(c.kind, c.time, c.pulse);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(undoNames(), std::vector<std::string>{c.step});
        const auto events = app.resolvedClickEvents();
        EXPECT_EQ(events.size(), c.count);
        // Looked up by id, because a new event may stand anywhere in the resolved list.
        const auto added = std::find_if(events.begin(), events.end(), [&](const ClickEvent& e) { return e.id == *id; });
        ASSERT_NE(added, events.end());
        EXPECT_EQ(added->kind, c.kind);
        EXPECT_EQ(added->bar, c.slot.bar);
        EXPECT_EQ(added->beat, c.slot.beat);
        // Gates carry no pulse, so a value is expected for the pulse kind alone.
        EXPECT_EQ(added->pulse, c.kind == Kind::pulse ? c.pulse : std::nullopt);
        EXPECT_EQ(*id == clickIn.id, c.takesOccupantID);
        EXPECT_EQ(app.selectedClickEventID(), id);
        // A new request value is what asks for the event's editor; its content does not matter,
        // just that it differs.
        EXPECT_NE(app.clickEventEditRequest(), request);
        expectUndoesExactly(before);
    }
}

TEST_F(ClickEditingTest, AddingAPulseChangeWithoutAPulseClicksTheAutomaticPulse)
{
    const auto id = app.addClickEvent(Kind::pulse, 0, std::nullopt);
    ASSERT_TRUE(id);
    EXPECT_EQ(app.resolvedClickEvents().at(0).pulse, ClickPulse::automatic);
    // A click-in asked for with a pulse carries none.
    app.addClickEvent(Kind::clickIn, 1.0, ClickPulse::half);
    // The click-in at 1.0 s comes after the pulse change at 0 s, hence index 1.
    EXPECT_EQ(app.resolvedClickEvents().at(1).pulse, std::nullopt);
}

TEST_F(ClickEditingTest, AddingIsRefusedWithoutMusicWhileExportingOrForANonFiniteTime)
{
    app.setIsExporting(true);
    EXPECT_FALSE(app.addClickEvent(Kind::clickIn, 1, std::nullopt));
    // Export is switched off again so that each refusal below has a single cause.
    app.setIsExporting(false);
    EXPECT_FALSE(app.addClickEvent(Kind::clickIn, std::nan(""), std::nullopt));
    EXPECT_FALSE(app.addClickEvent(Kind::clickIn, INFINITY, std::nullopt));
    app.setMidiParser(nullptr);
    EXPECT_FALSE(app.addClickEvent(Kind::clickIn, 1, std::nullopt));
    // A refused add must not even store an empty list, since that would stop the legacy click-out
    // from being read.
    EXPECT_FALSE(app.clickEvents().has_value());
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(ClickEditingTest, EveryStoredEditAdvancesTheClickRevision)
{
    const auto start = app.clickRevision;
    app.addClickEvent(Kind::clickIn, 1, std::nullopt);
    EXPECT_GT(app.clickRevision, start);
    const auto added = app.clickRevision;
    app.undo();
    // Undo counts as a further change: the revision rises past `added` and does not fall back to
    // `start`, so a number once seen does not stand for a different list later.
    EXPECT_GT(app.clickRevision, added);
    const auto undone = app.clickRevision;
    app.setDefaultClickPulse(ClickPulse::eighth);
    // The default pulse is not part of the event list, yet it also has to advance the revision.
    EXPECT_GT(app.clickRevision, undone);
}

TEST_F(ClickEditingTest, ReplacingWithAnEqualListRecordsNothingAndExportingChangesNothing)
{
    const auto events = install({at({1, 1}, Kind::clickIn), at({3, 1}, Kind::clickOut)});
    // The comparison is by content, so handing back the same events leaves no empty undo step
    // behind.
    app.replaceClickEvents(events, std::nullopt);
    EXPECT_TRUE(app.undoStack().empty());
    app.setIsExporting(true);
    app.replaceClickEvents({}, std::nullopt);
    app.removeClickEvents({events[0].id});
    // Both edits above would have changed the list; while exporting, replacing and removing are
    // refused alike.
    EXPECT_EQ(app.clickEvents(), events);
    EXPECT_TRUE(app.undoStack().empty());
}

TEST_F(ClickEditingTest, EditsThatChangeNothingLeaveANeverStoredListAbsentAndRecordNothing)
{
    struct Case {
        const char* what;
        bool legacyClickOut;
        std::function<void(AppState&)> edit;
    };
    const std::vector<Case> cases{
        {"Delete with nothing selected", false,
         [](AppState& state) { state.clickListKey({ClickKeyCode::backspace, Qt::NoModifier, false}); }},
        {"kind of an empty selection", true, [](AppState& state) { state.setSelectedClickKind(Kind::clickIn); }},
        {"pulse of an empty selection", true, [](AppState& state) { state.setSelectedClickPulse(ClickPulse::half); }},
        {"the legacy click-out placed again", true,
         [](AppState& state) { state.addClickEvent(Kind::clickOut, 2.0, std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state(false);
        state.setMidiParser(plainCue(120, 4, 4, 32));
        state.setClickOutEnabled(c.legacyClickOut);
        // In the last case the add at 2.0 s lands on bar 2 beat 1, where the legacy click-out
        // already stands with the same kind, so there is nothing to change.
        state.setClickOutBar(2);
        c.edit(state);
        // Storing even an equal list would turn the legacy setting into stored events, a change
        // the user did not make and could not undo.
        EXPECT_FALSE(state.clickEvents().has_value());
        EXPECT_TRUE(state.undoStack().empty());
    }
}

TEST_F(ClickEditingTest, EditingKeepsTheEventsIdentityAndASlotClashDropsTheEditedEvent)
{
    const auto before = install({at({1, 1}, Kind::clickIn), at({3, 1}, Kind::clickOut)});
    auto edited = before[0];
    edited.beat = 3;
    app.editClickEvent(edited);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Click Events"});
    // The comparison covers the whole event with its id, so the edit altered the existing event
    // and did not replace it.
    EXPECT_EQ(app.resolvedClickEvents().at(0), edited);
    EXPECT_EQ(app.selectedClickEventID(), edited.id);
    expectUndoesExactly(before);

    // expectUndoesExactly ended with a redo, so this undo is needed to return to the two original
    // events.
    app.undo();
    // Bar 3 beat 1 belongs to the click-out. The occupant wins and the edited event disappears,
    // which is why the step is named as a deletion.
    edited.bar = 3;
    edited.beat = 1;
    app.editClickEvent(edited);
    EXPECT_EQ(app.undoStack().back().name(), "Delete Click Events");
    EXPECT_EQ(app.resolvedClickEvents(), std::vector<ClickEvent>{before[1]});

    const auto steps = app.undoStack().size();
    app.editClickEvent(ClickEvent(2, 1, Kind::clickIn)); // an id the cue does not have
    EXPECT_EQ(app.undoStack().size(), steps);
}

TEST_F(ClickEditingTest, DefaultPulseIsOneStepAndRefusedWhileExporting)
{
    app.setDefaultClickPulse(ClickPulse::automatic); // unchanged
    EXPECT_TRUE(app.undoStack().empty());
    app.setIsExporting(true);
    app.setDefaultClickPulse(ClickPulse::eighth);
    EXPECT_EQ(app.clickPulse(), ClickPulse::automatic);
    app.setIsExporting(false);
    app.setDefaultClickPulse(ClickPulse::eighth);
    // One name in all: neither the unchanged value nor the refused call before it left a step.
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Default Pulse"});
    app.undo();
    EXPECT_EQ(app.clickPulse(), ClickPulse::automatic);
    app.redo();
    EXPECT_EQ(app.clickPulse(), ClickPulse::eighth);
}

TEST_F(ClickEditingTest, KindAndPulseChangesTouchOnlyTheirSelectedEventsAndKeepTheSelection)
{
    const auto before = install({at({1, 1}, Kind::clickOut), at({1, 1}, Kind::pulse, ClickPulse::quarter),
                                 at({2, 1}, Kind::clickOut), at({3, 1}, Kind::pulse, ClickPulse::half)});
    select({before[0].id, before[1].id}, before[1].id);
    const auto selection = app.clickSelection();

    // The selection holds a gate and a pulse change. Turning a gate into a pulse change is not
    // offered, so this call must do nothing.
    app.setSelectedClickKind(Kind::pulse);
    EXPECT_TRUE(app.undoStack().empty());
    app.setSelectedClickKind(Kind::clickIn);
    auto events = app.resolvedClickEvents();
    EXPECT_EQ(events[0].kind, Kind::clickIn);
    // Also selected, but a pulse change has no gate kind to switch, so it stays as it was.
    EXPECT_EQ(events[1], before[1]);
    EXPECT_EQ(events[2], before[2]);
    EXPECT_EQ(app.clickSelection(), selection);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Click Events"});
    expectUndoesExactly(before);

    // Selected afresh, so the pulse part starts from a known selection whatever the undo and redo
    // above left.
    select({before[0].id, before[1].id}, before[1].id);
    app.setSelectedClickPulse(ClickPulse::eighth);
    events = app.resolvedClickEvents();
    EXPECT_EQ(events[1].pulse, ClickPulse::eighth);
    EXPECT_EQ(events[3].pulse, ClickPulse::half);
    // The redo left the earlier kind change in place, and the pulse edit must not touch it
    // although this event is selected too.
    EXPECT_EQ(events[0].kind, Kind::clickIn);
    EXPECT_EQ(app.clickSelection(), selection);
    EXPECT_EQ(app.undoStack().back().name(), "Change Click Events");
}

TEST_F(ClickEditingTest, MovesShiftTheSelectionByWholeBeatsOrDoNothing)
{
    // Beat times: bar b, beat k is at (b - 1) * 2 + (k - 1) * 0.5 s.
    struct Case {
        const char* what;
        double to;                  // where the anchor (the first event) is dragged
        std::vector<Slot> expected; // the two selected events afterwards; empty: nothing moved
    };
    // The anchor starts at 1.5 s and its partner two beats later, a gap each move keeps. Dragging
    // to 4.5 shifts both by six beats, which puts the partner on bar 3 beat 4, already taken, so
    // neither moves. Dragging to 100 is limited by the partner: it stops at bar 9 beat 1 and the
    // anchor at bar 8 beat 3.
    const std::vector<Case> cases{
        {"one beat on, across the bar line", 2.0, {{2, 1}, {2, 3}}},
        {"nearest beat of a time between", 2.6, {{2, 2}, {2, 4}}},
        {"first onto the grid's start", 0.0, {{1, 1}, {1, 3}}},
        {"past the grid's start is clamped", -3.0, {{1, 1}, {1, 3}}},
        {"onto the unselected event's slot", 4.5, {}},
        {"to where it is", 1.6, {}},
        {"past the end is clamped", 100, {{8, 3}, {9, 1}}}, // the last beat is the music's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = install({at({1, 4}, Kind::clickIn), at({2, 2}, Kind::clickOut), at({3, 4}, Kind::clickOut)});
        select({before[0].id, before[1].id}, before[0].id);
        const auto selection = app.clickSelection();
        app.moveSelectedClicks(before[0].id, c.to);
        const auto events = app.resolvedClickEvents();
        if (c.expected.empty()) {
            EXPECT_TRUE(app.undoStack().empty());
            // The whole list is compared, so a move that shifted one event and then gave up would
            // show here.
            EXPECT_EQ(app.clickEvents(), before);
            continue;
        }
        EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Click Events"});
        for (std::size_t i = 0; i < 2; ++i) {
            // Found by id and not by index: a move past the unselected event changes the order of
            // the list.
            const auto moved = std::find_if(events.begin(), events.end(),
                                            [&](const ClickEvent& e) { return e.id == before[i].id; });
            ASSERT_NE(moved, events.end());
            EXPECT_EQ(moved->bar, c.expected[i].bar);
            EXPECT_EQ(moved->beat, c.expected[i].beat);
        }
        EXPECT_EQ(app.clickSelection(), selection);
        expectUndoesExactly(before);
    }
}

TEST_F(ClickEditingTest, ADragOfManyMovesIsOneStepAndACancelledDragPutsTheEventsBack)
{
    const auto before = install({at({1, 1}, Kind::clickIn), at({3, 1}, Kind::clickOut)});
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "finished");
        app.setUndoStack({});
        select({before[0].id}, before[0].id);
        // The callback is what an interruption would run; here the loop ends the gesture itself,
        // once finished and once cancelled.
        ASSERT_TRUE(EditingGesture::begin([] { EditingGesture::end(true); }));
        // Each move snaps by itself, passing beats 2, 3 and 4 of bar 1; the last, 2.4, is nearest
        // to 2.5 s, bar 2 beat 2. Four stored changes have to fold into one step.
        for (const double to : {0.5, 1.0, 1.6, 2.4})
            app.moveSelectedClicks(before[0].id, to);
        EditingGesture::end(cancelled);
        if (cancelled) {
            EXPECT_EQ(app.clickEvents(), before);
            EXPECT_TRUE(app.undoStack().empty());
            continue;
        }
        EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Click Events"});
        EXPECT_EQ(app.resolvedClickEvents().at(0).bar, 2);
        EXPECT_EQ(app.resolvedClickEvents().at(0).beat, 2);
        expectUndoesExactly(before);
        // Takes back the redone move, so the cancelled pass starts from the same list as this one.
        app.undo();
    }
}

TEST_F(ClickEditingTest, MovesAreRefusedForAnUnselectedAnchorWhileBusyOrWhenSelectedEventsWouldMerge)
{
    const auto before = install({at({1, 1}, Kind::clickIn), at({2, 1}, Kind::clickOut)});
    select({before[0].id}, before[0].id);
    app.moveSelectedClicks(before[1].id, 6.0); // the anchor is not selected
    app.moveSelectedClicks(before[0].id, std::nan(""));
    app.setIsExporting(true);
    app.moveSelectedClicks(before[0].id, 6.0);
    app.setIsExporting(false);
    // One check covers the three refused moves, as nothing cleared the history between them.
    EXPECT_TRUE(app.undoStack().empty());

    // Two click-outs past the music's end both sit on its last beat: moving them would merge them.
    const auto late = install({at({9, 2}, Kind::clickOut), at({9, 4}, Kind::clickOut)});
    select({late[0].id, late[1].id}, late[0].id);
    app.moveSelectedClicks(late[0].id, 0.0);
    EXPECT_TRUE(app.undoStack().empty());
    // The refusal is total: neither event keeps a partial move.
    EXPECT_EQ(app.clickEvents(), late);
}

TEST_F(ClickEditingTest, SelectingFollowsShiftAndCtrlAndKeepsAGroupForDragging)
{
    const auto events = install({at({1, 1}, Kind::clickIn), at({2, 1}, Kind::clickOut), at({3, 1}, Kind::clickIn)});
    // Gives another kind of object a selection first, to show that selecting a click event clears
    // it.
    app.setSelectedStreamerIDs({Uuid::random()});
    const Uuid request = app.clickEventEditRequest();
    ASSERT_TRUE(app.selectClickEvent(events[0].id, Qt::NoModifier, false));
    EXPECT_TRUE(app.selectedStreamerIDs().empty());
    EXPECT_NE(app.clickEventEditRequest(), request);
    // Shift takes the range from the anchor, the first event, to the third, so the middle one is
    // included.
    ASSERT_TRUE(app.selectClickEvent(events[2].id, Qt::ShiftModifier, false));
    EXPECT_EQ(app.clickSelection().ids.size(), 3u);
    // A plain click on a member about to be dragged keeps the group.
    ASSERT_TRUE(app.selectClickEvent(events[1].id, Qt::NoModifier, true));
    EXPECT_EQ(app.clickSelection().ids.size(), 3u);
    // Ctrl toggles even when a drag may follow: the member leaves the group and the outer two
    // remain.
    ASSERT_TRUE(app.selectClickEvent(events[1].id, Qt::ControlModifier, true));
    EXPECT_EQ(app.clickSelection().ids, (std::unordered_set<Uuid>{events[0].id, events[2].id}));
    // The same plain click without a drag to follow reduces the group to the clicked event.
    ASSERT_TRUE(app.selectClickEvent(events[1].id, Qt::NoModifier, false));
    EXPECT_EQ(app.clickSelection().ids, std::unordered_set<Uuid>{events[1].id});

    app.setIsExporting(true);
    EXPECT_FALSE(app.selectClickEvent(events[0].id, Qt::NoModifier, false));
    app.setIsExporting(false);
    {
        // Stands for an editor that will not commit. It is held in `field`, so the refusal ends
        // with this block.
        auto field = DocumentEditing::observeCommitRequests([] { return false; });
        EXPECT_FALSE(app.selectClickEvent(events[0].id, Qt::NoModifier, false));
    }
    // A single beep: the refused commit is heard, the refusal during export is silent.
    EXPECT_EQ(interaction->beeps, 1);
    EXPECT_EQ(app.clickSelection().ids, std::unordered_set<Uuid>{events[1].id});
}

TEST_F(ClickEditingTest, AuthoringKeysPlaceEventsAtThePlayhead)
{
    struct Case {
        const char* what;
        Key key;
        // Consumed does not mean placed: a repeat is swallowed with no event added, so holding the
        // key down does not go on placing events.
        bool consumed;
        std::optional<Kind> kind;
        std::optional<ClickPulse> pulse;
    };
    const std::vector<Case> cases{
        {"I", {ClickKeyCode::i, Qt::NoModifier, false}, true, Kind::clickIn, std::nullopt},
        {"O", {ClickKeyCode::o, Qt::NoModifier, false}, true, Kind::clickOut, std::nullopt},
        {"6", {22, Qt::NoModifier, false}, true, Kind::pulse, ClickPulse::quarter},
        {"Shift-keypad 6", {88, Qt::ShiftModifier, false}, true, Kind::pulse, ClickPulse::dottedQuarter},
        {"a repeat", {ClickKeyCode::i, Qt::NoModifier, true}, true, std::nullopt, std::nullopt},
        {"Shift-I", {ClickKeyCode::i, Qt::ShiftModifier, false}, false, std::nullopt, std::nullopt},
        {"Ctrl-I", {ClickKeyCode::i, Qt::ControlModifier, false}, false, std::nullopt, std::nullopt},
        {"Shift-0", {29, Qt::ShiftModifier, false}, false, std::nullopt, std::nullopt},
        {"A", {ClickKeyCode::a, Qt::NoModifier, false}, false, std::nullopt, std::nullopt},
    };
    // 4.1 s snaps to the beat at 4.0 s, which is bar 3 beat 1, the slot expected for each placing
    // key.
    app.setPlayheadPosition(4.1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Storing an empty list before each key keeps the events of one case out of the next.
        install({});
        EXPECT_EQ(app.handleClickAuthoringShortcut(c.key), c.consumed);
        const auto events = app.resolvedClickEvents();
        ASSERT_EQ(events.size(), c.kind ? 1u : 0u);
        if (!c.kind)
            continue;
        EXPECT_EQ(events[0].kind, *c.kind);
        EXPECT_EQ(events[0].pulse, c.pulse);
        EXPECT_EQ(events[0].bar, 3);
        EXPECT_EQ(events[0].beat, 1);
    }
}

TEST_F(ClickEditingTest, AuthoringKeysNeedMusicAndAnAcceptedCommit)
{
    {
        auto field = DocumentEditing::observeCommitRequests([] { return false; });
        // The key still counts as consumed when the commit is refused, so it is not passed on to
        // mean something else; the beep and the absent list show that nothing was placed.
        EXPECT_TRUE(app.handleClickAuthoringShortcut({ClickKeyCode::i, Qt::NoModifier, false}));
    }
    EXPECT_EQ(interaction->beeps, 1);
    EXPECT_FALSE(app.clickEvents().has_value());
    app.setMidiParser(nullptr);
    EXPECT_FALSE(app.handleClickAuthoringShortcut({ClickKeyCode::i, Qt::NoModifier, false}));
    EXPECT_FALSE(app.clickListKey({ClickKeyCode::i, Qt::NoModifier, false}));
}

TEST_F(ClickEditingTest, ListKeysSelectDeleteUndoAndMove)
{
    const auto events = install({at({1, 1}, Kind::clickIn), at({2, 1}, Kind::clickOut), at({3, 1}, Kind::clickIn)});
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::a, Qt::ControlModifier, false}));
    EXPECT_EQ(app.clickSelection().ids.size(), 3u);
    // Anchor and focus both go to the first event, not to the ends of the range.
    EXPECT_EQ(app.clickSelection().anchor, events[0].id);
    EXPECT_EQ(app.clickSelection().focus, events[0].id);
    EXPECT_FALSE(app.clickListKey({ClickKeyCode::a, Qt::NoModifier, false}));

    EXPECT_TRUE(app.clickListKey({ClickKeyCode::escape, Qt::NoModifier, false}));
    EXPECT_EQ(app.clickSelection(), OrderedSelection<Uuid>{});

    // With nothing selected, Down starts at the first event.
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::down, Qt::NoModifier, false}));
    EXPECT_EQ(app.selectedClickEventID(), events[0].id);
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::down, Qt::ShiftModifier, false}));
    EXPECT_EQ(app.clickSelection().ids.size(), 2u);
    // Without Shift, Up moves the focus from the second event to the first and drops the extended
    // range.
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::up, Qt::NoModifier, false}));
    EXPECT_EQ(app.clickSelection().ids, std::unordered_set<Uuid>{events[0].id});

    // Right moves the selected event one beat, Shift-Right four; Left back.
    const auto first = [&] {
        for (const auto& event : app.resolvedClickEvents())
            if (event.id == events[0].id)
                return Slot{event.bar, event.beat};
        // A slot no event can have, so a lost event fails the checks that follow.
        return Slot{0, 0};
    };
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::right, Qt::NoModifier, false}));
    EXPECT_EQ(first().beat, 2);
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::right, Qt::ShiftModifier, false}));
    // Four beats from bar 1 beat 2 is bar 2 beat 2. The move jumps over the click-out on bar 2
    // beat 1, since the landing slot alone has to be free.
    EXPECT_EQ(first().bar, 2);
    EXPECT_EQ(first().beat, 2);
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::left, Qt::NoModifier, false}));
    EXPECT_EQ(first().beat, 2); // onto the click-out's slot: refused
    // Two steps for three keys: each Right made its own and the refused Left none.
    EXPECT_EQ(app.undoStack().size(), 2u);

    EXPECT_TRUE(app.clickListKey({ClickKeyCode::z, Qt::ControlModifier, false}));
    EXPECT_EQ(app.undoStack().size(), 1u);
    // Redo through the same key handler: Shift turns Ctrl-Z around and the step count returns to
    // two.
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::z, Qt::ControlModifier | Qt::ShiftModifier, false}));
    EXPECT_EQ(app.undoStack().size(), 2u);

    // The outer two events are selected, so Backspace has to remove both in one step and leave the
    // click-out between them.
    select({events[0].id, events[2].id}, events[2].id);
    EXPECT_TRUE(app.clickListKey({ClickKeyCode::backspace, Qt::NoModifier, false}));
    EXPECT_EQ(app.resolvedClickEvents(), std::vector<ClickEvent>{events[1]});
    EXPECT_EQ(app.undoStack().back().name(), "Delete Click Events");

    // Without a selected event Left and Right are not consumed; while exporting no key is.
    EXPECT_FALSE(app.clickListKey({ClickKeyCode::left, Qt::NoModifier, false}));
    app.setIsExporting(true);
    EXPECT_FALSE(app.clickListKey({ClickKeyCode::a, Qt::ControlModifier, false}));
}

TEST_F(ClickEditingTest, RevealingTheEditorClearsTheTimelineSelectionAndAsksForTheEditor)
{
    app.setSelectedPunchIDs({Uuid::random()});
    const Uuid request = app.clickEventEditRequest();
    app.revealClickSettings();
    EXPECT_TRUE(app.selectedPunchIDs().empty());
    EXPECT_NE(app.clickEventEditRequest(), request);
    app.setIsExporting(true);
    const Uuid revealed = app.clickEventEditRequest();
    app.revealClickSettings();
    // During export the request must stay the same, or the editor would be asked for in the middle
    // of it.
    EXPECT_EQ(app.clickEventEditRequest(), revealed);
}

TEST(ClickKeyPressTest, QtKeysReadAsTheStoredKeyCodes)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The physical key, needed where Shift changes the character that Qt reports.
        quint32 scanCode;
        int code;
    };
    // Shift-6 arrives as a caret, so the scan code has to lead back to the code of the plain 6
    // key. The keypad 6 has the same Qt key as the main row and differs just by its modifier, yet
    // gets its own code. A key without a stored code gives -1.
    const std::vector<Case> cases{
        {Qt::Key_I, Qt::NoModifier, 0, ClickKeyCode::i},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 0, ClickKeyCode::z},
        {Qt::Key_Backspace, Qt::NoModifier, 0, ClickKeyCode::backspace},
        {Qt::Key_Delete, Qt::NoModifier, 0, ClickKeyCode::forwardDelete},
        {Qt::Key_6, Qt::NoModifier, 0, 22},
        {Qt::Key_6, Qt::KeypadModifier, 0, 88},
        {Qt::Key_AsciiCircum, Qt::ShiftModifier, 15, 22}, // Shift-6 on the main row
        {Qt::Key_ParenRight, Qt::ShiftModifier, 19, 29},  // Shift-0
        {Qt::Key_Q, Qt::NoModifier, 24, -1},
    };
    for (const auto& c : cases) {
        // The scan code is passed as the native one; the native virtual key and modifiers are
        // zero, so the result cannot depend on them.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        const auto press = clickKeyPress(event);
        EXPECT_EQ(press.keyCode, c.code) << c.key;
        // The keypad bit is dropped because the key code already tells the two digits apart; if it
        // stayed, keypad keys would not compare equal to NoModifier.
        EXPECT_EQ(press.modifiers, c.modifiers & ~Qt::KeypadModifier) << c.key;
    }
}

} // namespace
} // namespace velmora::test
