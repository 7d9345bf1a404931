// The timeline's clicks on events and its deletion of events, as operations of the state.

#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Identifiers in time order, equal times by the identifier's text.
template <class Event, class Time>
std::vector<Uuid> timeOrder(const std::vector<Event>& events, Time time)
{
    // Pointers are sorted so that no event is copied; they point into the caller's list, which has
    // to live until the identifiers are read out below.
    std::vector<const Event*> sorted;
    for (const auto& event : events)
        sorted.push_back(&event);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Event* a, const Event* b) {
        // Times are compared exactly, so the text below decides only true ties. Events at 4.0, 2.0
        // and 4.0 with texts b, c and a come out as c, a, b.
        if (time(*a) != time(*b))
            return time(*a) < time(*b);
        return a->id.toString() < b->id.toString();
    });
    std::vector<Uuid> order;
    for (const Event* event : sorted)
        order.push_back(event->id);
    return order;
}

// One click on a kind of event: the kind's ordered selection adopts the published set and applies
// the click; the result is published and, without Ctrl, the other two kinds are deselected. A plain
// click on a member of a group about to be dragged keeps the group.
template <class Publish, class ClearOthers>
void click(OrderedSelection<Uuid>& selection, const AppState::IDSet& published, const std::vector<Uuid>& order,
           const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup, Publish publish,
           ClearOthers clearOthers)
{
    // Adopting comes first because the published set may have been changed elsewhere. When both
    // sets agree, the anchor of an earlier click survives as long as its event is still listed, so
    // a Shift range can continue from it; when they differ, the anchor moves to the earliest
    // selected event.
    selection.adopt(std::unordered_set<Uuid>(published.begin(), published.end()), order);
    const bool plain = !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Leaves before anything is published, so neither this kind's selection nor the others change.
    // A plain click on an unselected event goes on and selects it alone.
    if (preservingGroup && plain && published.contains(id))
        return;
    // An id missing from the order changes nothing in here, but the adopted set is still published
    // below.
    selection.select(id, order, modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier));
    publish(AppState::IDSet(selection.ids.begin(), selection.ids.end()));
    // Shift alone clears the other kinds too; only Ctrl builds a selection across kinds.
    if (!modifiers.testFlag(Qt::ControlModifier))
        clearOthers();
}

} // namespace

void AppState::selectStreamer(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup)
{
    // The order follows the hit points, not the bars' starts, so a Shift range takes the streamers
    // whose punchTime lies between its two ends.
    click(
        streamerSelection, selectedStreamerIDs(),
        timeOrder(activeStreamers(), [](const StreamerConfig& s) { return s.punchTime; }), id, modifiers,
        preservingGroup, [this](IDSet ids) { setSelectedStreamerIDs(std::move(ids)); },
        [this] {
            setSelectedPunchIDs({});
            setSelectedFlutterIDs({});
        });
}

void AppState::selectPunch(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup)
{
    click(
        punchSelection, selectedPunchIDs(), timeOrder(activePunches(), [](const PunchConfig& p) { return p.punchTime; }),
        id, modifiers, preservingGroup, [this](IDSet ids) { setSelectedPunchIDs(std::move(ids)); },
        [this] {
            setSelectedStreamerIDs({});
            setSelectedFlutterIDs({});
        });
}

void AppState::selectFlutter(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup)
{
    click(
        flutterSelection, selectedFlutterIDs(),
        timeOrder(activeFlutters(), [](const FlutterConfig& f) { return f.flutterTime; }), id, modifiers,
        preservingGroup, [this](IDSet ids) { setSelectedFlutterIDs(std::move(ids)); },
        [this] {
            setSelectedStreamerIDs({});
            setSelectedPunchIDs({});
        });
}

