/*
 * Builds the snapshot from three event lists and computes a group move of the named events. The
 * move runs in two passes: one measures the time span of the named events, the other shifts them
 * in a copy by a single clamped offset, so their spacing is kept and the source snapshot stays
 * unchanged.
 */
#include "Timeline/TimelineEventSnapshot.h"

#include "Platform/UuidLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

TimelineEventSnapshot::TimelineEventSnapshot(std::vector<StreamerConfig> streamers, std::vector<PunchConfig> punches,
                                             std::vector<FlutterConfig> flutters)
    : streamers(std::move(streamers)), punches(std::move(punches)), flutters(std::move(flutters))
{
}

TimelineEventSnapshot TimelineEventSnapshot::moved(const std::set<Uuid>& movedStreamers, const std::set<Uuid>& movedPunches,
                                                   const std::set<Uuid>& movedFlutters, double delta, double lower,
                                                   double upper) const
{
    const UuidLookup streamerIDs(movedStreamers), punchIDs(movedPunches), flutterIDs(movedFlutters);
    // The infinities are the neutral start for min and max, so the first event found sets both
    // ends.
    double earliest = std::numeric_limits<double>::infinity();
    double latest = -std::numeric_limits<double>::infinity();
    bool any = false;
    auto extend = [&](double from, double to) {
        any = true;
        earliest = std::min(earliest, from);
        latest = std::max(latest, to);
    };
    for (const auto& streamer : streamers)
        if (streamerIDs.contains(streamer.id))
            extend(streamer.punchTime - streamer.duration, streamer.punchTime);
    for (const auto& punch : punches)
        if (punchIDs.contains(punch.id))
            extend(punch.punchTime, punch.punchTime);
    for (const auto& flutter : flutters)
        if (flutterIDs.contains(flutter.id))
            extend(flutter.flutterTime, flutter.flutterTime);
    if (!any || !std::isfinite(delta))
        return *this;

    const double roomBefore = lower - earliest;
    const double roomAfter = upper - latest;
    // Each limit stops at zero, so a group already outside a bound may stay or move inwards but is
    // not pushed. With bounds 0 and 100 and a group from 3 to 98, a delta of -5 becomes -3 and +5
    // becomes 2.
    const double applied = std::min(std::max(delta, std::min(0.0, roomBefore)), std::max(0.0, roomAfter));

    TimelineEventSnapshot result = *this;
    for (auto& streamer : result.streamers)
        if (streamerIDs.contains(streamer.id))
            streamer.punchTime += applied;
    for (auto& punch : result.punches)
        if (punchIDs.contains(punch.id))
            punch.punchTime += applied;
    for (auto& flutter : result.flutters)
        if (flutterIDs.contains(flutter.id))
            flutter.flutterTime += applied;
    return result;
}
