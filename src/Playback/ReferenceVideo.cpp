/*
 * Opens a film on another thread, publishes its facts and puts a player for it in the main slot
 * and in the slot of each enabled output. A result travels from the opening callback through
 * MainQueue to finishLoad, which installs it through replaceItems and install. Two marks sort out
 * late arrivals: generation_ tells whether a load is still the current one, and a slot's serial
 * tells whether a status change belongs to the item now in it. Sound comes from the main player
 * alone, through routeAudio. Steps that stop or cancel come before the items they concern are
 * closed.
 */
#include "Playback/ReferenceVideo.h"

#include "Platform/AudioOutput.h"
#include "Platform/Error.h"
#include "Platform/FilmInfo.h"
#include "Platform/HostClock.h"
#include "Platform/MainQueue.h"
#include "Platform/PortAudioBackend.h"
#include "Platform/QuickTimeTimecode.h"

#include <QPointer>

#include <atomic>
#include <cmath>

// Filled on the opening thread and then moved to the main thread. An open cancelled midway leaves
// both `asset` empty and `failed` false, which finishLoad reports as not installed, without an
// error.
struct ReferenceVideo::Loaded {
    std::shared_ptr<FilmMediaAsset> asset;
    FilmInfo info;
    std::optional<MediaTimeReference> timecode;
    std::string error;
    bool failed = false;
};

const char* ReferenceVideo::toString(Output output)
{
    return output == Output::conductor ? "Conductor" : "Audience";
}

// The text must match toString exactly, case included: "Audience" gives the audience output,
// "audience" gives none.
std::optional<ReferenceVideo::Output> ReferenceVideo::outputFromString(const std::string& text)
{
    for (Output output : {Output::conductor, Output::audience})
        if (text == toString(output))
            return output;
    return std::nullopt;
}

ReferenceVideo::ReferenceVideo(QObject* parent) : ReferenceVideo(Environment{}, parent) {}

ReferenceVideo::ReferenceVideo(Environment environment, QObject* parent)
    : QObject(parent),
      clock_(environment.clock ? std::move(environment.clock) : std::function<double()>(&HostClock::now)),
      makeOutput_(environment.makeOutput ? std::move(environment.makeOutput)
                                         : std::function<std::shared_ptr<AudioOutput>()>(&defaultAudioOutput))
{
}

ReferenceVideo::~ReferenceVideo()
{
    // The output is shared and may outlive this object, so the main item's source is taken off it
    // before the player is closed.
    if (output_ && routedAudio_)
        output_->detach(routedAudio_.get());
    // Every opening is told to cancel before the first is closed, so they wind down side by side.
    for (auto& [token, opening] : openings_)
        opening.cancel();
    // Nothing is waited for: the openings and players end on the closing queue, their late results finding no
    // receiver, so closing the film never holds up the main thread.
    for (auto& [token, opening] : openings_)
        FilmMediaAsset::Opening::close(std::move(opening.opening));
    openings_.clear();
    for (Slot& slot : slots_)
        FilmPlayer::close(std::move(slot.item));
}

// The main role is listed even while its slot is empty, so callers check the item before using it.
std::vector<ReferenceVideo::Role> ReferenceVideo::activePlayers() const
{
    std::vector<Role> roles{Role::main};
    for (Output output : {Output::conductor, Output::audience})
        if (enabledOutputs_.contains(output))
            roles.push_back(roleOf(output));
    return roles;
}

