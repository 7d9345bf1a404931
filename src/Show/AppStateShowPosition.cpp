// The show position on the active act's film: the act's length, seeking, the playback tick with its
// cue hand-over, and the act's click schedule. The timing rows and what the overlay draws are the
// overlay's (Overlay/AppStateShowOverlay.cpp).

#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"

#include <algorithm>
#include <cmath>

using namespace ShowWorkingCue;

namespace {

// Slack in seconds for comparing beat times, so that rounding neither lets a beat slip in at a
// cue's very end nor makes a gate at the beat's own time come late.
constexpr double tolerance = 1e-7;

// The one rule of which cue is current at a film time (the later playing cue, else the earliest in its lead-in).
std::optional<Uuid> currentAt(double at, const std::vector<ShowCueTiming>& orderedRows)
{
    if (auto cue = ShowSchedule::current(at, orderedRows))
        return cue->id;
    return std::nullopt;
}

} // namespace

// The longest of one second, the active act's film and the end of each timing row with its
// post-roll. A film of 60 s with a row starting at 50, lasting 12 and rolling on for 3 gives 65.
// Values that are not finite are passed over, so the length worked out here is finite and at least
// 1.
double AppState::showDuration() const
{
    if (showPlaybackHooks.showDuration)
        return showPlaybackHooks.showDuration();
    double length = 1;
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (act && act->video && std::isfinite(act->video->duration))
        length = std::max(length, act->video->duration);
    for (const ShowCueTiming& row : const_cast<AppState*>(this)->showTimings()) {
        const double postRoll = std::isfinite(row.postRoll) ? std::max(row.postRoll, 0.0) : 0.0;
        const double end = row.start + row.duration + postRoll;
        if (std::isfinite(end))
            length = std::max(length, end);
    }
    return length;
}

void AppState::updateShowPosition(double time)
{
    // Stays raised through the cue hand-over and the position update, so a return added in between
    // would have to lower it too.
    advancingShow = true;
    const auto presented = ShowSchedule::presentation(time, showTimings());
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    // With no cue to present, the selected one stays installed. The capture has to precede the
    // install, while the outgoing cue is still the selected one.
    if (presented && act && act->selectedCueID != presented->id) {
        captureCurrentCue();
        installShowCue(presented->id, true);
    }
    showPosition = time;
    // The playhead counts from the selected cue's start, so this must follow the hand-over: film
    // time 42 in a cue starting at 30 puts it at 12.
    setPlayheadPosition(time - selectedCueFilmStart());
    filmTimePublisher().send(time);
    advancingShow = false;
}

void AppState::seekFilm(double to)
{
    if (showPlaybackHooks.seekFilm) {
        showPlaybackHooks.seekFilm(to);
        return;
    }
    // std::clamp would let a NaN through, so a target that is not finite is turned away before
    // anything is stopped or moved.
    if (!std::isfinite(to) || !show())
        return;
    captureCurrentCue();
    setIsShowPlayback(true);
    audioEngine().stop();
    playbackFilmStart = std::clamp(to, 0.0, showDuration());
    // The click schedule must be ready before the audio engine is started with it below.
    if (isPlaying())
        rebuildShowClicks();
    updateShowPosition(playbackFilmStart);
    // The moment at which playbackFilmStart is due. It is read after the position update, so the
    // time a cue change takes does not eat into the lead.
    playbackHostStart = transportNow() + AudioPlaybackEngine::transportLeadTime;
    if (isPlaying()) {
        audioEngine().setMuted(isClickMuted());
        const double end = showDuration();
        if (std::isfinite(playbackFilmStart) && std::isfinite(playbackHostStart) && std::isfinite(end))
            audioEngine().start(playbackFilmStart, showClickMap, playbackHostStart, end);
    }
    // Runs when paused as well, and hands the video the same host start as the audio.
    referenceVideo().synchronize(showPosition, isPlaying(), true, playbackHostStart);
}

