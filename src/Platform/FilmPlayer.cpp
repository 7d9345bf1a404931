#include "Platform/FilmPlayer.h"

#include "Platform/FilmDecoder.h"
#include "Platform/FilmFrameConverter.h"
#include "Platform/FrameGrid.h"
#include "Platform/HostClock.h"
#include "Platform/SerialQueue.h"

#include <pthread.h>
#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A picture has begun once its time is within this of the time asked: the one rule every view and count uses.
constexpr double epsilon = FrameGrid::tolerance;
// How far ahead of the current picture a start may lie and still be reached by decoding on, not seeking.
constexpr double reachAhead = 0.5;
constexpr double audioAhead = 6.0;
// Paused after a seek, the player starts decoding ahead (for the steps that may follow) only once no further seek
// came for this long, so scrubbing through the film never waits for pictures nobody asked for.
constexpr auto settleBeforeDecodingAhead = std::chrono::milliseconds(150);
// A player that falls behind the clock passes over pictures whose successor is already due, to catch up; but
// never more than this much film in a row, so a picture that lags still moves instead of freezing.
constexpr double longestPassOver = 0.1;

void finish(std::vector<FilmPlayer::Completion>& completions, bool finished)
{
    for (auto& completion : completions)
        if (completion)
            completion(finished);
    completions.clear();
}

// The ring holds samples at another rate than the output asks for: they are decoded again at its rate from the
// current time. An emptied ring (after a reopen or a seek) keeps its old rate until the next write, which takes
// the output's: it is never reopened for, or the reopening would repeat before any write.
bool heldAtAnotherRate(const FilmAudio& audio, double outputRate)
{
    return outputRate > 0 && audio.rate() > 0 && outputRate != audio.rate() && std::isfinite(audio.writtenUntil());
}

// The memory a decoded picture holds: its image and, where it is another, its display copy (at least one byte).
std::size_t bytesOf(const QImage& image, const QImage& display)
{
    const qsizetype copy = display.cacheKey() == image.cacheKey() ? 0 : display.sizeInBytes();
    return static_cast<std::size_t>(std::max<qsizetype>(1, image.sizeInBytes() + copy));
}

} // namespace

FilmPlayer::FilmPlayer(std::shared_ptr<FilmMediaAsset> asset, Options options, QObject* parent)
    : QObject(parent), asset_(std::move(asset)), options_(std::move(options)),
      clock_(options_.clock ? options_.clock : Clock(&HostClock::now)), pending_(ffmpeg::makeFrame())
{
    options_.queuedFrames = std::max(2, options_.queuedFrames);
    audioTrack_ = options_.audioTrack;
    if (!options_.audible)
        audio_.setMuted(true);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "film-player");
        run();
    });
}

FilmPlayer::~FilmPlayer()
{
    stop();
    thread_.join();
}

void FilmPlayer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        interrupt_ = true;
        closing_ = true;
    }
    wake_.notify_all();
}

void FilmPlayer::close(std::unique_ptr<FilmPlayer> player)
{
    if (!player)
        return;
    player->stop();
    QObject::disconnect(player.get(), nullptr, nullptr, nullptr);
    closingQueue().async([player = std::shared_ptr<FilmPlayer>(std::move(player))]() mutable { player.reset(); });
}

FilmPlayer::Status FilmPlayer::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::string FilmPlayer::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

FilmInfo FilmPlayer::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

double FilmPlayer::filmTimeLocked(double hostTime) const
{
    if (rate_ != 1.0)
        return pausedTime_;
    double time = anchorTime_ + std::max(0.0, hostTime - anchorHost_);
    if (status_ == Status::ready)
        time = std::min(time, info_.duration);
    return time;
}

double FilmPlayer::rate() const
{
    std::lock_guard lock(mutex_);
    return rate_;
}

double FilmPlayer::currentTime() const
{
    std::lock_guard lock(mutex_);
    return filmTimeLocked(clock_());
}

bool FilmPlayer::frameKnownLocked(double time) const
{
    if (status_ != Status::ready || seekSerial_ != handledSeek_ || seeking_ || onward_)
        return false;
    return endReached_ || (!queue_.empty() && queue_.back().time > time + epsilon)
           || (havePending_ && pendingTime_ > time + epsilon);
}

