/*
 * Decides by interval arithmetic alone whether cue texts or announcements of later cues appear
 * within an exported span. Each cue counts as shown from its start minus lead-in to its end plus
 * post-roll, all in seconds on one timeline. Both span tests refuse a non-finite or empty span,
 * and disabled cues never count as shown. The results feed the choice of which overlay fonts have
 * to be installed.
 */
#include "ExportWorkflow/FontReviewAudit.h"

#include "Show/ShowSchedule.h"

#include <algorithm>
#include <cmath>

namespace {

// A negative or non-finite post-roll counts as none, so it cannot shorten the cue or turn the
// comparisons into NaN.
double usablePostRoll(const ShowCueTiming& cue)
{
    return std::isfinite(cue.postRoll) && cue.postRoll >= 0 ? cue.postRoll : 0;
}

double leadInStart(const ShowCueTiming& cue) { return cue.start - cue.leadIn; }
double endOf(const ShowCueTiming& cue) { return cue.start + cue.duration; }

} // namespace

std::string OverlayFontIssue::id() const
{
    if (const AppearanceElement* element = target.element())
        return "font-overlay-" + std::string(toString(*element));
    return "font-card-" + target.cardID()->toString();
}

namespace OverlayFontAudit {

bool includesCueText(const std::vector<ShowCueTiming>& timings, double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return false;
    return std::any_of(timings.begin(), timings.end(), [&](const ShowCueTiming& cue) {
        // Strict on both sides, so touching is not enough: a cue at 10 s with lead-in 2, duration
        // 5 and post-roll 1 covers 8 to 16, which a span of 0 to 8 misses and 0 to 8.5 meets.
        return cue.enabled && end > leadInStart(cue) && start < endOf(cue) + usablePostRoll(cue);
    });
}

bool includesUpcomingText(const std::vector<ShowCueTiming>& timings, double start, double end, bool onlyInGaps)
{
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start))
        return false;
    const auto entrances = ShowSchedule::entrances(timings);
    if (entrances.empty())
        return false;
    // From the last entrance on nothing is left to announce, so a span that starts there or later
    // has no upcoming text.
    const double limit = std::min(entrances.back().time, end);
    if (!(limit > start))
        return false;
    if (!onlyInGaps)
        return true;

    // A gap opens either at the span's start or where some cue's display begins or ends, so
    // testing these moments replaces sampling the whole span.
    std::vector<double> candidates{start};
    for (const ShowCueTiming& cue : timings) {
        if (!cue.enabled)
            continue;
        for (double moment : {leadInStart(cue), cue.start, endOf(cue), endOf(cue) + usablePostRoll(cue)})
            if (start <= moment && moment < limit)
                candidates.push_back(moment);
    }
    const auto ordered = ShowSchedule::ordered(timings);
    for (double t : candidates) {
        if (ShowSchedule::current(t, ordered))
            continue;
        // Half-open, so the moment the post-roll ends already counts as free: with an end at 15 s
        // and post-roll 1, 15 is covered and 16 is not.
        const bool inPostRoll = std::any_of(ordered.rbegin(), ordered.rend(), [t](const ShowCueTiming& cue) {
            const double post = usablePostRoll(cue);
            return post > 0 && endOf(cue) <= t && t < endOf(cue) + post;
        });
        if (!inPostRoll)
            return true;
    }
    return false;
}

} // namespace OverlayFontAudit
