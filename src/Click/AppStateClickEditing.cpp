// The one path by which edits store a cue's click events: a named undo step, the new list, fresh clicks.

#include "Project/VelmoraProject.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <algorithm>
#include <cmath>

namespace {

// Two events hold the same slot when they share bar and beat and are both gates or both pulse changes.
bool sameSlot(const ClickEvent& a, const ClickEvent& b)
{
    // A click-in and a click-out at bar 9 beat 1 therefore collide, while a pulse change can share
    // that position with either.
    return a.bar == b.bar && a.beat == b.beat && a.isGate() == b.isGate();
}

std::vector<Uuid> idsInOrder(const std::vector<ClickEvent>& events)
{
    std::vector<Uuid> ids;
    ids.reserve(events.size());
    for (const auto& event : events)
        ids.push_back(event.id);
    return ids;
}

// The event followed by the others of the list, so it replaces the one with its id.
std::vector<ClickEvent> withEvent(const ClickEvent& event, const std::vector<ClickEvent>& others)
{
    std::vector<ClickEvent> events{event};
    for (const auto& other : others)
        if (other.id != event.id)
            events.push_back(other);
    return events;
}

// The undo step's name, from how the new list differs from the one in use.
std::string stepName(const std::vector<ClickEvent>& updated, const std::vector<ClickEvent>& resolved)
{
    // A longer list is named after its first event whose id was not there before. The fallback
    // after the loop covers growth in which no id is new.
    if (updated.size() > resolved.size()) {
        for (const auto& event : updated) {
            const bool known = std::any_of(resolved.begin(), resolved.end(),
                                           [&](const ClickEvent& old) { return old.id == event.id; });
            if (!known)
                return event.kind == ClickEvent::Kind::pulse ? "Add Pulse Change" : "Add " + std::string(title(event.kind));
        }
        return "Add " + std::string(title(updated.front().kind));
    }
    if (updated.size() < resolved.size())
        return "Delete Click Events";
    // Events are compared index by index, so one changed position is enough to call the step a
    // move. If only kinds or pulses differ, the general name below applies.
    for (std::size_t i = 0; i < updated.size(); ++i)
        if (updated[i].bar != resolved[i].bar || updated[i].beat != resolved[i].beat)
            return "Move Click Events";
    return "Change Click Events";
}

} // namespace

// Compares the normalized list with the stored one and records an undo step only for a real
// change. When nothing changes it returns before touching the selection, so a caller that needs a
// certain event selected must select it itself.
void AppState::replaceClickEvents(const std::vector<ClickEvent>& events, const std::optional<Uuid>& selected)
{
    if (isExporting())
        return;
    auto updated = ClickAutomation::normalized(events);
    if (clickEvents() && *clickEvents() == updated)
        return;
    // A cue that never stored its events keeps it that way when nothing would change (no empty undo step).
    if (!clickEvents() && updated == resolvedClickEvents())
        return;
    // This keeps the optional itself, not the resolved list, so undoing the first edit of a cue
    // without stored events leaves it without them again.
    const auto previous = clickEvents();
    // Each store of clickEvents refreshes the clicks through its observer.
    pushGeneralUndo(
        stepName(updated, resolvedClickEvents()),
        [this, previous] {
            setClickEvents(previous);
            setSelectedClickEventID(std::nullopt);
        },
        [this, updated, selected] {
            setClickEvents(updated);
            setSelectedClickEventID(selected);
        });
    // The undo closures have already copied the list, so it can be moved here. The selection is
    // set after the clear so that the chosen event is what remains selected.
    setClickEvents(std::move(updated));
    clearTimelineSelection();
    setSelectedClickEventID(selected);
}

// Pending edits are committed before the list is read, so the removal works on their result; a
// refused commit cancels it.
void AppState::removeClickEvents(const IDSet& ids)
{
    if (!DocumentEditing::requestCommit())
        return;
    auto remaining = resolvedClickEvents();
    std::erase_if(remaining, [&ids](const ClickEvent& event) { return ids.contains(event.id); });
    replaceClickEvents(remaining, std::nullopt);
}

// Returns a copy of the cached list while both the click revision and the starting bar still
// match, and otherwise resolves and caches it anew. The bar is part of the key because the
// resolved events depend on it.
std::vector<ClickEvent> AppState::resolvedClickEvents()
{
    // Every store of the click settings advances the revision through its observer.
    if (cachedClickEvents && cachedClickEvents->revision == clickRevision &&
        cachedClickEvents->startingBar == startingBar())
        return cachedClickEvents->events;
    auto events = VelmoraProject::resolveClickEvents(clickEvents(), clickOutEnabled(), clickOutBar(), clickOutBeat(),
                                                     startingBar());
    // Maps each id to its index for resolvedClickEvent. The indices are valid only for the list
    // cached with them, so both are replaced together.
    std::unordered_map<Uuid, std::size_t> positions;
    positions.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        positions.emplace(events[i].id, i);
    cachedClickEvents = AppStateTypes::CachedClickEvents{clickRevision, startingBar(), events, std::move(positions)};
    return events;
}

