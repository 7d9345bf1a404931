// Keeping the reference film's players in step with the timeline clock.

#include "Playback/ReferenceVideo.h"

#include "Platform/Error.h"
#include "Platform/MainQueue.h"
#include "Show/ShowTimecode.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

double ReferenceVideo::frameTolerance(double fps)
{
    return 1.0 / ShowTimecode::rate(fps); // one frame at the exact timing rate
}

double ReferenceVideo::driftThreshold(double fps)
{
    return std::max(frameTolerance(fps), samplingWindow);
}

std::optional<VideoPlaybackRecovery> ReferenceVideo::playbackRecovery(Role role) const
{
    if (auto found = playbackRecovery_.find(role); found != playbackRecovery_.end())
        return found->second;
    return std::nullopt;
}

void ReferenceVideo::synchronize(double time, bool playing, bool force, std::optional<double> atHostTime)
{
    // A first picture stays where it is: the film is moved once it is installed.
    if (!url() || firstPicture_ || !std::isfinite(time))
        return;
    const double current = now();
    const double host = atHostTime.value_or(current);
    const bool future = playing && host > current;
    const double position = playing && !future ? time + (current - host) : time;
    desiredPlaying_ = playing && position >= 0 && position < duration();
    const double parked = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, duration());
    const std::vector<Role> roles = activePlayers();

    parkedFor_.reset();
    if (!desiredPlaying_) {
        parkedFor_ = time;
        playbackRecovery_.clear();
        double offset = 0;
        for (Role role : roles)
            if (FilmPlayer* item = this->item(role)) {
                item->pause();
                offset = std::max(offset, std::abs(item->currentTime() - parked));
            }
        if (!force && offset <= parkedOffset) {
            for (Role role : roles)
                primeIfPaused(role);
            return;
        }
        lastClockCheck_ = current;
        const Uuid seekToken = Uuid::random();
        seekGeneration_ = seekToken;
        QPointer<ReferenceVideo> self(this);
        for (Role role : roles) {
            FilmPlayer* item = this->item(role);
            if (!item)
                continue;
            cancelPreroll(role);
            // Each seek supersedes the last: only the newest one's completion primes the player.
            item->seek(parked, [self, role, seekToken](bool finished) {
                MainQueue::deliver(self, [role, seekToken, finished](ReferenceVideo& video) {
                    if (finished && video.seekGeneration_ == seekToken)
                        video.primeIfPaused(role);
                });
            });
        }
        return;
    }

    std::vector<Role> ready;
    for (Role role : roles)
        if (FilmPlayer* item = this->item(role); item && item->status() == FilmPlayer::Status::ready)
            ready.push_back(role);
    if (ready.empty())
        return; // a player that becomes ready later is anchored as new
    const bool allKnown = std::all_of(ready.begin(), ready.end(),
                                      [this](Role role) { return playbackRecovery_.contains(role); });
    if (!allKnown || force || current - lastClockCheck_ >= clockCheckInterval) {
        lastClockCheck_ = current;
        for (Role role : ready)
            checkPlayer(role, time, host, future, force);
    }
    // The views take the picture of the timeline's moment now, on the tick that moved it there: of the very time
    // the timeline names, not the player's own sum of its anchor and the host time, which may round apart.
    for (Role role : ready)
        if (FilmPlayer* item = this->item(role))
            item->present(time);
}

