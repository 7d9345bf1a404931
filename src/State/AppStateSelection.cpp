// The timeline selection of the edited cue: three published sets of events and the click events.

#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <algorithm>

namespace {

// Reads and changes which timeline events of the edited cue are selected, and deletes them.
// Streamers, punches and flutters each have a set of ids, while click events have a selection with
// ids and an optional focus, so most functions here must treat the two kinds separately. Deletion
// first lets open fields commit, then goes to the click events if one or more are selected and
// otherwise to the three sets. Range selection is handed on to the per-type select functions.
template <class Event>
AppState::IDSet idsOf(const std::vector<Event>& events)
{
    AppState::IDSet ids;
    for (const auto& event : events)
        ids.insert(event.id);
    return ids;
}

} // namespace

// The focus counts only while it is itself selected; otherwise the first selected event in
// resolved order is returned. With events A, B, C, ids {B, C} and no focus, that is B. Selected
// ids that match no resolved event give nothing.
std::optional<Uuid> AppState::selectedClickEventID()
{
    const auto& selection = clickSelection();
    if (selection.focus && selection.ids.contains(*selection.focus))
        return selection.focus;
    for (const auto& event : resolvedClickEvents())
        if (selection.ids.contains(event.id))
            return event.id;
    return std::nullopt;
}

void AppState::setSelectedClickEventID(const std::optional<Uuid>& id)
{
    if (!id) {
        setClickSelection({});
        return;
    }
    std::vector<Uuid> order;
    for (const auto& event : resolvedClickEvents())
        order.push_back(event.id);
    // An id that is not one of the cue's events leaves the selection as it was.
    if (std::find(order.begin(), order.end(), *id) == order.end())
        return;
    modifyClickSelection([&](OrderedSelection<Uuid>& selection) { selection.select(*id, order, false, false); });
}

bool AppState::hasTimelineSelection()
{
    return selectedClickEventID().has_value() || !selectedStreamerIDs().empty() || !selectedPunchIDs().empty() ||
           !selectedFlutterIDs().empty();
}

void AppState::clearTimelineSelection()
{
    setSelectedClickEventID(std::nullopt);
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});
}

// Replaces the three visual sets with every active event; click events are not added.
void AppState::selectAllTimelineItems()
{
    setSelectedStreamerIDs(idsOf(activeStreamers()));
    setSelectedPunchIDs(idsOf(activePunches()));
    setSelectedFlutterIDs(idsOf(activeFlutters()));
}

void AppState::deleteSelectedTimelineItems()
{
    if (isPlaying() || isExporting())
        return;
    // Commits come before the selection is read, because a field's commit may change the document;
    // one refusal deletes nothing.
    if (!DocumentEditing::requestCommit())
        return;
    // Selected click events are deleted alone, even with visual events selected too.
    if (!clickSelection().ids.empty()) {
        const IDSet clicks(clickSelection().ids.begin(), clickSelection().ids.end());
        removeClickEvents(clicks);
        return;
    }
    deleteTimelineEvents(selectedStreamerIDs(), selectedPunchIDs(), selectedFlutterIDs());
}

// Passes a fixed Shift modifier, so the result does not depend on the keys held at the time of the
// call.
void AppState::applyShiftClickRangeSelection(const StreamerConfig& clickedStreamer)
{
    selectStreamer(clickedStreamer.id, Qt::ShiftModifier, false);
}

void AppState::applyShiftClickRangeSelection(const PunchConfig& clickedPunch)
{
    selectPunch(clickedPunch.id, Qt::ShiftModifier, false);
}

void AppState::applyShiftClickRangeSelection(const FlutterConfig& clickedFlutter)
{
    selectFlutter(clickedFlutter.id, Qt::ShiftModifier, false);
}
