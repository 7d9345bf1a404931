/*
 * Greedy packing: cues are sorted by the moment they begin to occupy a lane, then each takes the
 * lowest lane that is already free, or opens a new one.
 */
#include "Show/ShowTimelineMath.h"

#include <algorithm>
#include <cmath>

namespace ShowTimelineMath {

std::unordered_map<Uuid, int> lanes(const std::vector<ShowCueTiming>& cues)
{
    struct Row {
        const ShowCueTiming* cue;
        double laneStart;
    };
    std::vector<Row> rows;
    for (const auto& cue : cues) {
        if (!std::isfinite(cue.start) || !(cue.duration > 0) || !std::isfinite(cue.start + cue.duration))
            continue;
        const double leadIn = cue.leadIn > 0 ? cue.leadIn : 0; // a NaN lead-in counts as none
        rows.push_back({&cue, cue.enabled ? cue.start - leadIn : cue.start});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.laneStart != b.laneStart)
            return a.laneStart < b.laneStart;
        return a.cue->id < b.cue->id;
    });

    std::unordered_map<Uuid, int> result;
    std::vector<double> laneEnds;
    for (const auto& row : rows) {
        // Touching is allowed, as the end is not part of the span: without lead-ins, cues at 0 to
        // 10, 5 to 8 and 10 to 12 get lanes 0, 1 and 0.
        auto lane = std::find_if(laneEnds.begin(), laneEnds.end(), [&](double end) { return end <= row.laneStart; });
        if (lane == laneEnds.end())
            lane = laneEnds.insert(laneEnds.end(), 0.0);
        *lane = row.cue->start + row.cue->duration;
        result[row.cue->id] = static_cast<int>(lane - laneEnds.begin());
    }
    return result;
}

} // namespace ShowTimelineMath