void AppState::deleteTimelineEvents(const IDSet& streamers, const IDSet& punches, const IDSet& flutters)
{
    if (isPlaying() || isExporting())
        return;
    // A refused commit ends the deletion before any undo step exists.
    if (!DocumentEditing::requestCommit())
        return;
    const UuidLookup deletedStreamers(streamers), deletedPunches(punches), deletedFlutters(flutters);
    auto named = [](const auto& events, const UuidLookup& ids) {
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return ids.contains(event.id); });
    };
    // Identifiers that match no current event end here, so no empty undo step is recorded and the
    // document isn't marked as changed.
    if (!named(activeStreamers(), deletedStreamers) && !named(activePunches(), deletedPunches) &&
        !named(activeFlutters(), deletedFlutters))
        return;
    // Pushed before the first write, so the step holds the lists with the events still in them.
    pushUndo("Delete Cue Events");
    // Takes the list by value: the filtering runs on a copy, and each list is replaced in a single
    // write.
    auto without = [](auto events, const UuidLookup& ids) {
        std::erase_if(events, [&](const auto& event) { return ids.contains(event.id); });
        return events;
    };
    setActiveStreamers(without(activeStreamers(), deletedStreamers));
    setActivePunches(without(activePunches(), deletedPunches));
    setActiveFlutters(without(activeFlutters(), deletedFlutters));
    // Deleted events leave the selection too, so nothing reads as selected afterwards.
    auto deselect = [](IDSet selected, const UuidLookup& ids) {
        std::erase_if(selected, [&](const Uuid& id) { return ids.contains(id); });
        return selected;
    };
    setSelectedStreamerIDs(deselect(selectedStreamerIDs(), deletedStreamers));
    setSelectedPunchIDs(deselect(selectedPunchIDs(), deletedPunches));
    setSelectedFlutterIDs(deselect(selectedFlutterIDs(), deletedFlutters));
    setHasUnsavedChanges(true);
}

bool AppState::hasMixedVisualSelection() const
{
    // Two streamers count as one kind and give false; one streamer with one punch gives 2 and
    // true.
    const int kinds = int(!selectedStreamerIDs().empty()) + int(!selectedPunchIDs().empty()) +
                      int(!selectedFlutterIDs().empty());
    return kinds > 1;
}

std::vector<VisualTimingLock> AppState::selectedVisualTimingLocks() const
{
    std::vector<VisualTimingLock> locks;
    // Places are positions in the matching event list, so each set must go with its own list. An
    // event without a stored lock reports picture.
    auto collect = [&](const auto& events, const std::vector<std::size_t>& places) {
        for (std::size_t place : places)
            locks.push_back(events[place].timingLock.value_or(VisualTimingLock::picture));
    };
    collect(activeStreamers(), selectedStreamerPlaces());
    collect(activePunches(), selectedPunchPlaces());
    collect(activeFlutters(), selectedFlutterPlaces());
    return locks;
}

void AppState::setSelectedVisualTimingLock(VisualTimingLock lock)
{
    if (isPlaying() || isExporting())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    const auto locks = selectedVisualTimingLocks();
    // all_of is true for an empty list, so having nothing selected also returns here. Choosing
    // picture for events that have no stored lock returns too and leaves them without one.
    if (std::all_of(locks.begin(), locks.end(), [&](VisualTimingLock each) { return each == lock; }))
        return;
    pushUndo("Change Event Timing Lock");
    // Kept, not borrowed: each write may run listeners.
    const std::vector<std::size_t> streamers = selectedStreamerPlaces(), punches = selectedPunchPlaces(),
                                   flutters = selectedFlutterPlaces();
    // Locked where they stand: the step already holds the lists as they were.
    auto locked = [lock](const std::vector<std::size_t>& places) {
        // Holds the places by reference, so it has to run while the vector it was made from is
        // alive.
        return [lock, &places](auto& events) {
            for (std::size_t place : places)
                events[place].timingLock = lock;
        };
    };
    // A kind with nothing selected isn't written, which spares its listeners a run.
    if (!streamers.empty())
        modifyActiveStreamers(locked(streamers));
    if (!punches.empty())
        modifyActivePunches(locked(punches));
    if (!flutters.empty())
        modifyActiveFlutters(locked(flutters));
}
