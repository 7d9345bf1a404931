// The transport of the state: playing and stopping against the host clock, the playhead, the
// per-frame tick that keeps clicks and film in step, and stepping the playhead.

#include "Click/ClickMap.h"
#include "Platform/HostClock.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/PlaybackDisplayLinkDriver.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Element by element; a NaN element never matches.
bool sameKey(const std::vector<double>& a, const std::vector<double>& b)
{
    // The sizes are compared first because this form of std::equal reads as many elements from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

double wallClockNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The last stamp strictly before `time` in an ascending list.
std::optional<double> lastStamp(const std::vector<double>& stamps, double time)
{
    // lower_bound lands on a stamp equal to time, so the element before it is strictly earlier:
    // with 0, 0.5, 1 and time 0.5 the result is 0.
    const auto at = std::lower_bound(stamps.begin(), stamps.end(), time);
    if (at == stamps.begin())
        return std::nullopt;
    return *(at - 1);
}

// The first stamp strictly after `time` in an ascending list.
std::optional<double> firstStamp(const std::vector<double>& stamps, double time)
{
    // upper_bound passes over equal stamps: with 0, 0.5, 1 and time 0.5 the result is 1.
    const auto at = std::upper_bound(stamps.begin(), stamps.end(), time);
    if (at == stamps.end())
        return std::nullopt;
    return *at;
}

} // namespace

// ---- Clocks and show hand-over ----

double AppState::transportNow() const { return transportHostClock ? transportHostClock() : HostClock::now(); }

void AppState::synchronizeFilm(double time, bool playing, bool force, std::optional<double> hostTime)
{
    referenceVideo().synchronize(time, playing, force, hostTime);
}

void AppState::followFilmSoon()
{
    // Several playhead changes in one turn of the loop share a single queued call.
    if (filmFollowPending_)
        return;
    filmFollowPending_ = true;
    // The announcement comes before the value is stored: the film follows on the next turn of the loop.
    QMetaObject::invokeMethod(this, &AppState::followFilm, Qt::QueuedConnection);
}

void AppState::followFilm()
{
    // Cleared before the work, so a change that arrives from here on can queue another pass.
    filmFollowPending_ = false;
    // Playback may have begun since the call was queued; from then on the tick moves the film.
    if (isPlaying())
        return;
    const double time = filmTime();
    if (!std::isfinite(time))
        return;
    ReferenceVideo& video = referenceVideo();
    // Comparing with the parked time, and below with the last published one, keeps repeated calls
    // from seeking to or announcing the same time again.
    if (video.url() && !video.showsFirstPictureOnly() && video.parkedFor() != time)
        video.synchronize(time, false, true, std::nullopt);
    if (filmTimePublisher_.value() != time)
        filmTimePublisher_.send(time);
}

// ---- Playing and stopping ----

void AppState::isPlayingDidSet()
{
    // transportRunning_ is the state last acted on, so setting the same value again neither
    // restarts nor stops anything. It is updated before the start or stop, which makes a nested
    // notification harmless.
    if (isPlaying() == transportRunning_)
        return;
    transportRunning_ = isPlaying();
    if (transportRunning_)
        startPlayback();
    else
        stopPlayback();
}

void AppState::togglePlayback()
{
    bool playable = false;
    if (isShowPlayback()) {
        const auto& open = show();
        playable = open && !open->acts.empty() && !open->acts[open->activeIndex()].cues.empty();
        playable = playable || (referenceVideo().url() && !referenceVideo().showsFirstPictureOnly());
    } else {
        playable = midiParser() != nullptr;
    }
    // Only starting needs something to play: in a show a cue in the active act or a usable film,
    // otherwise a parsed MIDI file. Stopping goes through even if that content has vanished
    // meanwhile.
    if (!isPlaying() && !playable)
        return;
    setIsPlaying(!isPlaying());
}

void AppState::stopAndRewind()
{
    // Stops first, because setPlayheadPosition takes a move during playback for a jump and would
    // restart clicks and film.
    setIsPlaying(false);
    if (isShowPlayback()) {
        seekFilm(0);
        return;
    }
    isPlayheadStepping = true;
    setPlayheadPosition(rewindStart());
    isPlayheadStepping = false;
}