// A stale or absent cache is refilled by calling resolvedClickEvents for its side effect, which
// guarantees a value for the lookup below.
std::optional<ClickEvent> AppState::resolvedClickEvent(const Uuid& id)
{
    if (!cachedClickEvents || cachedClickEvents->revision != clickRevision ||
        cachedClickEvents->startingBar != startingBar())
        resolvedClickEvents();
    const auto found = cachedClickEvents->positions.find(id);
    if (found == cachedClickEvents->positions.end())
        return std::nullopt;
    return cachedClickEvents->events[found->second];
}

// Turns a time into the nearest beat's bar and beat, and adds an event there or replaces the one
// holding that slot. It returns the id of the event now in the slot, or nothing when exporting,
// without a parser or for a non-finite time.
std::optional<Uuid> AppState::addClickEvent(ClickEvent::Kind kind, double at, std::optional<ClickPulse> pulse)
{
    const ParserRef parser = midiParser();
    if (isExporting() || !parser || !std::isfinite(at))
        return std::nullopt;
    // The upper bound is kept at zero or more because std::clamp needs ordered bounds. In a
    // 90-second cue, -3 becomes 0 and 95 becomes 90 before snapping.
    const double snapped = snapToNearestBeat(std::clamp(at, 0.0, std::max(0.0, parser->trueDurationInSeconds())));
    const BarBeatPosition position = parser->position(std::max(0.0, snapped));
    ClickEvent event(position.bar, static_cast<std::int64_t>(std::round(position.beat)), kind);
    if (kind == ClickEvent::Kind::pulse)
        event.pulse = pulse.value_or(ClickPulse::automatic);
    const auto resolved = resolvedClickEvents();
    const auto occupant =
        std::find_if(resolved.begin(), resolved.end(), [&](const ClickEvent& old) { return sameSlot(old, event); });
    // Taking over the occupant's id makes withEvent replace it. Adding a click-out where a
    // click-in stands thus changes that event and leaves one in the slot.
    if (occupant != resolved.end())
        event.id = occupant->id;
    replaceClickEvents(withEvent(event, resolved), event.id);
    // Repeated here because replaceClickEvents returns early when the same event was already in
    // place, and it should still end up selected.
    clearTimelineSelection();
    setSelectedClickEventID(event.id);
    // A fresh id makes each request differ from the last, even for the same event.
    setClickEventEditRequest(Uuid::random());
    return event.id;
}

// An unknown id is ignored, since withEvent would otherwise add the event as a new one.
void AppState::editClickEvent(const ClickEvent& event)
{
    const auto resolved = resolvedClickEvents();
    if (std::none_of(resolved.begin(), resolved.end(), [&](const ClickEvent& old) { return old.id == event.id; }))
        return;
    replaceClickEvents(withEvent(event, resolved), event.id);
}

// Unlike the edits that go through replaceClickEvents alone, this is also refused during playback.
void AppState::setDefaultClickPulse(ClickPulse pulse)
{
    if (isPlaying() || isExporting() || pulse == clickPulse())
        return;
    const ClickPulse previous = clickPulse();
    // The pulse observer refreshes the clicks on each store.
    pushGeneralUndo(
        "Change Default Pulse", [this, previous] { setClickPulse(previous); }, [this, pulse] { setClickPulse(pulse); });
    setClickPulse(pulse);
}

// replaceClickEvents leaves at most the focused event selected, so the whole selection is copied
// beforehand and put back afterwards, reconciled with the ids that still exist. Undo and redo of
// the step select through their own closures and do not restore the group.
void AppState::replaceKeepingSelection(const std::vector<ClickEvent>& events)
{
    const auto selection = clickSelection();
    replaceClickEvents(events, selection.focus);
    auto restored = selection;
    restored.reconcile(idsInOrder(resolvedClickEvents()));
    setClickSelection(std::move(restored));
}

// Only selected gates change; selected pulse changes are left alone, and a gate cannot be turned
// into a pulse change here.
void AppState::setSelectedClickKind(ClickEvent::Kind kind)
{
    if (kind == ClickEvent::Kind::pulse)
        return;
    auto events = resolvedClickEvents();
    const auto& selected = clickSelection().ids;
    for (auto& event : events)
        if (event.isGate() && selected.contains(event.id))
            event.kind = kind;
    replaceKeepingSelection(events);
}

