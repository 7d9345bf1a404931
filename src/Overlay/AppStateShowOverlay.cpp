// What the overlay needs of the open show at the current position: the act's timing rows with the
// working cue's live values, whether the working cue's own layers apply, and the show texts' input.

#include "Show/ShowSchedule.h"
#include "State/AppState.h"

#include <algorithm>
#include <cmath>

std::vector<ShowCueTiming> AppState::showTimings()
{
    if (!show())
        return {};
    // A copy, so the live values written below never reach the stored show.
    std::vector<ShowCueTiming> rows = show()->timings();
    const ShowAct* act = show()->activeAct();
    if (!act || !act->selectedCueID)
        return rows;
    for (ShowCueTiming& row : rows) {
        if (row.id != *act->selectedCueID)
            continue;
        // The working cue is shown with its edits before they are captured.
        row.name = cueName();
        row.start = selectedCueFilmStart();
        // The added time is reported as post-roll instead, so 65 s in total with 5 s added gives a
        // duration of 60. The floor keeps the duration above zero.
        row.duration = std::max(totalVideoDuration() - additionalVideoTime(), 0.01);
        const CountInPlan& plan = countInPlan();
        // Times before the cue's start are negative, and the earlier of content and count-in wins.
        // Eight beats of 0.5 s reach -4; content at -4.3 is earlier and rounds up to a lead-in of
        // 5 whole seconds.
        const double earliest = std::min(earliestContentStartTime(), -(static_cast<double>(plan.beatCount()) * plan.beatDuration()));
        row.leadIn = earliest < 0 ? std::ceil(-earliest) : 0;
        row.postRoll = additionalVideoTime();
    }
    return rows;
}

bool AppState::showCueLayers()
{
    if (!midiParser())
        return false;
    // Outside show playback the layers end with the video if a show is open, and have no end
    // without one.
    if (!isShowPlayback())
        return !show() || playheadPosition() < totalVideoDuration();
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    const std::optional<ShowCueTiming> presented = ShowSchedule::presentation(showPosition, showTimings());
    const std::optional<Uuid> selected = act ? act->selectedCueID : std::nullopt;
    // With no cue at this position, the layers stay only if no cue is selected.
    if (!presented)
        return !selected;
    return selected && presented->id == *selected;
}

std::optional<ShowOverlaySnapshot> AppState::showOverlaySnapshot()
{
    if (!show())
        return std::nullopt;
    std::vector<ShowCueTiming> rows = showTimings();
    // The entrances are recomputed only when a row differs, which includes live edits of the
    // working cue. This must stay ahead of the move below, which gives the rows away.
    if (!cachedShowCountdownSchedule || cachedShowCountdownSchedule->cues != rows)
        cachedShowCountdownSchedule = AppStateTypes::ShowCountdownSchedule{rows, ShowSchedule::entrances(rows)};
    const ShowProject& project = *show();
    const ShowAct* act = project.activeAct();
    ShowOverlaySnapshot snapshot;
    snapshot.timecode = project.timecodeStyle;
    snapshot.nextCue = project.nextCueStyle;
    snapshot.countdown = project.countdownStyle;
    snapshot.cues = std::move(rows);
    snapshot.scheduledEntrances = cachedShowCountdownSchedule->entrances;
    snapshot.origin = showOriginSeconds();
    snapshot.cueStart = selectedCueFilmStart();
    snapshot.frameRate = act ? act->frameRate : 24;
    // A semicolon in the origin, as in 01:00:00;00, selects drop-frame counting.
    snapshot.dropFrame = act && act->origin.find(';') != std::string::npos;
    snapshot.onlyInGaps = project.nextCueOnlyInGaps;
    snapshot.prefix = project.nextCuePrefix;
    snapshot.countdownPrefix = project.countdownPrefix.value_or("");
    return snapshot;
}
