/*
 * Covers how AppState selects and deletes streamers, punches, flutters and click events, and how
 * it names and undoes those edits. The fixture fills one cue, and the tests then go through click
 * handlers, setters and in-place modifiers. Two longer tests write lists and selections step by
 * step and compare the lookups and places the state reports with answers worked out afresh.
 * Deletion also passes through DocumentEditing, so a refusing field can stop it.
 */
#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using velmora::test::flutterAt;
using velmora::test::punchAt;
using velmora::test::ScopedUserInteraction;
using velmora::test::streamerAt;
using IDSet = AppState::IDSet;

class SelectionTest : public ::testing::Test {
protected:
    SelectionTest()
    {
        // Stored out of time order: the timeline orders them by time.
        state.setActiveStreamers({streamerAt(8, 2), streamerAt(2, 1), streamerAt(4, 1), streamerAt(6, 1)});
        state.setActivePunches({punchAt(1), punchAt(3)});
        state.setActiveFlutters({flutterAt(5, 3, 0.25)});
        clicks = {ClickEvent(2, 1, ClickEvent::Kind::clickOut), ClickEvent(4, 1, ClickEvent::Kind::clickIn)};
        state.setClickEvents(clicks);
        clicks = state.resolvedClickEvents();
    }

    // The streamer hitting at `time`.
    Uuid streamer(double time) const
    {
        // Exact comparison of doubles works here because the fixture uses small whole numbers.
        for (const auto& s : state.activeStreamers())
            if (s.punchTime == time)
                return s.id;
        // No match gives a default Uuid instead of an error, so a test that deletes a streamer
        // must fetch its id beforehand.
        return {};
    }

    // Declared before state, so it is in place first and is destroyed last.
    ScopedUserInteraction interaction;
    AppState state{false};
    std::vector<ClickEvent> clicks;
};

TEST_F(SelectionTest, ShiftAndCtrlClicksOnStreamers)
{
    state.setSelectedPunchIDs({state.activePunches()[0].id});
    state.selectStreamer(streamer(6), Qt::NoModifier, false);
    EXPECT_EQ(state.selectedStreamerIDs(), IDSet{streamer(6)});
    EXPECT_TRUE(state.selectedPunchIDs().empty()); // a plain click deselects the other kinds

    // Shift-click above the anchor: the run in time order, not in stored order.
    state.applyShiftClickRangeSelection(state.activeStreamers()[1]); // hits at 2
    EXPECT_EQ(state.selectedStreamerIDs(), (IDSet{streamer(2), streamer(4), streamer(6)}));
    // Stored order is 8, 2, 4, 6, so a run by index from 6 to 8 would take all four; by time it
    // holds just those two.
    state.selectStreamer(streamer(8), Qt::ShiftModifier, false); // the anchor stays at 6
    EXPECT_EQ(state.selectedStreamerIDs(), (IDSet{streamer(6), streamer(8)}));

    // Ctrl toggles and keeps the other kinds.
    state.setSelectedPunchIDs({state.activePunches()[1].id});
    // Streamer 8 is removed but becomes the anchor. That is why the shift and ctrl click on 2
    // below brings it back: a run from 6 would have left it out.
    state.selectStreamer(streamer(8), Qt::ControlModifier, false);
    EXPECT_EQ(state.selectedStreamerIDs(), IDSet{streamer(6)});
    EXPECT_EQ(state.selectedPunchIDs().size(), 1u);
    state.selectStreamer(streamer(2), Qt::ShiftModifier | Qt::ControlModifier, false); // adds the run from 8
    EXPECT_EQ(state.selectedStreamerIDs(), (IDSet{streamer(2), streamer(4), streamer(6), streamer(8)}));

    // A plain click on a member of a group about to be dragged keeps the group.
    state.selectStreamer(streamer(4), Qt::NoModifier, true);
    EXPECT_EQ(state.selectedStreamerIDs().size(), 4u);
    state.selectStreamer(streamer(4), Qt::NoModifier, false);
    EXPECT_EQ(state.selectedStreamerIDs(), IDSet{streamer(4)});
}

TEST_F(SelectionTest, PunchAndFlutterClicksEmptyTheOtherKinds)
{
    state.applyShiftClickRangeSelection(state.activePunches()[1]); // no anchor yet: a plain click
    EXPECT_EQ(state.selectedPunchIDs(), IDSet{state.activePunches()[1].id});
    // Growing the punch set from one to two moves the anchor from the punch at 3 to the one at 1.
    // Had it stayed, the next shift-click would select only the punch at 3.
    state.selectAllTimelineItems();
    // The adopted set anchors at its first punch in time order, so the run covers both.
    state.applyShiftClickRangeSelection(state.activePunches()[1]);
    EXPECT_EQ(state.selectedPunchIDs(), (IDSet{state.activePunches()[0].id, state.activePunches()[1].id}));
    EXPECT_TRUE(state.selectedStreamerIDs().empty());
    EXPECT_TRUE(state.selectedFlutterIDs().empty());
    state.applyShiftClickRangeSelection(state.activeFlutters()[0]);
    EXPECT_EQ(state.selectedFlutterIDs(), IDSet{state.activeFlutters()[0].id});
    EXPECT_TRUE(state.selectedPunchIDs().empty());
}

