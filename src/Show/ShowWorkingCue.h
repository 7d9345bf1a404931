#pragma once

#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <algorithm>
#include <cmath>

// What the show reads of the working cue: its lead-in, its length and where its playhead starts.
namespace ShowWorkingCue {

// The earliest moment the cue reaches before its zero: the count-in start or the earliest event.
inline double leadInReach(AppState& app)
{
    const CountInPlan& plan = app.countInPlan();
    return std::min(app.earliestContentStartTime(), -(static_cast<double>(plan.beatCount()) * plan.beatDuration()));
}

// Whole seconds of lead-in before the cue's zero.
inline double leadIn(AppState& app)
{
    const double m = leadInReach(app);
    return m < 0 ? std::ceil(-m) : 0.0;
}

// Where the cue's playhead starts: the lead-in start rounded outward to a whole second.
inline double startPosition(AppState& app)
{
    const double m = leadInReach(app);
    return m < 0 ? -std::ceil(-m) : 0.0;
}

// The cue's content length without its post-roll, at least 0.01 s.
inline double duration(const AppState& app)
{
    const double length = app.totalVideoDuration() - app.additionalVideoTime();
    return std::isfinite(length) ? std::max(length, 0.01) : 0.01;
}

inline ShowAct* activeAct(std::optional<ShowProject>& show)
{
    return show && !show->acts.empty() ? &show->acts[show->activeIndex()] : nullptr;
}

inline const ShowCue* findCue(const ShowAct* act, const Uuid& id)
{
    if (!act)
        return nullptr;
    for (const ShowCue& cue : act->cues)
        if (cue.id == id)
            return &cue;
    return nullptr;
}

// A start timecode on the same frame in the act's numbering (drop frame when its origin is written
// so); a start already in that numbering, or one that does not read at the act's rate, as it is.
inline std::string numbered(const ShowAct& act, const std::string& start)
{
    const bool dropFrame = act.origin.find(';') != std::string::npos;
    if ((start.find(';') != std::string::npos) == dropFrame)
        return start;
    const auto at = ShowTimecode::seconds(start, act.frameRate);
    return at ? ShowTimecode::string(*at, act.frameRate, dropFrame) : start;
}

// Writes every cue start of the act in its numbering: one act never mixes the two.
inline void conformCueStarts(ShowAct& act)
{
    for (ShowCue& cue : act.cues)
        cue.project.smpteTimecode = numbered(act, cue.project.smpteTimecode);
}

// Export or show save running.
inline bool busy(const AppState& app) { return app.isExporting() || app.isSavingShow(); }

} // namespace ShowWorkingCue