void ReferenceVideo::checkPlayer(Role role, double time, double host, bool future, bool force)
{
    FilmPlayer& item = *this->item(role);
    VideoPlaybackRecovery record = playbackRecovery(role).value_or(VideoPlaybackRecovery{});

    std::optional<double> drift;
    if (!force && record.anchorHost) {
        const double t0 = now();
        const double shown = item.currentTime();
        const double t1 = now();
        if (std::isfinite(shown) && t1 - t0 <= samplingWindow)
            drift = shown - (time + (t0 + t1) * 0.5 - host);
    }
    const double now2 = now();
    const double newAnchor = std::max(now2, host);
    const double rate = item.rate();
    const FilmPlayer::TimeControl control = item.timeControlStatus();

    bool anchor = false;
    if (force || !record.anchorHost) {
        anchor = true;
    } else if (now2 - *record.anchorHost < anchorGrace) {
        return; // no judgement in the first second after an anchoring
    } else if (control == FilmPlayer::TimeControl::waitingToPlay) {
        record.stoppedBegan.reset();
        record.driftBegan.reset();
    } else if (rate == 0) {
        if (!record.stoppedBegan)
            record.stoppedBegan = now2;
        if (now2 - *record.stoppedBegan >= stallTime)
            anchor = true;
        else
            record.driftBegan.reset();
    } else if (!drift || !std::isfinite(*drift) || std::abs(*drift) <= driftThreshold(frameRate())) {
        record.stoppedBegan.reset();
        record.driftBegan.reset();
        record.driftSign = 0;
    } else {
        const int sign = *drift > 0 ? 1 : -1;
        if (!record.driftBegan || record.driftSign != sign)
            record.driftBegan = now2;
        if (now2 - *record.driftBegan >= driftPersistence) {
            anchor = true;
        } else {
            record.driftSign = sign;
            record.stoppedBegan.reset();
        }
    }
    if (anchor)
        record = VideoPlaybackRecovery{newAnchor, std::nullopt, 0, std::nullopt};
    playbackRecovery_[role] = record;
    if (anchor)
        reanchor(role, time, host, future);
}

void ReferenceVideo::reanchor(Role role, double time, double host, bool future)
{
    seekGeneration_ = Uuid::random();
    cancelPreroll(role);
    FilmPlayer& item = *this->item(role);
    if (future) {
        // Every player starts together at the scheduled start.
        item.setRate(1.0, time, host);
        return;
    }
    const double hostNow = now();
    item.setRate(1.0, hostNow - host + time, hostNow);
}

void ReferenceVideo::pause()
{
    desiredPlaying_ = false;
    seekGeneration_ = Uuid::random(); // pending seek completions no longer prime
    playbackRecovery_.clear();
    const std::vector<Role> roles = activePlayers();
    for (Role role : roles)
        if (FilmPlayer* item = this->item(role))
            item->pause();
    for (Role role : roles)
        primeIfPaused(role);
}

void ReferenceVideo::primeIfPaused(Role role)
{
    FilmPlayer* item = this->item(role);
    // A film's first picture is never played from: the film itself, once installed, is primed.
    if (desiredPlaying_ || firstPicture_ || !item || item->rate() != 0 || item->status() != FilmPlayer::Status::ready
        || prerolls_.contains(role) || primed_.contains(role))
        return;
    const Uuid token = Uuid::random();
    prerolls_[role] = token;
    QPointer<ReferenceVideo> self(this);
    item->preroll([self, role, token](bool finished) {
        MainQueue::deliver(self, [role, token, finished](ReferenceVideo& video) {
            auto pending = video.prerolls_.find(role);
            if (pending == video.prerolls_.end() || pending->second != token)
                return;
            video.prerolls_.erase(pending);
            if (finished)
                video.primed_.insert(role);
        });
    });
}

void ReferenceVideo::cancelPreroll(Role role)
{
    primed_.erase(role);
    if (prerolls_.erase(role) > 0)
        if (FilmPlayer* item = this->item(role))
            item->cancelPendingPrerolls();
}

void ReferenceVideo::relocateSource(const Path& newURL, double time, bool playing, std::optional<double> atHostTime)
{
    auto standardised = [](const Path& path) {
        std::error_code failure;
        Path made = std::filesystem::weakly_canonical(path, failure);
        return failure ? path.lexically_normal() : made;
    };
    dropFirstPicture(); // the load it belongs to is cancelled below
    if (url() && standardised(newURL) == standardised(*url()))
        return;
    generation_ = Uuid::random(); // a load still under way becomes stale
    cancelLoading();
    if (isLoading())
        setIsLoading(false); // the stale load may no longer say so, and nothing else would
    pause();
    setError(std::nullopt);
    std::shared_ptr<FilmMediaAsset> asset;
    try {
        asset = FilmMediaAsset::open(newURL);
    } catch (const std::exception& failure) {
        setError(std::string(failure.what())); // the players keep the film they hold
        return;
    }
    setUrl(newURL);
    replaceItems(asset, generation_);
    synchronize(time, playing, true, atHostTime);
}
