// The timing of the open cue that the state derives from its MIDI file, click settings and events.

#include "Project/VelmoraProject.h"
#include "State/AppState.h"

#include <algorithm>

std::vector<ClickEvent> AppState::resolvedClickEvents()
{
    if (!cachedClickEvents || cachedClickEvents->revision != clickRevision
        || cachedClickEvents->startingBar != startingBar()) {
        cachedClickEvents = AppStateTypes::CachedClickEvents{
            clickRevision, startingBar(),
            VelmoraProject::resolveClickEvents(clickEvents(), clickOutEnabled(), clickOutBar(), clickOutBeat(),
                                               startingBar())};
    }
    return cachedClickEvents->events;
}

CountInPlan AppState::countInPlan()
{
    const auto& parser = midiParser();
    if (!parser)
        return CountInPlan::none();
    const std::vector<int> key{countInBeats(), startingBar(), static_cast<int>(clickRevision)};
    if (cachedCountInPlan && cachedCountInKey == key && cachedCountInParser.lock() == parser)
        return *cachedCountInPlan;
    cachedCountInPlan = CountInPlan(countInBeats(), *parser, clickPulse(), resolvedClickEvents(), startingBar());
    cachedCountInKey = key;
    cachedCountInParser = parser;
    return *cachedCountInPlan;
}

double AppState::earliestContentStartTime() const
{
    double earliest = 0;
    for (const auto& streamer : activeStreamers())
        earliest = std::min(earliest, streamer.punchTime - streamer.duration);
    for (const auto& punch : activePunches())
        earliest = std::min(earliest, punch.punchTime);
    for (const auto& flutter : activeFlutters())
        if (auto first = flutter.earliestFlashTime())
            earliest = std::min(earliest, *first);
    return earliest;
}
