#pragma once

#include "Show/ShowCueTiming.h"

#include <optional>
#include <vector>

// The one time order of a show's cues and what it decides: the current and presented cue at a
// film time, each cue's entrance, and overlapping cues. Pure functions over timing rows.
namespace ShowSchedule {

// The enabled rows by start, equal starts by identifier text; stable.
std::vector<ShowCueTiming> ordered(const std::vector<ShowCueTiming>& cues);

// The playing cue at a time (the later one of two), else the earliest cue in its lead-in.
std::optional<ShowCueTiming> current(double at, const std::vector<ShowCueTiming>& orderedCues);

// The cue whose overlays are drawn at a time: the current cue, else the latest one in its post-roll.
std::optional<ShowCueTiming> presentation(double at, const std::vector<ShowCueTiming>& cues);

// Each cue at the first boundary moment at which it is current, in time order.
std::vector<ShowCueEntrance> entrances(const std::vector<ShowCueTiming>& cues);

// Pairs of enabled cues of which the earlier still runs 1e-7 s after the later one starts.
std::vector<ShowCueOverlap> overlaps(const std::vector<ShowCueTiming>& cues);

// The same overlaps gathered in one sweep into runs of cues that overlap each other, so their cost
// grows with the cues, not with their pairs: a cue that starts while a cue of the run still runs
// joins that run.
std::vector<ShowCueOverlapGroup> overlapGroups(const std::vector<ShowCueTiming>& cues);
// Whether `cue` overlaps another enabled cue.
bool overlapsAnother(const std::vector<ShowCueOverlapGroup>& groups, const Uuid& cue);

} // namespace ShowSchedule
