// The event move snapshot read from and written to the state.

#include "State/AppState.h"
#include "Timeline/TimelineEventSnapshot.h"

TimelineEventSnapshot::TimelineEventSnapshot(const AppState& state)
    : streamers(state.activeStreamers()), punches(state.activePunches()), flutters(state.activeFlutters())
{
}

void TimelineEventSnapshot::apply(AppState& state) const
{
    state.setActiveStreamers(streamers);
    state.setActivePunches(punches);
    state.setActiveFlutters(flutters);
}