void ReferenceVideo::load(const Path& url, float volume, int track, std::function<bool()> accepting,
                          std::function<void(bool)> completion)
{
    if (!accepting)
        accepting = [] { return true; };
    // Refused before generation_ changes, so a load already running and the film on the players
    // stay undisturbed.
    if (!accepting()) {
        if (completion)
            completion(false);
        return;
    }
    const Uuid token = Uuid::random();
    // From here an earlier load is stale: its finishLoad sees another generation, installs nothing
    // and completes with false.
    generation_ = token;
    cancelLoading();
    dropFirstPicture();
    Opening& loading = openings_[token];
    // The callbacks share the flag itself, so the opening thread can read it without touching
    // openings_, which belongs to the main thread.
    auto cancelled = loading.cancelled;
    QPointer<ReferenceVideo> self(this);
    // The film's facts are read on the opening thread too, so the main thread never waits on the file.
    auto opened = [self, token, url, volume, track, accepting, completion, cancelled](FilmMediaAsset::Opened result) {
        Loaded loaded;
        if (!result.asset) {
            loaded.failed = true;
            loaded.error = result.error;
        } else if (!*cancelled) {
            try {
                loaded.info = FilmInfo::load(*result.asset, [&cancelled] { return cancelled->load(); });
                if (*cancelled)
                    throw Error::cancelled(); // nobody waits for the start time any more
                try {
                    loaded.timecode = QuickTimeTimecode::readStart(*result.asset->source());
                } catch (const std::exception&) {
                    loaded.timecode = std::nullopt; // an unreadable timecode track only loses the start time
                }
                // Handed over last, once the facts are read: a Loaded with an asset therefore has
                // its facts too.
                loaded.asset = std::move(result.asset);
            } catch (const std::exception& failure) {
                loaded.failed = true;
                loaded.error = failure.what();
            }
        }
        MainQueue::deliver(self, [=, loaded = std::move(loaded)](ReferenceVideo& video) mutable {
            if (!video.holdOpenedFilm) {
                video.finishLoad(token, url, volume, track, std::move(loaded), accepting, completion);
                return;
            }
            // Kept behind a shared pointer because std::function copies its callable; the copies
            // then refer to one Loaded.
            auto held = std::make_shared<Loaded>(std::move(loaded));
            video.holdOpenedFilm([self, token, url, volume, track, held, accepting, completion] {
                if (self)
                    self->finishLoad(token, url, volume, track, std::move(*held), accepting, completion);
            });
        });
    };
    // Comes before the opened film's result, on the main queue too.
    auto firstPicture = [self, token, url, accepting, cancelled](FilmMediaAsset::FirstPicture first) {
        if (*cancelled)
            return;
        MainQueue::deliver(self, [token, url, accepting, first = std::move(first)](ReferenceVideo& video) mutable {
            video.showFirstPicture(token, url, std::move(first), accepting);
        });
    };
    loading.opening = FilmMediaAsset::openAsync(url, std::move(opened), std::move(firstPicture));
    // Names the load that cancelLoading may cancel and whose first picture may still be shown.
    assetLoading_ = token;
    setIsLoading(true);
    setError(std::nullopt);
}

// Cancelling leaves the entry in openings_; finishLoad removes it when the result comes back.
void ReferenceVideo::cancelLoading()
{
    if (assetLoading_)
        if (auto running = openings_.find(*assetLoading_); running != openings_.end())
            running->second.cancel();
    assetLoading_.reset();
}

void ReferenceVideo::showFirstPicture(const Uuid& token, const Path& url, FilmMediaAsset::FirstPicture first,
                                      const std::function<bool()>& accepting)
{
    // Only in place of no film: a film on the players stays there until the new one is ready.
    const auto running = openings_.find(token);
    if (generation_ != token || assetLoading_ != token || running == openings_.end() || *running->second.cancelled
        || asset_ || !first.asset || !(std::isfinite(first.duration) && first.duration > 0) || !accepting())
        return;
    // Set before replaceItems, because install reads it to turn off decoding ahead and
    // primeIfPaused reads it to leave the player alone.
    firstPicture_ = token;
    // Saved before the provisional rate overwrites it: with 25 published and a first picture at
    // 24, dropFirstPicture goes back to 25.
    frameRateBeforeFirstPicture_ = frameRate();
    setUrl(url);
    setDuration(first.duration);
    const std::optional<double> rate = first.asset->sourceFrameRate();
    if (rate && std::isfinite(*rate) && *rate > 0)
        setFrameRate(*rate);
    replaceItems(first.asset, token);
}

void ReferenceVideo::dropFirstPicture()
{
    if (!firstPicture_)
        return;
    // Reset first, so what follows no longer treats the players as showing a provisional film.
    // unloadFilm does not touch the frame rate, hence the separate restore at the end.
    firstPicture_.reset();
    unloadFilm();
    setFrameRate(frameRateBeforeFirstPicture_);
}