FilmPlayer::TimeControl FilmPlayer::timeControlStatus() const
{
    std::lock_guard lock(mutex_);
    if (rate_ != 1.0)
        return TimeControl::paused;
    return frameKnownLocked(filmTimeLocked(clock_())) ? TimeControl::playing : TimeControl::waitingToPlay;
}

void FilmPlayer::keepLocked(Queued picture)
{
    // Passed pictures stay behind the current one, within the memory allowed, for steps back.
    keptLimit_ = std::max<std::size_t>(2, options_.keptBytes / bytesOf(picture.image, picture.display));
    kept_.push_back(std::move(picture));
    while (kept_.size() > keptLimit_)
        kept_.pop_front();
}

void FilmPlayer::dropPassedLocked(double time)
{
    while (queue_.size() >= 2 && queue_[1].time <= time + epsilon) {
        keepLocked(std::move(queue_.front()));
        queue_.pop_front();
    }
}

// The picture due at `target` is the last one starting at or before it, and only when the picture after it is
// known to be its successor (not one that follows a picture passed over).
std::size_t FilmPlayer::dueQueuedLocked(double target) const
{
    std::size_t index = queue_.size();
    for (std::size_t i = 0; i < queue_.size() && queue_[i].time <= target + epsilon; ++i)
        index = i;
    if (index == queue_.size())
        return index;
    const bool followed = index + 1 < queue_.size()
                              ? !queue_[index + 1].afterGap
                              : (havePending_ && !droppedSincePush_ && pendingTime_ > target + epsilon) || endReached_;
    return followed ? index : queue_.size();
}

bool FilmPlayer::showQueuedLocked(double target)
{
    const std::size_t index = dueQueuedLocked(target);
    if (index == queue_.size() || (rate_ != 1.0 && !queue_[index].whole))
        return false;
    for (std::size_t i = 0; i < index; ++i) {
        keepLocked(std::move(queue_.front()));
        queue_.pop_front();
    }
    return true;
}

// A target before the current picture, served from the kept pictures: they go back to the front of the queue.
bool FilmPlayer::showKeptLocked(double target)
{
    if (kept_.empty() || queue_.empty() || queue_.front().time <= target + epsilon)
        return false;
    std::size_t index = kept_.size();
    for (std::size_t i = 0; i < kept_.size() && kept_[i].time <= target + epsilon; ++i)
        index = i;
    if (index == kept_.size() || (rate_ != 1.0 && !kept_[index].whole))
        return false;
    const Queued& next = index + 1 < kept_.size() ? kept_[index + 1] : queue_.front();
    if (next.afterGap)
        return false;
    while (kept_.size() > index) {
        queue_.push_front(std::move(kept_.back()));
        kept_.pop_back();
    }
    return true;
}

// The kept picture due at `time`, when the pictures after it up to the queue's front follow on from it.
const FilmPlayer::Queued* FilmPlayer::keptAtLocked(double time) const
{
    if (queue_.empty() || queue_.front().afterGap)
        return nullptr;
    for (std::size_t i = kept_.size(); i-- > 0;) {
        if (kept_[i].time <= time + epsilon)
            return &kept_[i];
        if (kept_[i].afterGap)
            return nullptr;
    }
    return nullptr;
}

// While paused, a target a little ahead of the current picture is reached by decoding on, not by seeking.
bool FilmPlayer::reachableOnwardLocked(double target) const
{
    if (rate_ == 1.0 || status_ != Status::ready || endReached_ || wholeDue_ || queue_.empty())
        return false;
    const double lastKnown = std::max(queue_.back().time, havePending_ ? pendingTime_ : -1.0);
    return queue_.front().time <= target + epsilon && target <= lastKnown + reachAhead;
}

