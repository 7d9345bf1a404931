// The timing of the open cue that the state derives from its MIDI file, click settings and events.

#include "Project/VelmoraProject.h"
#include "State/AppState.h"

#include <algorithm>

// Both are rebuilt on every read: their caches are keyed by the click revision, which only the
// click-setting observers advance.
std::vector<ClickEvent> AppState::resolvedClickEvents()
{
    return VelmoraProject::resolveClickEvents(clickEvents(), clickOutEnabled(), clickOutBar(), clickOutBeat(),
                                              startingBar());
}

CountInPlan AppState::countInPlan()
{
    const auto& parser = midiParser();
    if (!parser)
        return CountInPlan::none();
    return CountInPlan(countInBeats(), *parser, clickPulse(), resolvedClickEvents(), startingBar());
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