void AppState::setSelectedClickPulse(ClickPulse pulse)
{
    auto events = resolvedClickEvents();
    const auto& selected = clickSelection().ids;
    for (auto& event : events)
        if (!event.isGate() && selected.contains(event.id))
            event.pulse = pulse;
    replaceKeepingSelection(events);
}

// Beats before zero or after the cue's end are left out, so a move cannot land there.
std::vector<double> AppState::clickMoveGrid() const
{
    std::vector<double> grid;
    if (const ParserRef& parser = midiParser())
        for (double beat : parser->beatTimestamps())
            if (beat >= 0 && beat <= parser->trueDurationInSeconds())
                grid.push_back(beat);
    return grid;
}

std::size_t AppState::nearestClickGridIndex(const std::vector<double>& grid, double time)
{
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < grid.size(); ++i)
        if (std::abs(grid[i] - time) < std::abs(grid[nearest] - time))
            nearest = i;
    return nearest;
}

// Moves the selected events together by one number of grid steps, taken from how far the anchor
// travels. The anchor must itself be selected, and the move is dropped as a whole if any event
// would collide.
void AppState::moveSelectedClicks(const Uuid& anchor, double to)
{
    const ParserRef parser = midiParser();
    if (!parser || !std::isfinite(to) || isPlaying() || isExporting())
        return;
    const auto grid = clickMoveGrid();
    if (grid.empty())
        return;
    const auto resolved = resolvedClickEvents();
    const auto& selected = clickSelection().ids;
    std::vector<ClickEvent> moving;
    std::vector<ClickEvent> staying;
    for (const auto& event : resolved)
        (selected.contains(event.id) ? moving : staying).push_back(event);
    const auto anchorEvent =
        std::find_if(moving.begin(), moving.end(), [&](const ClickEvent& event) { return event.id == anchor; });
    if (anchorEvent == moving.end())
        return;
    // The indices follow the order of the moving events, which lets the anchor's offset in one
    // list address the other.
    std::vector<std::ptrdiff_t> indices;
    for (const auto& event : moving)
        indices.push_back(static_cast<std::ptrdiff_t>(nearestClickGridIndex(grid, ClickAutomation::time(event, *parser))));
    const auto [lowest, highest] = std::minmax_element(indices.begin(), indices.end());
    const auto anchorIndex = indices[static_cast<std::size_t>(anchorEvent - moving.begin())];
    const auto last = static_cast<std::ptrdiff_t>(grid.size()) - 1;
    // The limits keep the outermost events on the grid. With events at indices 2 and 5 of a
    // ten-beat grid, dragging the first to 8 asks for 6 steps but gets 4, so they land on 6 and 9.
    const auto delta = std::clamp(static_cast<std::ptrdiff_t>(nearestClickGridIndex(grid, to)) - anchorIndex,
                                  -*lowest, last - *highest);
    if (delta == 0)
        return;
    for (std::size_t i = 0; i < moving.size(); ++i) {
        const BarBeatPosition position = parser->position(grid[static_cast<std::size_t>(indices[i] + delta)]);
        moving[i].bar = position.bar;
        moving[i].beat = static_cast<std::int64_t>(std::round(position.beat));
    }
    // Landing on an unselected event, or two moved events on one slot, would silently drop one.
    for (std::size_t i = 0; i < moving.size(); ++i) {
        // Moving events are compared only with later ones, which tests each pair once and keeps an
        // event from clashing with itself.
        const auto clashes = [&](const ClickEvent& other) { return sameSlot(other, moving[i]); };
        if (std::any_of(staying.begin(), staying.end(), clashes) ||
            std::any_of(moving.begin() + static_cast<std::ptrdiff_t>(i) + 1, moving.end(), clashes))
            return;
    }
    moving.insert(moving.end(), staying.begin(), staying.end());
    replaceKeepingSelection(moving);
}

// Commits pending edits first and gives up if that is refused, then clears the other kinds of
// selection so that only click events are selected.
bool AppState::selectClickEvent(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup)
{
    if (isPlaying() || isExporting())
        return false;
    if (!DocumentEditing::requestCommit())
        return false;
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});
    const bool plain = !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A click without modifiers on an already selected event can keep the group, so that it can be
    // acted on as a whole. Any other click goes through the ordered selection, where only Shift
    // and Control are passed on.
    if (!(plain && preservingGroup && clickSelection().ids.contains(id))) {
        const auto order = idsInOrder(resolvedClickEvents());
        modifyClickSelection([&](OrderedSelection<Uuid>& selection) {
            selection.select(id, order, modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier));
        });
    }
    setClickEventEditRequest(Uuid::random());
    return true;
}