// Paused, a target whose picture was played at the display size only: that picture is shown at once, alone, and
// decoded whole once no other seek follows, so a pause, or a seek just after one, never waits for the decoding
// from its key frame.
bool FilmPlayer::showDisplaySizedLocked(double target)
{
    if (rate_ == 1.0)
        return false;
    const std::size_t index = dueQueuedLocked(target);
    const Queued* chosen = index < queue_.size() ? &queue_[index] : nullptr;
    if (!chosen && (queue_.empty() || queue_.front().time > target + epsilon))
        chosen = keptAtLocked(target);
    if (!chosen || chosen->whole)
        return false;
    Queued picture = *chosen;
    forgetDecodedLocked();
    picture.afterGap = true;
    queue_.push_back(std::move(picture));
    lastPushed_ = queue_.back().time;
    wholeDue_ = true;
    holdAfterSeek_ = true;
    settledAt_ = std::chrono::steady_clock::now() + settleBeforeDecodingAhead;
    return true;
}

void FilmPlayer::forgetDecodedLocked()
{
    wholeDue_ = false;
    queue_.clear();
    kept_.clear();
    havePending_ = false;
    pendingTime_ = 0;
    droppedSincePush_ = false;
    lastPushed_ = -1;
    endReached_ = false;
}

void FilmPlayer::completeSeekLocked(std::unique_lock<std::mutex>& lock)
{
    Completion completion = std::move(seekCompletion_);
    seekCompletion_ = nullptr;
    lock.unlock();
    if (completion)
        completion(true);
    emit frameAvailable();
    lock.lock();
}

void FilmPlayer::pushLocked(QImage image, QImage display, double time, bool afterGap, bool whole)
{
    queue_.push_back(Queued{std::move(image), time, ++nextSerial_, afterGap, std::move(display), whole});
    lastPushed_ = time;
}

QSize FilmPlayer::playingSize() const
{
    std::lock_guard lock(mutex_);
    // A turned picture is turned whole first; the view's size is of the turned picture.
    return rate_ == 1.0 && info_.rotation == 0 ? displaySize_ : QSize();
}

QSize FilmPlayer::convertedDisplaySize() const
{
    std::lock_guard lock(mutex_);
    return info_.rotation == 0 ? displaySize_ : QSize();
}

void FilmPlayer::setDisplaySize(QSize size)
{
    std::lock_guard lock(mutex_);
    displaySize_ = size.isEmpty() ? QSize() : size;
}

QImage FilmPlayer::upright(QImage image) const
{
    // A quarter turn moves pixels without resampling them, as the export's turn of the same picture.
    if (image.isNull() || info_.rotation == 0)
        return image;
    return image.transformed(QTransform().rotate(info_.rotation));
}

QImage FilmPlayer::displayCopy(const QImage& image) const
{
    QSize size;
    {
        std::lock_guard lock(mutex_);
        size = displaySize_;
    }
    if (image.isNull() || size.isEmpty())
        return {};
    // The scaling the view would do itself, so the picture shown is the same.
    return image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<FilmPlayer::Completion> FilmPlayer::finishPrerollsLocked(bool)
{
    std::vector<Completion> completions;
    for (auto& request : prerolls_)
        completions.push_back(std::move(request.completion));
    prerolls_.clear();
    return completions;
}

void FilmPlayer::requestSeekLocked(double target, Completion completion, std::vector<Completion>& superseded)
{
    if (seekCompletion_)
        superseded.push_back(std::move(seekCompletion_));
    seekCompletion_ = std::move(completion);
    if (status_ == Status::ready)
        target = std::clamp(target, 0.0, info_.duration);
    seekTarget_ = std::isfinite(target) ? target : 0;
    ++seekSerial_;
    interrupt_ = true;
    auto prerolls = finishPrerollsLocked(false);
    superseded.insert(superseded.end(), std::make_move_iterator(prerolls.begin()), std::make_move_iterator(prerolls.end()));
}

void FilmPlayer::seek(double time, Completion completion)
{
    std::vector<Completion> superseded;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::failed) {
            // A failed player never seeks; its thread is gone, so the completion is answered here.
            superseded.push_back(std::move(completion));
            completion = nullptr;
        }
        requestSeekLocked(time, std::move(completion), superseded);
        if (rate_ == 1.0) {
            anchorTime_ = seekTarget_;
            anchorHost_ = clock_();
            audio_.setTransport(1.0, anchorTime_, anchorHost_);
        } else {
            pausedTime_ = seekTarget_;
        }
    }
    wake_.notify_all();
    finish(superseded, false);
}

