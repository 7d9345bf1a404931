/*
 * Turns a list of timed beats into clicks scheduled by sample on an audio output. Public calls
 * hand their values to a serial queue, where startOnQueue ties timeline position, host time and
 * sample zero together. fillLookahead then converts the beats up to a moving horizon, and a timer
 * repeats this through refill until the run ends. A change of accent, clicks or output goes
 * through restartKeepingPhase, which schedules again from the run's unchanged origin, so the beat
 * stays where it was.
 */
#include "Playback/AudioPlaybackEngine.h"

#include "Click/UREIClickSynthesis.h"
#include "Platform/HostClock.h"
#include "Platform/PortAudioBackend.h"
#include "State/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Head start in seconds for a player that has to begin at once, so that its first clicks are
// scheduled before they are due.
constexpr double startLead = 0.04;
constexpr double minimumRate = 8000;
constexpr double maximumRate = 384000;
constexpr double twoTo63 = 9223372036854775808.0;

// The first index whose click time is at least x - 1e-7; the count when there is none.
std::size_t lowerBound(const std::vector<ClickBeat>& beats, double x)
{
    // The tolerance keeps a click that rounding put just before x. The search needs the beats in
    // ascending order of time.
    const double bound = x - 1e-7;
    return static_cast<std::size_t>(std::partition_point(beats.begin(), beats.end(),
                                                         [bound](const ClickBeat& b) { return b.time < bound; })
                                    - beats.begin());
}

} // namespace

AudioPlaybackEngine::AudioPlaybackEngine(bool startHardware) : AudioPlaybackEngine(startHardware, Environment{}) {}

AudioPlaybackEngine::AudioPlaybackEngine(bool startHardware, Environment environment)
    : clock_(environment.hostClock ? std::move(environment.hostClock) : std::function<double()>(&HostClock::now))
    , makeOutput_(environment.makeOutput ? std::move(environment.makeOutput) : std::function(&defaultAudioOutput))
    , hardwareEnabled_(startHardware)
    , queue_(environment.queue ? std::move(environment.queue) : std::make_unique<SerialTaskQueue>("com.velmora.audioEngine"))
    , queueTasks_(queue_.get())
{
    // Opening the device happens on the queue, so the constructor does not wait for it.
    if (hardwareEnabled_)
        enqueue([this] { setUpHardware(); });
}

AudioPlaybackEngine::~AudioPlaybackEngine()
{
    {
        // Taking the lock waits for a configuration callback that is already handing over work;
        // later ones find the relay closed and cannot reach the queue while it is destroyed.
        std::lock_guard guard(relayLock_);
        relayOpen_ = false;
    }
    // Tasks still waiting in the queue turn into no-ops, so the join below does not have to play
    // them out.
    alive_ = false;
    queue_.reset(); // joins the queue: from here on this thread owns the queue's state
    if (output_) {
        output_->removeConfigurationObserver(configurationObserver_);
        if (player_)
            output_->detach(player_.get());
    }
}

void AudioPlaybackEngine::enqueue(std::function<void()> task)
{
    // The flag is tested when the task runs, not when it is queued, which covers work pending at
    // destruction.
    queueTasks_->async([this, task = std::move(task)] {
        if (alive_)
            task();
    });
}

// Main-thread operations.

float AudioPlaybackEngine::volume() const
{
    std::lock_guard guard(stateLock_);
    return storedVolume_;
}

void AudioPlaybackEngine::setVolume(float volume)
{
    // std::clamp gives no usable result for NaN, so it is turned away first.
    if (!std::isfinite(volume))
        return;
    const float value = std::clamp(volume, 0.0f, 1.0f);
    {
        std::lock_guard guard(stateLock_);
        storedVolume_ = value;
    }
    // The queue keeps its own copy, so playback code reads the volume without the lock while
    // volume() answers at once from the stored one.
    enqueue([this, value] {
        queuedVolume_ = value;
        applyPlayerVolume();
    });
}

bool AudioPlaybackEngine::isMuted() const
{
    std::lock_guard guard(stateLock_);
    return storedMuted_;
}

void AudioPlaybackEngine::setMuted(bool muted)
{
    {
        std::lock_guard guard(stateLock_);
        storedMuted_ = muted;
    }
    enqueue([this, muted] {
        queuedMuted_ = muted;
        applyPlayerVolume();
    });
}

bool AudioPlaybackEngine::accentDownbeat() const
{
    std::lock_guard guard(stateLock_);
    return storedAccent_;
}