void AppState::startPlayback()
{
    const bool showPlayback = isShowPlayback();
    // These two positions and playbackHostStart below are the origin from which advancePlayheadBy
    // computes every later position, so they must be captured together.
    playbackStartPosition = playheadPosition();
    playbackFilmStart = filmTime();
    auto& engine = audioEngine();
    engine.setVolume(clickVolume());
    // A show accents its downbeats whatever the setting says.
    engine.setAccentDownbeat(showPlayback || accentDownbeat());
    if (showPlayback && show())
        rebuildShowClicks();
    std::vector<ClickBeat> clicks = showPlayback ? showClickMap : clickMap();

    auto driver = makePlaybackDisplayLinkDriver ? makePlaybackDisplayLinkDriver()
                                                : std::make_shared<PlaybackDisplayLinkDriver>();
    // The driver's callback can outlive the state; the QPointer then reads null and the tick does
    // nothing.
    driver->start(true, [self = QPointer<AppState>(this)](double interval) {
        if (self)
            self->advancePlayheadBy(interval);
    });
    playbackDisplayLinkDriver = std::move(driver); // the one it replaces stops as it goes

    // Clicks and film get the same host time slightly in the future, which leaves both time to
    // prepare; the playhead waits for it too.
    playbackHostStart = transportNow() + AudioPlaybackEngine::transportLeadTime;
    engine.setMuted(isClickMuted());
    // Remembers which clicks the engine was given, so that the tick can notice when the list has
    // changed.
    scheduledClickMapKey = cachedClickMapKey;
    // Position and end must lie on the same axis: film time and the whole show's length in a show,
    // otherwise the cue's playhead and its length.
    const double position = showPlayback ? filmTime() : playheadPosition();
    const double end = showPlayback ? showDuration() : totalVideoDuration();
    // A value that is not finite skips only the clicks; the film is still started below.
    if (std::isfinite(position) && std::isfinite(playbackHostStart) && std::isfinite(end))
        engine.start(position, std::move(clicks), playbackHostStart, end);
    synchronizeFilm(playbackFilmStart, true, true, playbackHostStart);
}

// Leaves the playhead where the last tick put it and parks the film there; going back to the start
// is up to stopAndRewind.
void AppState::stopPlayback()
{
    if (playbackDisplayLinkDriver)
        playbackDisplayLinkDriver->stop();
    playbackDisplayLinkDriver.reset();
    audioEngine().stop();
    synchronizeFilm(filmTime(), false, true, std::nullopt);
}

// The interval is ignored: the position follows from the host clock, so late or dropped frames add
// no drift. With start position 12, host start 100.04 and now 101.54 the playhead is at 13.5.
void AppState::advancePlayheadBy(double)
{
    if (!isPlaying())
        return;
    const double now = transportNow();
    // Holds the playhead during the lead time; written as a negation so that a NaN clock also
    // returns.
    if (!(now >= playbackHostStart))
        return;
    if (isShowPlayback() && show()) {
        advanceShow(playbackFilmStart + now - playbackHostStart, now);
        return;
    }
    const double position = (playbackStartPosition + now) - playbackHostStart;
    const double end = totalVideoDuration();
    if (position >= end) {
        // advancingCue marks the move as the transport's own. Without it setPlayheadPosition would
        // see a jump during playback and restart the clicks and film on each tick.
        advancingCue = true;
        setPlayheadPosition(end);
        advancingCue = false;
        setIsPlaying(false);
        return;
    }
    const auto& clicks = clickMap();
    // The clicks changed while playing: the engine takes the new list but keeps its clock, so the
    // beat does not shift.
    if (!sameKey(scheduledClickMapKey, cachedClickMapKey)) {
        scheduledClickMapKey = cachedClickMapKey;
        audioEngine().replaceClicks(clicks, end);
    }
    advancingCue = true;
    setPlayheadPosition(position);
    advancingCue = false;
    synchronizeFilm(filmTime(), true, false, now);
}

void AppState::setPlayheadPosition(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // Only a real change made from outside the transport counts as a jump; ticks, show advances
    // and cue installation set their flags to be left out.
    const bool jump = seconds != _playheadPosition && !advancingCue && !advancingShow && !installingShowCue;
    _playheadPosition = seconds;
    playheadPublisher_.send(seconds);
    playheadTime = seconds;
    if (!installingShowCue && !advancingShow && !isPlaying()) {
        synchronizeFilm(filmTime(), false, false, std::nullopt);
        filmTimePublisher_.send(filmTime());
    } else if (!isPlaying()) {
        followFilmSoon(); // a cue being installed moves the film once it is in
    }
    if (!jump || !isPlaying())
        return;
    // A jump while playing restarts clicks and film at the new position, just ahead of now.
    playbackStartPosition = seconds;
    playbackHostStart = transportNow() + AudioPlaybackEngine::transportLeadTime;
    playbackFilmStart = filmTime();
    const auto& clicks = clickMap();
    scheduledClickMapKey = cachedClickMapKey;
    if (std::isfinite(playbackHostStart) && std::isfinite(totalVideoDuration()))
        audioEngine().start(seconds, clicks, playbackHostStart, totalVideoDuration());
    synchronizeFilm(filmTime(), true, true, playbackHostStart);
}

// Leaves the state's own click volume untouched, so the next startPlayback puts clickVolume()
// back.
void AppState::updateEngineVolumeDirectly(float volume) { audioEngine().setVolume(volume); }

// ---- Stepping ----