void FilmPlayer::preroll(Completion completion)
{
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::failed) {
            prerolls_.push_back(Request{++nextPreroll_, std::move(completion)});
            holdAfterSeek_ = false;
            completion = nullptr;
        }
    }
    wake_.notify_all();
    if (completion)
        completion(false);
}

void FilmPlayer::cancelPendingPrerolls()
{
    std::vector<Completion> cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = finishPrerollsLocked(false);
    }
    finish(cancelled, false);
}

void FilmPlayer::setRate(double rate, double filmTime, double hostTime)
{
    std::vector<Completion> superseded;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = (rate == 1.0) != (rate_ == 1.0);
        if (rate != 1.0) {
            if (rate_ == 1.0)
                pausedTime_ = filmTimeLocked(clock_());
            rate_ = 0;
            audio_.setTransport(0, pausedTime_, 0);
        } else if (std::isfinite(filmTime) && std::isfinite(hostTime)) {
            rate_ = 1.0;
            holdAfterSeek_ = false;
            anchorTime_ = filmTime;
            anchorHost_ = hostTime;
            const bool seekPending = seekSerial_ != handledSeek_ || seeking_ || onward_;
            const double lastKnown = std::max(queue_.empty() ? -1.0 : queue_.back().time, havePending_ ? pendingTime_ : -1.0);
            const bool reachable = !wholeDue_ && !queue_.empty() && queue_.front().time <= filmTime + epsilon
                                   && (filmTime <= lastKnown + reachAhead || endReached_);
            if (seekPending ? std::abs(seekTarget_ - filmTime) > epsilon : !reachable)
                requestSeekLocked(filmTime, nullptr, superseded);
            else {
                auto prerolls = finishPrerollsLocked(false);
                superseded.insert(superseded.end(), std::make_move_iterator(prerolls.begin()),
                                  std::make_move_iterator(prerolls.end()));
            }
            audio_.setTransport(1.0, anchorTime_, anchorHost_);
        }
    }
    wake_.notify_all();
    finish(superseded, false);
    if (changed)
        emit rateChanged();
}

FilmFrame FilmPlayer::frameForHostTime(double hostTime)
{
    FilmFrame frame;
    {
        std::lock_guard lock(mutex_);
        frame = frameAtLocked(filmTimeLocked(hostTime));
    }
    wake_.notify_all();
    return frame;
}

FilmFrame FilmPlayer::frameForFilmTime(double filmTime)
{
    FilmFrame frame;
    {
        std::lock_guard lock(mutex_);
        double time = rate_ == 1.0 ? filmTime : pausedTime_;
        if (!std::isfinite(time))
            time = filmTimeLocked(clock_());
        if (status_ == Status::ready)
            time = std::clamp(time, 0.0, info_.duration);
        frame = frameAtLocked(time);
    }
    wake_.notify_all();
    return frame;
}

FilmFrame FilmPlayer::frameAtLocked(double time)
{
    if (rate_ == 1.0)
        dropPassedLocked(time);
    const Queued* chosen = queue_.empty() ? nullptr : &queue_.front();
    for (const auto& queued : queue_) {
        if (!FrameGrid::begun(queued.time, time))
            break;
        chosen = &queued;
    }
    // The player's thread may have passed the picture before this time asked for it (the main thread was held up
    // between its tick and here): it is among the pictures kept behind the queue.
    if (chosen && !FrameGrid::begun(chosen->time, time))
        if (const Queued* kept = keptAtLocked(time))
            chosen = kept;
    if (chosen && chosen->serial != shown_.serial)
        shown_ = FilmFrame{chosen->image, chosen->time, chosen->serial, chosen->display};
    return shown_;
}

bool FilmPlayer::pictureReady(double hostTime) const
{
    std::lock_guard lock(mutex_);
    const double time = filmTimeLocked(hostTime);
    if (!frameKnownLocked(time) || queue_.empty())
        return false;
    if (queue_.front().time > time + epsilon)
        return keptAtLocked(time) != nullptr;
    return queue_.back().time > time + epsilon || endReached_;
}