void ReferenceVideo::finishLoad(const Uuid& token, const Path& url, float volume, int track, Loaded loaded,
                                const std::function<bool()>& accepting, const std::function<void(bool)>& completion)
{
    openings_.erase(token); // its thread has handed over its result: joining ends at once
    const bool current = generation_ == token;
    // Compares the generation anew instead of using `current`: a newer load begun meanwhile, say
    // by a listener to a published change, keeps its own assetLoading_.
    auto done = [&](bool installed) {
        if (generation_ == token)
            assetLoading_.reset();
        if (completion)
            completion(installed);
    };
    if (!loaded.failed && (!current || !accepting())) {
        // Superseded or no longer wanted: the film installed before stays.
        if (current) {
            dropFirstPicture();
            setIsLoading(false);
        }
        done(false);
        return;
    }
    // An open that succeeded still counts as failed when its duration is zero, negative, infinite
    // or NaN; synchronize clamps positions to that duration.
    if (!loaded.failed && !(std::isfinite(loaded.info.duration) && loaded.info.duration > 0)) {
        loaded.failed = true;
        loaded.error = Error::corruptFile(url).message();
    }
    if (loaded.failed || !loaded.asset) {
        // A stale load that failed changes nothing visible; its caller still gets false.
        if (current) {
            dropFirstPicture();
            setIsLoading(false);
            if (accepting())
                setError(loaded.error.empty() ? Error::corruptFile(url).message() : loaded.error);
        }
        done(false);
        return;
    }

    if (FilmPlayer* main = player())
        main->pause();
    setUrl(url);
    setDuration(loaded.info.duration);
    // A recorded rate that cannot time a film is passed over for the track's own.
    const std::optional<double> recorded = loaded.asset->sourceFrameRate();
    // A recorded rate of 0, for example, is passed over and loaded.info.frameRate is published
    // instead.
    setFrameRate(recorded && std::isfinite(*recorded) && *recorded > 0 ? *recorded : loaded.info.frameRate);
    setEmbeddedTimecode(loaded.timecode);
    setIsHDR(loaded.info.isHDR);
    setAudioTracks(loaded.info.audioTracks);
    // Volume and track are stored before replaceItems, since install reads both for the new main
    // player.
    volume_ = volume;
    selectedAudioTrack_ = track;
    // Forgotten without dropFirstPicture, which would empty the players and bring back the old
    // frame rate. It must precede replaceItems, or the film's own players would not decode ahead
    // or be primed.
    firstPicture_.reset();
    replaceItems(loaded.asset, token);
    setIsLoading(false);
    done(true);
}

void ReferenceVideo::stopPlayers(const std::vector<Role>& roles)
{
    for (Role role : roles)
        if (FilmPlayer* item = this->item(role))
            item->stop();
}

void ReferenceVideo::replaceItems(const std::shared_ptr<FilmMediaAsset>& asset, const Uuid& token)
{
    pause();
    // The players going away stop at once, so each waits only for itself while the others end too.
    stopPlayers(activePlayers());
    asset_ = asset;
    for (Role role : activePlayers()) {
        // Must run while the old item is still in its slot, as it cancels the pending preroll on
        // that item. It also clears the primed mark, so the new item gets its own preroll.
        cancelPreroll(role);
        playbackRecovery_.erase(role);
        install(asset, role, token);
    }
    selectAudioTrack(selectedAudioTrack_);
}

void ReferenceVideo::install(const std::shared_ptr<FilmMediaAsset>& asset, Role role, const Uuid& token)
{
    playbackRecovery_.erase(role);
    parkedFor_.reset(); // the new item starts at the film's beginning
    FilmPlayer::Options options;
    options.clock = clock_;
    options.audible = role == Role::main;
    // Muted players get -1, no track.
    options.audioTrack = role == Role::main ? heardTrack() : -1;
    // A film's first picture, shown while the film itself opens, is replaced before it could play.
    options.decodesAhead = !firstPicture_;
    Slot& slot = slots_[index(role)];
    FilmPlayer::close(std::move(slot.item)); // the player it replaces ends apart
    slot.item = std::make_unique<FilmPlayer>(asset, options);
    // A new number for each item: a queued status change of the replaced player carries the old
    // one and is ignored.
    slot.serial = ++nextSerial_;
    if (role == Role::main) {
        slot.item->audio().setVolume(volume_);
        routeAudio();
    }
    // Connected before the first look at the status, so no change between the two goes unseen.
    const std::uint64_t serial = slot.serial;
    connect(slot.item.get(), &FilmPlayer::statusChanged, this,
            [this, role, serial, token] { itemStatusChanged(role, serial, token); }, Qt::QueuedConnection);
    MainQueue::deliver(QPointer<ReferenceVideo>(this),
                       [role, serial, token](ReferenceVideo& video) { video.itemStatusChanged(role, serial, token); });
    emit playersChanged();
}