void AppState::handleArrowKeyDown(int keyCode)
{
    if (keyCode != leftArrowKeyCode && keyCode != rightArrowKeyCode)
        return;
    // Pausing before the step makes it a plain move instead of a jump that restarts the clicks.
    // The flag survives key repeats, since by then playback is already paused, and tells
    // handleArrowKeyUp to resume.
    if (isPlaying()) {
        setIsPlaying(false);
        pausedForArrowScrub = true;
    }
    if (keyCode == leftArrowKeyCode) {
        leftArrowKeyHeld = true;
        stepPlayheadBackward();
    } else {
        rightArrowKeyHeld = true;
        stepPlayheadForward();
    }
}

void AppState::handleArrowKeyUp(int keyCode)
{
    if (keyCode == leftArrowKeyCode)
        leftArrowKeyHeld = false;
    else if (keyCode == rightArrowKeyCode)
        rightArrowKeyHeld = false;
    else
        return;
    // With both arrows down, letting go of one keeps the pause; playback resumes after the last,
    // and only if an arrow key had paused it.
    if (leftArrowKeyHeld || rightArrowKeyHeld || !pausedForArrowScrub)
        return;
    pausedForArrowScrub = false;
    setIsPlaying(true);
}

void AppState::stepPlayheadBackward() { stepPlayhead(false); }

void AppState::stepPlayheadForward() { stepPlayhead(true); }

std::vector<double> AppState::cueNavigationStamps() const
{
    const auto& parser = midiParser();
    if (!parser)
        return {};
    return snapToBarsInBarsAndBeats() ? parser->downbeatTimestamps() : parser->beatTimestamps();
}

std::vector<double> AppState::countInNavigationStamps(bool bars)
{
    const CountInPlan& plan = countInPlan();
    // The negated comparison also turns away a NaN duration.
    if (plan.beatCount() <= 0 || !(plan.beatDuration() > 0))
        return {};
    if (!bars)
        return plan.beatTimes();
    std::vector<double> stamps;
    for (const ClickBeat& beat : ClickMap::countInBeats(plan))
        if (beat.isDownbeat)
            stamps.push_back(beat.time);
    // Count-in times are negative, with the cue starting at 0: four beats of 0.5 s begin at -2.
    // The tolerance below avoids a second stamp right beside a first downbeat that differs only by
    // rounding.
    const double start = -(static_cast<double>(plan.beatCount()) * plan.beatDuration());
    if (stamps.empty() || std::abs(stamps.front() - start) > 1e-4)
        stamps.insert(stamps.begin(), start);
    return stamps;
}

void AppState::stepPlayhead(bool forward)
{
    const double direction = forward ? 1 : -1;
    if (isShowPlayback()) {
        const auto& open = show();
        // The active act's frame rate sets the step, or 24 when there is no act; the emptiness
        // check must come before the indexing.
        const double fps = open && !open->acts.empty() ? open->acts[open->activeIndex()].frameRate : 24;
        seekFilm(filmTime() + direction / ShowTimecode::rate(fps));
        return;
    }
    if (isPlaying()) {
        const double now = transportWallClock ? transportWallClock() : wallClockNow();
        // A step during playback is a jump that restarts clicks and film, so steps that follow too
        // quickly are dropped.
        if (now - lastStepDuringPlaybackTime < stepThrottleInterval)
            return;
        lastStepDuringPlaybackTime = now;
    }
    isPlayheadStepping = true;
    const auto& parser = midiParser();
    const double cueLength = cueTimelineDuration();
    const double p = playheadPosition();
    double target = 0;
    if (timelineDisplayMode() == TimelineDisplayMode::barsAndBeats && parser && !parser->beatTimestamps().empty()) {
        // The millisecond in the step's direction keeps a playhead resting on a stamp from finding
        // it again. At 2 with stamps 1.5, 2 and 2.5, forward searches after 2.001 and gets 2.5,
        // backward before 1.999 and gets 1.5.
        const double t = p + direction * 0.001;
        const auto cue = cueNavigationStamps();
        const auto countIn = countInNavigationStamps(snapToBarsInBarsAndBeats());
        // Forward the count-in comes first, backward the cue.
        auto stamp = forward ? firstStamp(countIn, t) : lastStamp(cue, t);
        if (!stamp)
            stamp = forward ? firstStamp(cue, t) : lastStamp(countIn, t);
        // With no stamp left the step goes to the end of the cue or to the rewind start; a stamp
        // past the cue's end is capped there.
        target = stamp ? std::min(cueLength, *stamp) : (forward ? cueLength : rewindStart());
    } else {
        if (std::isfinite(p)) {
            // Steps by whole seconds: 2.4 goes to 3 or 2. A position within 1e-6 of a whole second
            // counts as being on it, so 2.9999999 steps forward to 4, not to 3. A playhead that is
            // not finite leaves the target at 0.
            const double whole = std::round(p);
            if (std::abs(p - whole) <= 1e-6)
                target = whole + direction;
            else
                target = forward ? std::ceil(p) : std::floor(p);
        }
        target = std::min(std::max(target, rewindStart()), cueLength);
    }
    setPlayheadPosition(target);
    isPlayheadStepping = false;
}