void FilmPlayer::selectAudioTrack(int index)
{
    {
        std::lock_guard lock(mutex_);
        if (index == audioTrack_)
            return;
        audioTrack_ = index;
        audioTrackChanged_ = options_.audible;
        interrupt_ = audioTrackChanged_;
    }
    wake_.notify_all();
}

int FilmPlayer::selectedAudioTrack() const
{
    std::lock_guard lock(mutex_);
    return audioTrack_;
}

bool FilmPlayer::canDecodeLocked(double now) const
{
    if (endReached_ || seeking_ || wholeDue_ || status_ != Status::ready)
        return false;
    if (!options_.decodesAhead && prerolls_.empty())
        return false;
    if (holdAfterSeek_ && rate_ != 1.0 && prerolls_.empty())
        return false; // scrubbing: every picture decoded ahead would only delay the next seek
    const std::size_t capacity = capacityLocked();
    const double time = filmTimeLocked(now);
    const bool hearing = options_.audible && audioTrack_ >= 0;
    if (queue_.size() < capacity)
        return !hearing || audio_.writtenUntil() < time + std::min(audioAhead, audio_.capacitySeconds() - 1.0);
    // Audio stored after its pictures must not starve: decode a little further for it.
    return hearing && rate_ == 1.0 && queue_.size() < 2 * capacity && audio_.writtenUntil() < time + 0.3;
}

std::size_t FilmPlayer::framesAheadLocked() const
{
    const auto least = static_cast<std::size_t>(options_.queuedFrames);
    const double rate = status_ == Status::ready ? info_.frameRate : 0;
    if (!(rate > 0) || !(options_.queuedSeconds > 0))
        return least;
    const double frames = std::min(std::ceil(options_.queuedSeconds * rate - epsilon), 1000.0);
    return std::max(least, static_cast<std::size_t>(frames));
}

std::size_t FilmPlayer::capacityLocked() const
{
    const auto least = static_cast<std::size_t>(options_.queuedFrames);
    const std::size_t frames = framesAheadLocked();
    if (frames <= least || queue_.empty())
        return frames;
    // Whole pictures of a large film (paused, before a start) stay within the memory allowed.
    return std::clamp(options_.queuedBytes / bytesOf(queue_.back().image, queue_.back().display), least, frames);
}

void FilmPlayer::writeAudio(const AVFrame* frame, double time)
{
    double keepAfter = 0;
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return; // the owner may be gone: its clock is never asked again
        keepAfter = rate_ == 1.0 ? filmTimeLocked(clock_()) - 0.1 : pausedTime_;
    }
    const double outputRate = audio_.outputRate();
    // Written at the output's new rate, the frame would restart the ring after the samples between the current
    // time and it: it is left for the decoding again at the new rate (the next turn of run reopens).
    if (heldAtAnotherRate(audio_, outputRate))
        return;
    audio_.write(frame, time, outputRate > 0 ? outputRate : 48000.0, keepAfter);
}