void AudioPlaybackEngine::setAccentDownbeat(bool accent)
{
    {
        std::lock_guard guard(stateLock_);
        storedAccent_ = accent;
    }
    enqueue([this, accent] {
        // Scheduled clicks already have their sound chosen, so a real change must schedule them
        // again; an equal value must not interrupt the player.
        if (accent == queuedAccent_)
            return;
        queuedAccent_ = accent;
        if (run_)
            restartKeepingPhase();
    });
}

std::uint64_t AudioPlaybackEngine::bumpRevision()
{
    // start, stop and shutdown take a number when called, and their queued task runs only if it is
    // still the latest. After a quick start and stop the start's task finds a newer number and
    // never sounds.
    std::lock_guard guard(stateLock_);
    return ++transportRevision_;
}

bool AudioPlaybackEngine::revisionIsCurrent(std::uint64_t revision) const
{
    std::lock_guard guard(stateLock_);
    return transportRevision_ == revision;
}

void AudioPlaybackEngine::start(double position, std::vector<ClickBeat> beats, std::optional<double> hostTime,
                                std::optional<double> end)
{
    // Fixed on the calling thread, so time spent waiting in the queue does not shift the run.
    const double host = hostTime ? *hostTime : clock_() + transportLeadTime;
    if (!std::isfinite(position) || !std::isfinite(host) || (end && !std::isfinite(*end)))
        return;
    const std::uint64_t revision = bumpRevision();
    enqueue([this, revision, position, beats = std::move(beats), host, end]() mutable {
        // A later start, stop or shutdown supersedes this one.
        if (revisionIsCurrent(revision))
            startOnQueue(position, std::move(beats), host, end);
    });
}

void AudioPlaybackEngine::replaceClicks(std::vector<ClickBeat> beats, std::optional<double> end)
{
    if (end && !std::isfinite(*end))
        return;
    // Takes no revision number, so a start still waiting stays valid and the new clicks then apply
    // to the run it creates.
    enqueue([this, beats = std::move(beats), end]() mutable {
        if (!run_)
            return;
        run_->beats = std::move(beats);
        run_->end = end;
        restartKeepingPhase();
    });
}

void AudioPlaybackEngine::scheduleClicks(double position, std::vector<ClickBeat> beats)
{
    const double host = clock_() + transportLeadTime;
    if (!std::isfinite(position))
        return;
    // Whether a run exists is decided on the queue, after the operations queued earlier have taken
    // effect.
    enqueue([this, position, beats = std::move(beats), host]() mutable {
        if (!run_)
            startOnQueue(position, std::move(beats), host, std::nullopt);
    });
}

void AudioPlaybackEngine::stop()
{
    const std::uint64_t revision = bumpRevision();
    enqueue([this, revision] {
        if (revisionIsCurrent(revision))
            endRun();
    });
}

void AudioPlaybackEngine::shutdown()
{
    const std::uint64_t revision = bumpRevision();
    enqueue([this, revision] {
        if (!revisionIsCurrent(revision))
            return;
        endRun();
        // The output is shared with film audio: this player stops using it rather than stopping it.
        if (output_ && player_ && attached_) {
            output_->detach(player_.get());
            attached_ = false;
        }
    });
}

std::optional<double> AudioPlaybackEngine::currentPlaybackTimeInSeconds() const
{
    std::optional<double> origin;
    {
        std::lock_guard guard(stateLock_);
        origin = clockHostOrigin_;
    }
    if (!origin)
        return std::nullopt;
    // The origin lies in the future during the lead time, when the result stays at 0.
    return std::max(0.0, clock_() - *origin);
}

// Queue side.

void AudioPlaybackEngine::setUpHardware()
{
    output_ = makeOutput_();
    if (!output_)
        return;
    player_ = std::make_shared<ClickPlayerNode>();
    configurationObserver_ = output_->addConfigurationObserver([this] {
        // The output's polling thread: only hand over to the queue.
        std::lock_guard guard(relayLock_);
        if (relayOpen_)
            enqueue([this] { configurationChanged(); });
    });
    // Failing here is not final: starting a run or a configuration change tries again.
    if (configureRenderFormat()) {
        applyPlayerVolume();
        ensureEngineRuns();
    }
}

