// The count-in stamps that stepping and step entry move the playhead through.

#include "Click/ClickMap.h"
#include "State/AppState.h"

#include <cmath>

std::vector<double> AppState::countInNavigationStamps(bool bars)
{
    const CountInPlan& plan = countInPlan();
    if (plan.beatCount() <= 0 || plan.beatDuration() <= 0)
        return {};
    if (!bars)
        return plan.beatTimes();
    std::vector<double> stamps;
    for (const ClickBeat& click : ClickMap::countInBeats(plan))
        if (click.isDownbeat)
            stamps.push_back(click.time);
    // The count-in always opens a bar, even when its first click is not marked as a downbeat.
    const double start = -(static_cast<double>(plan.beatCount()) * plan.beatDuration());
    if (stamps.empty() || std::abs(stamps.front() - start) > 1e-4)
        stamps.insert(stamps.begin(), start);
    return stamps;
}
