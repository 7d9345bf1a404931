// What writes of the observed properties do beyond storing and announcing the value. No observer
// records an undo step or marks the document changed.

#include "Platform/WindowLevel.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/ConductorWindowController.h"
#include "State/AppState.h"

void AppState::clickPulseDidSet() { refreshClickOut(); }
void AppState::clickEventsDidSet() { refreshClickOut(); }
void AppState::clickOutEnabledDidSet() { refreshClickOut(); }
void AppState::clickOutBarDidSet() { refreshClickOut(); }
void AppState::clickOutBeatDidSet() { refreshClickOut(); }

void AppState::clickVolumeDidSet()
{
    // A show cue being installed still reaches the engine: the volume belongs to the whole show.
    if (isRestoringPreferences)
        return;
    audioEngine().setVolume(clickVolume());
}

void AppState::isClickMutedDidSet()
{
    if (isRestoringPreferences || installingShowCue)
        return;
    audioEngine().setMuted(isClickMuted());
}

void AppState::accentDownbeatDidSet()
{
    if (isRestoringPreferences || installingShowCue)
        return;
    // Show playback forces the accent when it starts, not here.
    audioEngine().setAccentDownbeat(accentDownbeat());
}

void AppState::conductorKeepOnTopDidSet()
{
    // The audience window keeps its level.
    if (!conductorWindow)
        return;
    if (QWidget* window = conductorWindow->window())
        setWindowLevel(*window, conductorKeepOnTop() ? WindowLevel::floating : WindowLevel::normal);
}

void AppState::isSavingShowDidSet()
{
    // Film loads and drops still under way drop their results.
    if (isSavingShow())
        importGeneration = Uuid::random();
}

void AppState::isExportingDidSet()
{
    // Film loads, film choices and drops still under way drop their results.
    if (isExporting())
        importGeneration = Uuid::random();
}

// A visual selection and a click-event selection never coexist; its lookup is made again when next asked.
void AppState::selectedStreamerIDsDidSet()
{
    selectedStreamerLookup_.reset();
    selectedStreamerPlaces_.reset();
    if (!selectedStreamerIDs().empty())
        setSelectedClickEventID(std::nullopt);
}

void AppState::selectedPunchIDsDidSet()
{
    selectedPunchLookup_.reset();
    selectedPunchPlaces_.reset();
    if (!selectedPunchIDs().empty())
        setSelectedClickEventID(std::nullopt);
}

void AppState::selectedFlutterIDsDidSet()
{
    selectedFlutterLookup_.reset();
    selectedFlutterPlaces_.reset();
    if (!selectedFlutterIDs().empty())
        setSelectedClickEventID(std::nullopt);
}

namespace {

const UuidLookup& lookupOf(std::optional<UuidLookup>& cached, const AppState::IDSet& ids)
{
    if (!cached)
        cached.emplace(ids);
    return *cached;
}

template <class Event>
const std::vector<std::size_t>& placesOf(std::optional<std::vector<std::size_t>>& cached,
                                         const std::vector<Event>& events, const UuidLookup& selected)
{
    if (cached)
        return *cached;
    cached.emplace();
    if (!selected.empty())
        for (std::size_t i = 0; i < events.size(); ++i)
            if (selected.contains(events[i].id))
                cached->push_back(i);
    return *cached;
}

} // namespace

const UuidLookup& AppState::selectedStreamerLookup() const
{
    return lookupOf(selectedStreamerLookup_, selectedStreamerIDs());
}

const UuidLookup& AppState::selectedPunchLookup() const { return lookupOf(selectedPunchLookup_, selectedPunchIDs()); }

const UuidLookup& AppState::selectedFlutterLookup() const
{
    return lookupOf(selectedFlutterLookup_, selectedFlutterIDs());
}

const std::vector<std::size_t>& AppState::selectedStreamerPlaces() const
{
    return placesOf(selectedStreamerPlaces_, activeStreamers(), selectedStreamerLookup());
}

const std::vector<std::size_t>& AppState::selectedPunchPlaces() const
{
    return placesOf(selectedPunchPlaces_, activePunches(), selectedPunchLookup());
}

const std::vector<std::size_t>& AppState::selectedFlutterPlaces() const
{
    return placesOf(selectedFlutterPlaces_, activeFlutters(), selectedFlutterLookup());
}