bool AudioPlaybackEngine::ensureEngineRuns()
{
    if (!output_)
        return false;
    if (output_->isRunning())
        return true;
    if (output_->start())
        return true;
    // No device at all is an ordinary state (playback is silent); only a device that fails is logged.
    const std::string error = output_->lastError();
    if (!error.empty())
        qCCritical(Log::audio(), "Failed to start click engine: %s", error.c_str());
    return false;
}

bool AudioPlaybackEngine::configureRenderFormat()
{
    if (!output_ || !player_)
        return false;
    if (!output_->isRunning() && !ensureEngineRuns())
        return false;
    if (!attached_) {
        output_->attach(player_);
        attached_ = true;
    }
    // Read on each call, since a reopened output can come back with another rate.
    const double rate = output_->sampleRate();
    if (!std::isfinite(rate) || rate < minimumRate || rate > maximumRate)
        return false;
    // With rate and sounds unchanged the player is left running, so calling this before every
    // start is cheap.
    if (sampleRate_ == rate && sounds_)
        return true;
    // Clicks are placed by sample count, so those scheduled at the old rate no longer fit; callers
    // schedule anew afterwards.
    player_->stop();
    sampleRate_ = rate;
    auto sounds = std::make_shared<ClickSounds>();
    sounds->sampleRate = rate;
    sounds->downbeat = UREIClickSynthesis::generateClick(rate, true, 1.0);
    sounds->upbeat = UREIClickSynthesis::generateClick(rate, false, 1.0);
    if (sounds->downbeat.empty() || sounds->upbeat.empty()) {
        // Without sounds the shortcut above cannot succeed, so the next call generates them again.
        sounds_.reset();
        return false;
    }
    sounds_ = std::move(sounds);
    return true;
}

void AudioPlaybackEngine::applyPlayerVolume()
{
    // Muting only sends 0 to the player; the chosen volume is kept and returns on unmuting.
    if (player_)
        player_->setVolume(queuedMuted_ ? 0.0f : queuedVolume_);
}

void AudioPlaybackEngine::startOnQueue(double position, std::vector<ClickBeat> beats, double hostTime,
                                       std::optional<double> end)
{
    if (!hardwareEnabled_ || !configureRenderFormat() || !ensureEngineRuns() || !player_)
        return;
    player_->stop();
    const double now = clock_();
    run_ = Run{std::move(beats), position, hostTime, end};
    // A start that comes too late joins the run midway instead of playing it late. With position
    // 10, host time 100 and now 100.5 the player starts at 100.54 with timeline position 10.54 as
    // its sample zero, and earlier clicks are passed over.
    playerStartHost_ = now < hostTime ? hostTime : now + startLead;
    sampleOriginPosition_ = position + playerStartHost_ - hostTime;
    nextBeatIndex_ = lowerBound(run_->beats, sampleOriginPosition_);
    {
        std::lock_guard guard(stateLock_);
        // The intended host time, not the player's actual start, so a late start still reports the
        // run's true elapsed time.
        clockHostOrigin_ = hostTime;
    }
    // The first clicks must be scheduled before the player starts.
    fillLookahead();
    applyPlayerVolume();
    player_->play(playerStartHost_, sounds_);
    startRefillTimer();
}

