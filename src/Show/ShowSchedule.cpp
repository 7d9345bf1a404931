#include "Show/ShowSchedule.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_set>

namespace {

// Byte-wise order of the upper-case identifier texts is the order of their bytes.
bool startsBefore(const ShowCueTiming& a, const ShowCueTiming& b)
{
    // An unreadable start sorts last, so the order stays a strict weak order.
    if (std::isnan(a.start) || std::isnan(b.start))
        return !std::isnan(a.start) && std::isnan(b.start);
    if (a.start != b.start)
        return a.start < b.start;
    return a.id < b.id;
}

} // namespace

namespace ShowSchedule {

std::vector<ShowCueTiming> ordered(const std::vector<ShowCueTiming>& cues)
{
    std::vector<ShowCueTiming> result;
    result.reserve(cues.size());
    std::copy_if(cues.begin(), cues.end(), std::back_inserter(result), [](const auto& cue) { return cue.enabled; });
    std::stable_sort(result.begin(), result.end(), startsBefore);
    return result;
}

std::optional<ShowCueTiming> current(double at, const std::vector<ShowCueTiming>& orderedCues)
{
    for (auto it = orderedCues.rbegin(); it != orderedCues.rend(); ++it) {
        if (it->start <= at && at < it->start + it->duration)
            return *it;
    }
    for (const auto& cue : orderedCues) {
        if (cue.start - cue.leadIn <= at && at < cue.start)
            return cue;
    }
    return std::nullopt;
}

std::optional<ShowCueTiming> presentation(double at, const std::vector<ShowCueTiming>& cues)
{
    const auto rows = ordered(cues);
    if (auto playing = current(at, rows))
        return playing;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const double postRoll = std::isfinite(it->postRoll) && it->postRoll > 0 ? it->postRoll : 0;
        const double end = it->start + it->duration;
        if (at >= end && at < end + postRoll)
            return *it;
    }
    return std::nullopt;
}

std::vector<ShowCueEntrance> entrances(const std::vector<ShowCueTiming>& cues)
{
    const auto rows = ordered(cues);
    std::vector<double> moments;
    moments.reserve(rows.size() * 3);
    for (const auto& cue : rows) {
        // No cue is current at an undefined moment, so those moments are left out.
        for (double moment : {cue.start - cue.leadIn, cue.start, cue.start + cue.duration}) {
            if (!std::isnan(moment))
                moments.push_back(moment);
        }
    }
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());

    std::vector<ShowCueEntrance> result;
    std::unordered_set<Uuid> seen;
    for (double moment : moments) {
        auto cue = current(moment, rows);
        if (cue && seen.insert(cue->id).second)
            result.push_back({*cue, moment});
    }
    return result;
}

std::vector<ShowCueOverlap> overlaps(const std::vector<ShowCueTiming>& cues)
{
    std::vector<ShowCueOverlap> result;
    std::vector<ShowCueTiming> running;
    for (const auto& cue : ordered(cues)) {
        std::erase_if(running, [&](const auto& r) { return r.start + r.duration <= cue.start + 1e-7; });
        if (cue.duration > 0) {
            for (const auto& r : running)
                result.push_back({r, cue});
            running.push_back(cue);
        }
    }
    return result;
}

std::vector<ShowCueOverlapGroup> overlapGroups(const std::vector<ShowCueTiming>& cues)
{
    std::vector<ShowCueOverlapGroup> result;
    ShowCueOverlapGroup run;
    // The ends of the run's cues still running, soonest first; an end that is not a number never
    // comes, as no comparison lets it go.
    std::priority_queue<double, std::vector<double>, std::greater<>> ends;
    std::size_t endless = 0;
    double runEnd = 0;     // the latest end of the run's cues
    double coveredTo = 0;  // where the run's time with two or more cues ends, so far
    const auto close = [&] {
        if (run.cues.size() > 1)
            result.push_back(std::move(run));
        run = {};
    };
    for (auto& cue : ordered(cues)) {
        while (!ends.empty() && ends.top() <= cue.start + 1e-7)
            ends.pop();
        if (ends.empty() && endless == 0)
            close();
        if (!(cue.duration > 0))
            continue;
        const double end = cue.start + cue.duration;
        if (!run.cues.empty()) {
            // While this cue runs beside the run's latest end, two or more run at once.
            const double from = std::max(cue.start, coveredTo);
            const double to = std::min(runEnd, end);
            if (to > from)
                run.overlapLength += to - from;
            coveredTo = std::max(coveredTo, to);
            runEnd = std::max(runEnd, end);
        } else {
            runEnd = end;
            coveredTo = cue.start;
        }
        if (std::isnan(end))
            ++endless;
        else
            ends.push(end);
        run.cues.push_back(std::move(cue));
    }
    close();
    return result;
}

bool overlapsAnother(const std::vector<ShowCueOverlapGroup>& groups, const Uuid& cue)
{
    return std::any_of(groups.begin(), groups.end(), [&cue](const ShowCueOverlapGroup& group) {
        return std::any_of(group.cues.begin(), group.cues.end(), [&cue](const ShowCueTiming& timing) { return timing.id == cue; });
    });
}

} // namespace ShowSchedule