void ReferenceVideo::emptyItem(Role role)
{
    Slot& slot = slots_[index(role)];
    if (!slot.item)
        return;
    FilmPlayer::close(std::move(slot.item));
    slot.serial = ++nextSerial_;
    parkedFor_.reset();
    // With the main item gone, routeAudio detaches its source but keeps the output for the next
    // film.
    if (role == Role::main)
        routeAudio();
    emit playersChanged();
}

void ReferenceVideo::routeAudio()
{
    FilmPlayer* main = player();
    std::shared_ptr<AudioSource> source = main ? std::shared_ptr<AudioSource>(main->audioSource()) : nullptr;
    if (source == routedAudio_)
        return;
    // The output is made at the first source, not before. If none could be made, routedAudio_
    // stays unset and a later call tries again.
    if (source && !output_) {
        output_ = makeOutput_ ? makeOutput_() : nullptr;
        if (output_)
            output_->start();
    }
    if (!output_)
        return;
    if (routedAudio_)
        output_->detach(routedAudio_.get());
    routedAudio_ = source;
    if (source)
        output_->attach(source);
}

void ReferenceVideo::itemStatusChanged(Role role, std::uint64_t serial, const Uuid& token)
{
    const Slot& slot = slots_[index(role)];
    // The call was queued, so the load or the item it speaks of may have been replaced since.
    if (generation_ != token || !slot.item || slot.serial != serial)
        return;
    // A first picture that cannot be shown says nothing: the film's own open reports what is wrong with it.
    if (slot.item->status() == FilmPlayer::Status::failed && !firstPicture_) {
        const std::string message = slot.item->error();
        setError(message.empty() ? std::string("The video could not be played.") : message);
    }
    if (role == Role::main)
        selectAudioTrack(selectedAudioTrack_);
    // A player cannot be prerolled until it is ready, so a paused one is tried again at each
    // status change.
    primeIfPaused(role);
}

void ReferenceVideo::selectAudioTrack(int index)
{
    // The index is kept as asked, even out of range; heardTrack decides what is played.
    selectedAudioTrack_ = index;
    if (FilmPlayer* main = player())
        main->selectAudioTrack(heardTrack());
}

int ReferenceVideo::heardTrack() const
{
    // A track the film does not have is heard as none.
    const int count = static_cast<int>(audioTracks().size());
    // With two tracks, index 1 is heard as 1, while 2 or -1 gives -1.
    return selectedAudioTrack_ >= 0 && selectedAudioTrack_ < count ? selectedAudioTrack_ : -1;
}

void ReferenceVideo::enableOutput(Output output)
{
    if (!enabledOutputs_.insert(output).second)
        return;
    // Without a film the choice is just remembered, and replaceItems fills the slot later. A
    // player added during playback has no recovery record, so the next synchronize anchors it once
    // it is ready.
    if (asset_ && player())
        install(asset_, roleOf(output), generation_);
}

void ReferenceVideo::disableOutput(Output output)
{
    enabledOutputs_.erase(output);
    const Role role = roleOf(output);
    if (FilmPlayer* item = this->item(role))
        item->pause();
    // Needs the item still in place, so it comes before emptyItem.
    cancelPreroll(role);
    playbackRecovery_.erase(role);
    emptyItem(role);
}

void ReferenceVideo::clear()
{
    cancelLoading();
    // The cancelled load's result still arrives, but finds another generation and installs
    // nothing.
    generation_ = Uuid::random();
    // Comes before unloadFilm because it also restores the frame rate that the first picture
    // replaced.
    dropFirstPicture();
    unloadFilm();
    setError(std::nullopt);
    // Done here because finishLoad leaves the loading state alone for a stale load.
    setIsLoading(false);
}

void ReferenceVideo::unloadFilm()
{
    pause();
    // pause() may just have started prerolls; forgetting their tokens makes late completions do
    // nothing.
    for (Role role : activePlayers()) {
        primed_.erase(role);
        prerolls_.erase(role); // the items go next, and their prerolls with them
    }
    // Names all three roles, not just the active ones, so no slot keeps a player of the old film.
    stopPlayers({Role::main, Role::conductor, Role::audience});
    for (Role role : {Role::main, Role::conductor, Role::audience})
        emptyItem(role);
    asset_.reset();
    setUrl(std::nullopt);
    setDuration(0);
    setEmbeddedTimecode(std::nullopt);
    setAudioTracks({});
    setIsHDR(false);
}