TEST_F(SelectionTest, ClickEventAndVisualSelectionsExcludeEachOther)
{
    state.setSelectedClickEventID(clicks[1].id);
    EXPECT_EQ(state.selectedClickEventID(), clicks[1].id);
    EXPECT_TRUE(state.hasTimelineSelection());

    state.setSelectedClickEventID(Uuid::random()); // not an event of the cue: unchanged
    EXPECT_EQ(state.selectedClickEventID(), clicks[1].id);

    state.setSelectedStreamerIDs({}); // an empty set leaves the click selection
    EXPECT_EQ(state.selectedClickEventID(), clicks[1].id);
    state.setSelectedFlutterIDs({state.activeFlutters()[0].id});
    EXPECT_EQ(state.selectedClickEventID(), std::nullopt);
    EXPECT_TRUE(state.clickSelection().ids.empty());

    state.clearTimelineSelection();
    EXPECT_FALSE(state.hasTimelineSelection());
}

TEST_F(SelectionTest, SelectedClickEventFallsBackToTheFirstInListOrder)
{
    // The fields are ids, anchor and focus. The focus here is a random id outside the set, so the
    // first selected event in list order is returned.
    state.setClickSelection({{clicks[0].id, clicks[1].id}, clicks[1].id, Uuid::random()});
    EXPECT_EQ(state.selectedClickEventID(), clicks[0].id); // focus not selected
    // A focus that is selected wins, even though the other event is the anchor and comes first.
    state.setClickSelection({{clicks[0].id, clicks[1].id}, clicks[0].id, clicks[1].id});
    EXPECT_EQ(state.selectedClickEventID(), clicks[1].id);
}

TEST_F(SelectionTest, SelectAllOfAnEmptyCueKeepsTheClickEvent)
{
    // This cue has click events but nothing visual, so selecting all finds nothing to take the
    // selection over with.
    AppState empty(false);
    const std::vector<ClickEvent> events{ClickEvent(2, 1, ClickEvent::Kind::clickOut)};
    empty.setClickEvents(events);
    empty.setSelectedClickEventID(events[0].id);
    empty.selectAllTimelineItems();
    EXPECT_TRUE(empty.selectedStreamerIDs().empty());
    EXPECT_EQ(empty.selectedClickEventID(), events[0].id);

    state.selectAllTimelineItems();
    EXPECT_EQ(state.selectedStreamerIDs().size(), 4u);
    EXPECT_EQ(state.selectedPunchIDs().size(), 2u);
    EXPECT_EQ(state.selectedFlutterIDs().size(), 1u);
}

TEST_F(SelectionTest, DeletingWithClickEventsSelectedRemovesOnlyThem)
{
    state.selectAllTimelineItems();
    // Filled after every visual event was selected; the click events take precedence in the
    // deletion, and all four streamers survive.
    state.modifyClickSelection([&](auto& selection) { selection.ids = {clicks[0].id}; });
    state.deleteSelectedTimelineItems();
    EXPECT_EQ(state.resolvedClickEvents(), std::vector{clicks[1]});
    EXPECT_EQ(state.activeStreamers().size(), 4u);
    EXPECT_EQ(state.undoTitle(), "Undo Delete Click Events");

    state.undo();
    EXPECT_EQ(state.resolvedClickEvents(), clicks);
}

TEST_F(SelectionTest, DeletingVisualEventsIsOneStep)
{
    // The tuple holds copies of the three lists, so the deletion cannot change what the undo is
    // compared with.
    const auto before = std::tuple(state.activeStreamers(), state.activePunches(), state.activeFlutters());
    state.selectStreamer(streamer(4), Qt::NoModifier, false);
    // Ctrl keeps the streamer selected, so one deletion covers two kinds of event and must still
    // record a single undo step.
    state.selectPunch(state.activePunches()[0].id, Qt::ControlModifier, false);
    state.deleteSelectedTimelineItems();
    EXPECT_EQ(state.activeStreamers().size(), 3u);
    EXPECT_EQ(state.activePunches().size(), 1u);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.undoTitle(), "Undo Delete Cue Events");
    state.undo();
    EXPECT_EQ(std::tuple(state.activeStreamers(), state.activePunches(), state.activeFlutters()), before);

    // Ids that name nothing record nothing.
    state.deleteTimelineEvents({Uuid::random()}, {}, {});
    // The undo above took the stack from 1 to 0, so 0 here means that the call added no step.
    EXPECT_EQ(state.undoStack().size(), 0u);
}