void AppState::advanceShow(double to, std::optional<double> hostTime)
{
    if (showPlaybackHooks.advanceShow) {
        showPlaybackHooks.advanceShow(to, hostTime);
        return;
    }
    const double host = hostTime.value_or(transportNow());
    const double end = showDuration();
    // At or past the end the position is pinned to the end itself, playing is switched off, and
    // the video is synchronized as stopped with no host time.
    if (to >= end) {
        updateShowPosition(end);
        setIsPlaying(false);
        referenceVideo().synchronize(showPosition, false, true, std::nullopt);
        return;
    }
    updateShowPosition(to);
    referenceVideo().synchronize(to, true, false, host);
}

void AppState::rebuildShowClicks()
{
    if (showPlaybackHooks.rebuildShowClicks) {
        showPlaybackHooks.rebuildShowClicks();
        return;
    }
    captureCurrentCue();
    // Emptied before the early returns, so a missing show or act leaves no clicks behind from an
    // earlier build.
    showClickMap.clear();
    if (!show())
        return;
    const std::vector<ShowCueTiming> rows = ShowSchedule::ordered(showTimings());
    const ShowAct* act = show()->activeAct();
    if (!act)
        return;
    std::vector<ClickBeat> result;
    for (const ShowCue& cue : act->cues) {
        const auto parserAt = cueParsers.find(cue.id);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ShowCueTiming& r) { return r.id == cue.id; });
        if (!cue.enabled || parserAt == cueParsers.end() || !parserAt->second || row == rows.end())
            continue;
        const MIDIParser& parser = *parserAt->second;
        const VelmoraProject& p = cue.project;
        const std::vector<ClickEvent> events = p.resolvedClickEvents();
        const ClickPulse pulse = p.resolvedClickPulse();
        const CountInPlan plan(p.countInBeats.value_or(0), parser, pulse, events, p.startingBar);
        // The clicks stop at the shorter of the parsed music and the cue's duration.
        const double length = std::min(parser.trueDurationInSeconds(), cue.duration);
        if (!std::isfinite(length) || length < 0)
            continue;

        std::vector<ClickBeat> beats = ClickMap::countInBeats(plan);
        const std::vector<ClickBeat> grid = ClickPulseMap::cue(parser, pulse, events, length);
        beats.insert(beats.end(), grid.begin(), grid.end());
        // Written as a negated comparison so that a beat with a NaN time is dropped too. With a
        // length of 10, a beat at 9.5 stays and one at 10 goes.
        std::erase_if(beats, [&](const ClickBeat& beat) { return !(beat.time < length - tolerance); });

        // The click-in and click-out gates, in their normalised order.
        std::vector<std::pair<double, bool>> gates; // time, turns the click on
        for (const ClickEvent& event : ClickAutomation::normalized(events))
            if (event.kind != ClickEvent::Kind::pulse)
                gates.emplace_back(ClickAutomation::time(event, parser), event.kind == ClickEvent::Kind::clickIn);
        std::size_t nextGate = 0;
        bool on = true;
        const bool accent = p.accentDownbeat.value_or(true);
        for (const ClickBeat& beat : beats) {
            // Gates and beats are walked forward together, so both must be in time order. With a
            // click-out at 4 and a click-in at 8, the beat at 3.5 sounds, those from 4 up to 8 are
            // silent, and the one at 8 sounds again. Of gates at one moment, the last decides.
            while (nextGate < gates.size() && gates[nextGate].first <= beat.time + tolerance)
                on = gates[nextGate++].second;
            if (!on || !(beat.time < cue.duration - tolerance))
                continue;
            const double at = beat.time + row->start;
            // Where cues overlap, only the current one clicks. A count-in beat at -2 of a cue
            // starting at 30 falls at film time 28, and is kept only if this cue is already
            // current there.
            if (at < 0 || currentAt(at, rows) != cue.id)
                continue;
            result.push_back(ClickBeat{at, beat.isDownbeat && accent, length + row->start});
        }
    }
    // Cues are visited in the act's stored order, which need not be film order; beats at equal
    // times keep that order.
    std::stable_sort(result.begin(), result.end(), [](const ClickBeat& a, const ClickBeat& b) { return a.time < b.time; });
    showClickMap = std::move(result);
}
