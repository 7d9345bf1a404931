// Edits of single punches, flutters and streamers and of the selected ones, each one named undo step.

#include "CueModel/StoredFormat.h"
#include "State/AppState.h"

#include <algorithm>
#include <cmath>

namespace {

template <class Events>
auto findByID(Events& events, const Uuid& id)
{
    return std::find_if(events.begin(), events.end(), [&id](const auto& event) { return event.id == id; });
}

// Whether `change` alters a selected event (at `places` in the list), tried on a copy of each until
// one is altered: only the selected events can differ.
template <class Event>
bool changesSelection(const std::vector<Event>& events, const std::vector<std::size_t>& places,
                      const std::function<void(Event&)>& change)
{
    for (std::size_t place : places) {
        Event edited = events[place];
        change(edited);
        if (!(edited == events[place]))
            return true;
    }
    return false;
}

// `change` applied to the selected events where they stand, so a large list is not copied again.
template <class Event>
void changeSelection(std::vector<Event>& events, const std::vector<std::size_t>& places,
                     const std::function<void(Event&)>& change)
{
    for (std::size_t place : places)
        change(events[place]);
}

} // namespace

void AppState::setPunchTime(double time, const Uuid& id)
{
    if (isEditingLocked() || !std::isfinite(time))
        return;
    auto punches = activePunches();
    auto found = findByID(punches, id);
    if (found == punches.end())
        return;
    // The upper bound is applied last: it wins when the range is empty.
    const double held = std::min(std::max(time, timelineStartTime()), totalVideoDuration());
    if (held == found->punchTime)
        return;
    pushUndo("Move Punch");
    found->punchTime = held;
    setActivePunches(std::move(punches));
}

void AppState::setPunchLabel(const Uuid& id, const std::string& text)
{
    if (isEditingLocked())
        return;
    auto punches = activePunches();
    auto found = findByID(punches, id);
    const std::string stored = StoredFormat::validUTF8(text);
    if (found == punches.end() || found->label.value_or(std::string()) == stored)
        return;
    pushUndo("Rename Punch");
    found->label = stored.empty() ? std::nullopt : std::optional<std::string>(stored);
    setActivePunches(std::move(punches));
}

void AppState::editFlutter(const Uuid& id, const std::function<void(FlutterConfig&)>& change)
{
    if (isEditingLocked())
        return;
    auto flutters = activeFlutters();
    auto found = findByID(flutters, id);
    if (found == flutters.end())
        return;
    FlutterConfig edited = *found;
    change(edited);
    const bool valid = std::isfinite(edited.flutterTime) && edited.numFlashes >= 1
                       && edited.numFlashes <= maximumFlutterFlashesEdited && std::isfinite(edited.interval)
                       && edited.interval > 0;
    if (!valid)
        return;
    edited.flutterTime = std::min(std::max(edited.flutterTime, timelineStartTime()), totalVideoDuration());
    if (edited == *found)
        return;
    pushUndo("Edit Flutter");
    *found = std::move(edited);
    setActiveFlutters(std::move(flutters));
}

void AppState::editSelectedFlutters(const std::function<void(FlutterConfig&)>& change)
{
    if (isEditingLocked())
        return;
    if (!changesSelection(activeFlutters(), selectedFlutterPlaces(), change))
        return;
    pushUndo("Edit Flutters");
    // Kept, not borrowed: the write announces itself to listeners before it changes the list.
    const std::vector<std::size_t> places = selectedFlutterPlaces();
    modifyActiveFlutters([&](std::vector<FlutterConfig>& flutters) { changeSelection(flutters, places, change); });
}

void AppState::setStreamerTime(double time, const Uuid& id)
{
    if (isEditingLocked() || !std::isfinite(time))
        return;
    if (time < timelineStartTime() || time > totalVideoDuration())
        return;
    auto streamers = activeStreamers();
    auto found = findByID(streamers, id);
    if (found == streamers.end() || found->punchTime == time)
        return;
    pushUndo("Move Streamer");
    // Punches made for the streamer stay where they are; a musical travel is re-timed by the observer.
    found->punchTime = time;
    setActiveStreamers(std::move(streamers));
}

void AppState::replaceStreamer(const StreamerConfig& value)
{
    if (isEditingLocked())
        return;
    auto streamers = activeStreamers();
    auto found = findByID(streamers, value.id);
    if (found == streamers.end() || *found == value)
        return;
    pushUndo("Edit Streamer");
    *found = value;
    setActiveStreamers(std::move(streamers));
}

void AppState::changeSelectedStreamers(const std::function<void(StreamerConfig&)>& change)
{
    if (isEditingLocked())
        return;
    if (!changesSelection(activeStreamers(), selectedStreamerPlaces(), change))
        return;
    pushUndo("Edit Streamers");
    // Kept, not borrowed: the write announces itself to listeners before it changes the list.
    const std::vector<std::size_t> places = selectedStreamerPlaces();
    modifyActiveStreamers([&](std::vector<StreamerConfig>& streamers) { changeSelection(streamers, places, change); });
}