TEST_F(SelectionTest, DeletionIsRefusedWhileBusyOrWhenAFieldRefuses)
{
    state.selectAllTimelineItems();
    state.setIsPlaying(true);
    // Playing and exporting each refuse the deletion silently, while the refusing field further
    // down costs one beep.
    state.deleteSelectedTimelineItems();
    state.setIsPlaying(false);
    state.setIsExporting(true);
    state.deleteSelectedTimelineItems();
    state.setIsExporting(false);
    EXPECT_EQ(interaction->beeps, 0);

    auto field = DocumentEditing::observeCommitRequests([] { return false; });
    state.deleteSelectedTimelineItems();
    EXPECT_EQ(interaction->beeps, 1);
    EXPECT_EQ(state.activeStreamers().size(), 4u);
    EXPECT_FALSE(state.canUndo());
}

} // namespace

namespace {

TEST_F(SelectionTest, SelectionLookupsFollowEveryWriteOfTheSelections)
{
    // The ids are fetched up front because b is deleted in a later step, after which streamer(4)
    // would find nothing.
    const Uuid a = streamer(2), b = streamer(4), c = streamer(8);
    const Uuid p = state.activePunches()[0].id, f = state.activeFlutters()[0].id;
    // Mixes ids of the three kinds with a default Uuid, so a lookup that still contains too much
    // fails as well as one that misses an id.
    const std::vector<Uuid> asked{a, b, c, streamer(6), p, state.activePunches()[1].id, f, Uuid()};
    // A lookup made while a write is announced (the old set still stored) must not outlive the write.
    QObject::connect(&state, &AppState::objectWillChange, [&] {
        (void)state.selectedStreamerLookup();
        (void)state.selectedPunchLookup();
        (void)state.selectedFlutterLookup();
    });
    struct Step {
        const char* name;
        std::function<void()> write;
    };
    // The order matters, as each step starts from what the last one left: {a, b}, then {a, b, c},
    // then {b, c} for the first three.
    const Step steps[] = {
        {"set", [&] { state.setSelectedStreamerIDs({a, b}); }},
        {"insert in place", [&] { state.modifySelectedStreamerIDs([&](IDSet& ids) { ids.insert(c); }); }},
        {"erase in place", [&] { state.modifySelectedStreamerIDs([&](IDSet& ids) { ids.erase(a); }); }},
        {"punch and flutter", [&] {
             state.setSelectedPunchIDs({p});
             state.setSelectedFlutterIDs({f});
         }},
        {"click", [&] { state.selectStreamer(a, Qt::NoModifier, false); }},
        {"select all", [&] { state.selectAllTimelineItems(); }},
        {"delete", [&] { state.deleteTimelineEvents({b}, {p}, {}); }},
        {"clear", [&] { state.clearTimelineSelection(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        for (const Uuid& id : asked) {
            EXPECT_EQ(state.selectedStreamerLookup().contains(id), state.selectedStreamerIDs().contains(id));
            EXPECT_EQ(state.selectedPunchLookup().contains(id), state.selectedPunchIDs().contains(id));
            EXPECT_EQ(state.selectedFlutterLookup().contains(id), state.selectedFlutterIDs().contains(id));
        }
    }
}

// The places of the selected events, found by asking the published sets of every event.
template <class Event>
std::vector<std::size_t> placesIn(const std::vector<Event>& events, const IDSet& selected)
{
    // Walking the list in order gives ascending places, which is also the order expected of the
    // state. Nothing is kept between calls, so this answer cannot be stale.
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (selected.contains(events[i].id))
            places.push_back(i);
    return places;
}

TEST_F(SelectionTest, SelectedPlacesFollowEveryWriteOfTheListsAndTheSelections)
{
    const Uuid a = streamer(2), b = streamer(4), c = streamer(8);
    const Uuid p = state.activePunches()[0].id, f = state.activeFlutters()[0].id;
    // Places found while a write is announced (the old value still stored) must not outlive the write.
    QObject::connect(&state, &AppState::objectWillChange, [&] {
        (void)state.selectedStreamerPlaces();
        (void)state.selectedPunchPlaces();
        (void)state.selectedFlutterPlaces();
    });
    struct Step {
        const char* name;
        std::function<void()> write;
    };
    // Reordering a list moves places although the selection stays the same. Streamers at 2 and 8
    // sit at places 0 and 1 of 8, 2, 4, 6; the reversal gives 2 and 3, the insertion in front 3
    // and 4, and selecting 4 as well gives 2, 3 and 4. The new punch and flutter in front likewise
    // move p and f from 0 to 1.
    const Step steps[] = {
        {"select", [&] { state.setSelectedStreamerIDs({a, c}); }},
        {"reverse in place", [&] {
             state.modifyActiveStreamers([](auto& streamers) { std::reverse(streamers.begin(), streamers.end()); });
         }},
        {"insert before", [&] {
             state.modifyActiveStreamers([](auto& streamers) { streamers.insert(streamers.begin(), streamerAt(20, 1)); });
         }},
        {"select in place", [&] { state.modifySelectedStreamerIDs([&](IDSet& ids) { ids.insert(b); }); }},
        {"punch and flutter", [&] {
             state.setSelectedPunchIDs({p});
             state.setSelectedFlutterIDs({f});
         }},
        {"punch added before", [&] {
             state.modifyActivePunches([](auto& punches) { punches.insert(punches.begin(), punchAt(7)); });
         }},
        {"flutter list replaced", [&] { state.setActiveFlutters({flutterAt(9, 2, 0.5), state.activeFlutters()[0]}); }},
        {"recoloured", [&] { state.applyPaletteColor(PaletteColor("Red", RGBColor{1, 0, 0})); }},
        {"locked", [&] { state.setSelectedVisualTimingLock(VisualTimingLock::music); }},
        {"undone", [&] { state.undo(); }},
        {"select all", [&] { state.selectAllTimelineItems(); }},
        {"delete", [&] { state.deleteTimelineEvents({b}, {p}, {}); }},
        {"clear", [&] { state.clearTimelineSelection(); }},
    };
    // Checking after each step pins a stale result to the write that left it behind.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        EXPECT_EQ(state.selectedStreamerPlaces(), placesIn(state.activeStreamers(), state.selectedStreamerIDs()));
        EXPECT_EQ(state.selectedPunchPlaces(), placesIn(state.activePunches(), state.selectedPunchIDs()));
        EXPECT_EQ(state.selectedFlutterPlaces(), placesIn(state.activeFlutters(), state.selectedFlutterIDs()));
    }
}

TEST(ClickEventEditing, StepsAreNamedByWhatChanged)
{
    AppState state(false);
    const ClickEvent out(2, 1, ClickEvent::Kind::clickOut);
    const ClickEvent in(4, 1, ClickEvent::Kind::clickIn);
    const ClickEvent pulse(6, 1, ClickEvent::Kind::pulse, ClickPulse::eighth);
    // Copies keep the id of in, so a changed beat or kind reads as an edit of that event and not
    // as one deleted and one added.
    auto moved = in;
    moved.beat = 2;
    auto retyped = moved;
    retyped.kind = ClickEvent::Kind::clickOut;

    struct Case {
        std::vector<ClickEvent> events;
        const char* name;
    };
    // Each list is compared with the one before it. Moving the beat of in from 1 to 2 is named a
    // move, changing its kind a change, and going from three events to one a deletion.
    const Case cases[] = {
        {{out}, "Add Click Out"},
        {{out, in}, "Add Click In"},
        {{out, in, pulse}, "Add Pulse Change"},
        {{out, moved, pulse}, "Move Click Events"},
        {{out, retyped, pulse}, "Change Click Events"},
        {{out}, "Delete Click Events"},
    };
    for (const auto& c : cases) {
        state.replaceClickEvents(c.events, std::nullopt);
        EXPECT_EQ(state.undoTitle(), std::string("Undo ") + c.name);
    }
    // Neither the equal list nor the edit during export may add to this count.
    const auto steps = state.undoStack().size();
    state.replaceClickEvents({out}, std::nullopt); // the same list records nothing
    state.setIsExporting(true);
    state.replaceClickEvents({in}, std::nullopt);
    EXPECT_EQ(state.undoStack().size(), steps);
    state.setIsExporting(false);

    // Undoing goes back to a cue that never had click events, and redo selects what the edit selected.
    state.replaceClickEvents({out, in}, in.id);
    EXPECT_EQ(state.selectedClickEventID(), in.id);
    while (state.canUndo())
        state.undo();
    // The undone state is an absent list, not an empty one.
    EXPECT_EQ(state.clickEvents(), std::nullopt);
    EXPECT_EQ(state.selectedClickEventID(), std::nullopt);
    // One redo for each counted step and one for the edit made after the count.
    for (std::size_t i = 0; i < steps + 1; ++i)
        state.redo();
    EXPECT_EQ(state.selectedClickEventID(), in.id);
    EXPECT_EQ(state.resolvedClickEvents().size(), 2u);
}

} // namespace
