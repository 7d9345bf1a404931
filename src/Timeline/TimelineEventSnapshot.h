#pragma once

#include "CueModel/StreamerConfig.h"
#include "Platform/Uuid.h"

#include <set>
#include <vector>

class AppState;

// A copy of the cue's three event lists taken when a press begins on the timeline. Every drag step
// moves events from this copy by the whole offset since the press, so steps never accumulate, and
// the copy tells at the release whether the press changed anything.
struct TimelineEventSnapshot {
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;

    TimelineEventSnapshot() = default;
    TimelineEventSnapshot(std::vector<StreamerConfig> streamers, std::vector<PunchConfig> punches,
                          std::vector<FlutterConfig> flutters);
    // The state's active lists, streamers first.
    explicit TimelineEventSnapshot(const AppState& state);

    // The named events moved together by `delta` seconds, held as a group within [lower, upper]: a
    // streamer spans its start to its hit point, a punch or flutter its own (first) time. A group
    // already past a bound is never pulled back; an undefined delta or no named event moves nothing.
    TimelineEventSnapshot moved(const std::set<Uuid>& streamerIDs, const std::set<Uuid>& punchIDs,
                                const std::set<Uuid>& flutterIDs, double delta, double lower, double upper) const;

    // Writes streamers, punches and flutters back through the state's setters, in that order.
    void apply(AppState& state) const;

    bool operator==(const TimelineEventSnapshot&) const = default;
};