void AudioPlaybackEngine::fillLookahead()
{
    if (!run_ || !player_ || !sounds_)
        return;
    const double now = clock_();
    const auto& beats = run_->beats;
    if (nextBeatIndex_ >= beats.size())
        return;
    // Elapsed time counts from the run's start and is held at 0 during the lead: a run from
    // position 10 that has played for 2 s is filled up to 17.
    const double horizon = std::max(now - run_->hostTime, 0.0) + run_->position + lookahead;
    const double current = run_->position + now - run_->hostTime;
    // Clicks before the player's sample zero or already past are dropped rather than sounded late.
    const double earliest = std::max(sampleOriginPosition_, current) - 1e-7;
    const std::optional<double> endLimit = run_->end ? std::optional(*run_->end - 1e-7) : std::nullopt;

    for (; nextBeatIndex_ < beats.size(); ) {
        const ClickBeat& beat = beats[nextBeatIndex_];
        const double t = beat.time;
        // Skipped explicitly, because NaN or infinity would fail the horizon test below and block
        // the beats after it for good.
        if (!std::isfinite(t)) {
            ++nextBeatIndex_;
            continue;
        }
        // The index stays on this beat, and the next refill continues from it.
        if (!(t <= horizon))
            break;
        // Moves on before the checks, so a beat is neither scheduled twice nor examined again
        // after being dropped.
        ++nextBeatIndex_;
        if (t < earliest || (endLimit && t >= *endLimit))
            continue;
        // Samples from the player's start: a click at 12 with origin 10 at 48000 Hz lies at 96000.
        const double position = (t - sampleOriginPosition_) * sampleRate_;
        const double sampleTime = std::round(position);
        if (!std::isfinite(sampleTime) || !(sampleTime < twoTo63) || sampleTime < -twoTo63)
            continue;
        const bool downbeat = beat.isDownbeat && queuedAccent_;
        const std::vector<float>& sound = downbeat ? sounds_->downbeat : sounds_->upbeat;
        if (sound.empty())
            continue;
        // The earlier of the run's end and the beat's own end cuts the sound; with neither it
        // rings out.
        std::optional<double> cutoff = run_->end;
        if (beat.endTime)
            cutoff = cutoff ? std::min(*cutoff, *beat.endTime) : *beat.endTime;
        ClickPlayerNode::ScheduledClick click{position, std::numeric_limits<double>::infinity(), downbeat};
        if (cutoff) {
            if (!std::isfinite(*cutoff) || !std::isfinite(sampleOriginPosition_) || !(sampleRate_ > 0))
                continue;
            click.end = (*cutoff - sampleOriginPosition_) * sampleRate_;
            // Drops a click with no sample left to play: position 99.6 rounds to 100, and an end
            // of 99.9 also rounds up to 100. The small subtraction keeps rounding error from
            // adding a sample.
            if (!(std::ceil(click.end - 1e-7) - sampleTime > 0))
                continue;
        }
        // The player rounds the position to the output's nearest sample (and the end up) when it plays.
        player_->schedule(click);
    }
    player_->commit(now);
}

void AudioPlaybackEngine::restartKeepingPhase()
{
    if (!run_ || !player_)
        return;
    if (!configureRenderFormat() || !ensureEngineRuns())
        return;
    player_->stop();
    // Only the player's start moves; the run's position and host time stay. For a run from 0 at
    // host 100, a restart at 102 begins at 102.04 with origin 2.04, so the click at 2.5 still
    // sounds at 102.5. Before the run's host time the planned start is kept.
    playerStartHost_ = std::max(run_->hostTime, clock_() + startLead);
    sampleOriginPosition_ = run_->position + playerStartHost_ - run_->hostTime;
    nextBeatIndex_ = lowerBound(run_->beats, sampleOriginPosition_);
    fillLookahead();
    applyPlayerVolume();
    player_->play(playerStartHost_, sounds_);
}

void AudioPlaybackEngine::configurationChanged()
{
    if (!output_)
        return;
    // The output was reopened (another device, or a stream that died): rebuild and keep the run's clock.
    if (!configureRenderFormat())
        return;
    if (!run_)
        ensureEngineRuns();
    else
        restartKeepingPhase();
}

void AudioPlaybackEngine::endRun()
{
    refillTimerActive_ = false;
    // A timer task already waiting now carries an old token and ends itself, so a new run cannot
    // end up with two refill chains.
    ++refillTimerToken_;
    run_.reset();
    if (player_)
        player_->stop();
    nextBeatIndex_ = 0;
    std::lock_guard guard(stateLock_);
    clockHostOrigin_.reset();
}

void AudioPlaybackEngine::startRefillTimer()
{
    if (refillTimerActive_)
        return;
    refillTimerActive_ = true;
    armRefillTimer(++refillTimerToken_);
}

void AudioPlaybackEngine::armRefillTimer(std::uint64_t token)
{
    queueTasks_->asyncAfter(refillInterval, [this, token] {
        if (!alive_ || !refillTimerActive_ || token != refillTimerToken_)
            return;
        refill();
        // refill may have ended the run, so the timer is checked again before it is armed for the
        // next round.
        if (refillTimerActive_ && token == refillTimerToken_)
            armRefillTimer(token);
    });
}

void AudioPlaybackEngine::refill()
{
    if (!run_)
        return;
    const double now = clock_();
    // A run from position 10 at host 100 with end 20 is over at host 110; ending it here also
    // stops the timer.
    if (run_->end && *run_->end <= run_->position + now - run_->hostTime) {
        endRun();
        return;
    }
    // Topping up makes sense only while the player is advancing; if it or the output has stopped,
    // the run is set up again at its current position.
    if (output_ && output_->isRunning() && player_ && player_->isPlaying())
        fillLookahead();
    else
        restartKeepingPhase();
}