void FilmPlayer::run()
{
    std::unique_ptr<FilmDecoder> decoder;
    // The film cannot be read on: the player fails with the reason, and its thread ends.
    auto fail = [&](const std::exception& failure) {
        std::vector<Completion> failed;
        {
            std::lock_guard lock(mutex_);
            status_ = Status::failed;
            error_ = failure.what();
            failed = finishPrerollsLocked(false);
            if (seekCompletion_)
                failed.push_back(std::move(seekCompletion_));
        }
        finish(failed, false);
        emit statusChanged();
    };
    auto openDecoder = [&](int track) {
        try {
            // A player going away stops opening a new input of the film at its next read.
            decoder = std::make_unique<FilmDecoder>(*asset_, options_.audible ? track : -1,
                                                    [this] { return closing_.load(); }, options_.decodesAhead);
            return true;
        } catch (const std::exception& failure) {
            if (closing_)
                return false;
            fail(failure);
            return false;
        }
    };
    int track = 0;
    {
        std::lock_guard lock(mutex_);
        track = audioTrack_;
    }
    if (!openDecoder(track))
        return;
    std::size_t framesAhead = 0;
    {
        std::lock_guard lock(mutex_);
        info_ = decoder->info();
        status_ = Status::ready;
        seekTarget_ = std::clamp(seekTarget_, 0.0, info_.duration);
        framesAhead = framesAheadLocked();
    }
    FilmFrameConverter converter(true, static_cast<int>(framesAhead) * 2 + 6);
    emit statusChanged();

    for (;;) {
        enum class Action { seek, decode, reopen } action = Action::decode;
        double target = 0;
        bool settledSeek = false;
        std::uint64_t serial = 0;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stop_)
                    return;
                const double now = clock_();
                const bool rateMoved = options_.audible && heldAtAnotherRate(audio_, audio_.outputRate());
                if (audioTrackChanged_ || rateMoved) {
                    audioTrackChanged_ = false;
                    track = audioTrack_;
                    std::vector<Completion> superseded;
                    requestSeekLocked(filmTimeLocked(now), nullptr, superseded);
                    lock.unlock();
                    finish(superseded, false);
                    lock.lock();
                    action = Action::reopen;
                    break;
                }
                interrupt_ = false;
                if (seekSerial_ != handledSeek_) {
                    serial = handledSeek_ = seekSerial_;
                    target = seekTarget_;
                    onward_ = false;
                    if (showKeptLocked(target) || showQueuedLocked(target)) {
                        // The picture is already decoded: no decoding at all. Stepping goes on decoding ahead.
                        holdAfterSeek_ = false;
                        completeSeekLocked(lock);
                        continue;
                    }
                    if (showDisplaySizedLocked(target)) {
                        completeSeekLocked(lock);
                        continue;
                    }
                    if (reachableOnwardLocked(target)) {
                        onward_ = true;
                        holdAfterSeek_ = false;
                        continue;
                    }
                    action = Action::seek;
                    seeking_ = true;
                    break;
                }
                if (onward_) {
                    dropPassedLocked(seekTarget_);
                    if (showQueuedLocked(seekTarget_)) {
                        onward_ = false;
                        completeSeekLocked(lock);
                        continue;
                    }
                    if (showDisplaySizedLocked(seekTarget_)) {
                        onward_ = false;
                        completeSeekLocked(lock);
                        continue;
                    }
                    if (endReached_) {
                        // Nothing more to decode on to: seek as usual.
                        onward_ = false;
                        serial = handledSeek_;
                        target = seekTarget_;
                        action = Action::seek;
                        seeking_ = true;
                    }
                    break;
                }
                if (rate_ == 1.0)
                    dropPassedLocked(filmTimeLocked(now));
                if (!prerolls_.empty() && (endReached_ || queue_.size() >= capacityLocked())) {
                    auto done = finishPrerollsLocked(true);
                    lock.unlock();
                    finish(done, true);
                    lock.lock();
                    continue;
                }
                if (holdAfterSeek_ && rate_ != 1.0 && std::chrono::steady_clock::now() >= settledAt_)
                    holdAfterSeek_ = false;
                if (wholeDue_ && (rate_ == 1.0 || !holdAfterSeek_ || !prerolls_.empty())) {
                    // Settled (or wanted ahead): the picture shown is decoded whole, and decoding ahead follows.
                    serial = handledSeek_;
                    target = rate_ == 1.0 ? filmTimeLocked(now) : seekTarget_;
                    settledSeek = true;
                    action = Action::seek;
                    seeking_ = true;
                    break;
                }
                if (canDecodeLocked(now))
                    break;
                if (rate_ == 1.0)
                    wake_.wait_for(lock, std::chrono::milliseconds(4));
                else if (holdAfterSeek_)
                    wake_.wait_until(lock, settledAt_);
                else
                    wake_.wait(lock);
            }
        }
        switch (action) {
        case Action::reopen:
            if (!openDecoder(track))
                return;
            audio_.reset();
            {
                // The new decoder starts at the film's beginning: nothing decoded before follows on from it.
                std::lock_guard lock(mutex_);
                forgetDecodedLocked();
            }
            break;
        case Action::seek:
        case Action::decode:
            try {
                if (action == Action::seek)
                    performSeek(*decoder, converter, target, serial, settledSeek);
                else
                    decodeStep(*decoder, converter);
            } catch (const std::exception& failure) {
                fail(failure);
                return;
            }
            break;
        }
    }
}

