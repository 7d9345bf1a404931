/*
 * Builds the show texts for one moment, each paired with its style, from the snapshot's own values
 * and the show's timing helpers.
 */
#include "Overlay/ShowOverlaySnapshot.h"

#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"

namespace {

std::string joinNonEmpty(const std::string& first, const std::string& second)
{
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    return first + " " + second;
}

} // namespace

std::vector<std::pair<std::string, ShowOverlayStyle>> ShowOverlaySnapshot::labels(double at) const
{
    std::vector<std::pair<std::string, ShowOverlayStyle>> result;
    result.emplace_back(ShowTimecode::string(origin + at, frameRate, dropFrame), timecode);
    if (onlyInGaps && ShowSchedule::presentation(at, cues))
        return result;
    for (const ShowCueEntrance& entrance : scheduledEntrances) {
        // Strictly later: with entrances at 10 and 25 s, a time of 10 s counts down 15 s to the
        // second. The first match is the nearest because the list is in time order.
        if (!(entrance.time > at))
            continue;
        result.emplace_back(joinNonEmpty(prefix, entrance.cue.name), nextCue);
        result.emplace_back(joinNonEmpty(countdownPrefix, ShowTimecode::countdown(entrance.time - at)), countdown);
        break;
    }
    return result;
}