void FilmPlayer::performSeek(FilmDecoder& decoder, FilmFrameConverter& converter, double target, std::uint64_t serial,
                             bool settled)
{
    av_frame_unref(pending_.get());
    ++decoderSeeks_;
    const auto output = decoder.decodePictureAt(target, [this] { return interrupt_.load(); });
    if (output.kind == FilmDecoder::Kind::interrupted) {
        std::lock_guard lock(mutex_);
        seeking_ = false;
        // A newer seek takes over. The decoder has left the pictures decoded so far: none may be decoded on from.
        forgetDecodedLocked();
        return;
    }
    QImage image = output.kind == FilmDecoder::Kind::video ? upright(converter.convert(output.frame)) : QImage();
    QImage display = displayCopy(image);
    const bool shown = !image.isNull();
    audio_.reset();
    const double shownTime = output.time;
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        seeking_ = false;
        if (seekSerial_ != serial)
            return;
        forgetDecodedLocked();
        if (!image.isNull())
            pushLocked(std::move(image), std::move(display), shownTime, true);
        else
            shown_ = FilmFrame{}; // nothing decodable there (a truncated film): black, not a stale picture
        holdAfterSeek_ = !settled;
        settledAt_ = std::chrono::steady_clock::now() + settleBeforeDecodingAhead;
        completion = std::move(seekCompletion_);
        seekCompletion_ = nullptr;
    }
    if (completion)
        completion(true);
    emit frameAvailable();
    // Decoding goes on from the key frame again; pictures up to the one shown are passed over.
    decoder.seek(target);
    resumeAfter_ = shown ? shownTime : -1.0;
    wake_.notify_all();
}

void FilmPlayer::decodeStep(FilmDecoder& decoder, FilmFrameConverter& converter)
{
    const auto output = decoder.next([this] { return interrupt_.load(); });
    if (output.kind == FilmDecoder::Kind::interrupted)
        return;
    if (output.kind == FilmDecoder::Kind::audio) {
        writeAudio(output.frame, output.time);
        return;
    }
    double now = 0;
    bool playing = false;
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return; // the owner may be gone: its clock is never asked again
        playing = rate_ == 1.0;
        now = filmTimeLocked(clock_());
    }
    const bool ended = output.kind == FilmDecoder::Kind::end;
    if (!ended && output.time <= resumeAfter_ + epsilon)
        return; // decoded again on the way from the key frame to the picture already shown
    // A picture whose successor is already due is never converted, unless the pictures passed over would
    // otherwise leave the one shown far behind.
    QImage image;
    QImage display;
    bool whole = true;
    bool behind = false;
    if (havePending_ && playing && !ended && output.time <= now + epsilon) {
        std::lock_guard lock(mutex_);
        behind = lastPushed_ < 0 || pendingTime_ < lastPushed_ + longestPassOver - epsilon;
    }
    if (havePending_ && !behind) {
        // Playing, the picture is converted straight to the size it is shown at: a fraction of the work.
        if (const QSize size = playing ? playingSize() : QSize(); !size.isEmpty()) {
            image = converter.convert(pending_.get(), size);
            display = image;
            whole = false;
        } else {
            image = upright(converter.convert(pending_.get()));
            display = displayCopy(image);
            // The scaling to the view's size is set up before a start, not on its first picture.
            if (const QSize size = convertedDisplaySize(); !size.isEmpty())
                converter.prepare(pending_.get(), size);
        }
    }
    av_frame_unref(pending_.get());
    if (!ended)
        av_frame_move_ref(pending_.get(), output.frame);
    {
        std::lock_guard lock(mutex_);
        // Kept even when a newer seek waits: the pending picture has moved on, and a seek served from the decoded
        // pictures goes on from them. A seek that decodes afresh clears them.
        if (havePending_ && image.isNull())
            droppedSincePush_ = true; // passed over: the next picture kept does not follow on from the last
        if (!image.isNull()) {
            pushLocked(std::move(image), std::move(display), pendingTime_, droppedSincePush_, whole);
            droppedSincePush_ = false;
        }
        havePending_ = !ended;
        pendingTime_ = ended ? 0 : output.time;
        endReached_ = ended;
    }
    emit frameAvailable();
}
