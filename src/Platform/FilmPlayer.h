#pragma once

#include "Platform/FilmAudio.h"
#include "Platform/FilmInfo.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FilmDecoder;
class FilmFrameConverter;

// One picture of a film as a player shows it.
struct FilmFrame {
    QImage image;           // premultiplied ARGB32; null before the first picture
    double time = 0;        // film seconds
    std::uint64_t serial = 0; // changes with every new picture
    QImage display;         // `image` scaled on the player's thread to the display size asked for; null when none
};

// How a film player is made.
struct FilmPlayerOptions {
    bool audible = true;       // decode the chosen audio track for audio(); false for the conductor and audience
    int audioTrack = 0;        // index among the film's audio tracks; negative for none
    // Host seconds; HostClock::now when empty. The player's thread asks it only until the player is stopped, so
    // it may refer to an owner that closes the player and goes.
    std::function<double()> clock;
    // Pictures decoded ahead: at least queuedFrames, and as many as cover queuedSeconds of film where they fit in
    // queuedBytes, so a stall of the player's thread is ridden out as long at 59.94 frames a second as at 24. On a
    // busy machine one picture of a 1080p film can take a fifth of a second to come out of the decoder, and a
    // few such in a row a third.
    int queuedFrames = 6;
    double queuedSeconds = 0.5;
    std::size_t queuedBytes = 192u << 20;
    std::size_t keptBytes = 64u << 20; // pictures kept behind the current one, for steps back (at least two)
    // False: only the pictures sought are decoded, nothing ahead of them and no sound (a film's first picture,
    // shown while the film itself is still opening, is never played on).
    bool decodesAhead = true;
};

// Plays a film against the host clock: demuxing, decoding and conversion run on the player's own thread.
// The calls below may come from any thread; completions and signals come from the player's thread.
class FilmPlayer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>;
    using Completion = std::function<void(bool finished)>;

    using Options = FilmPlayerOptions;

    enum class Status { loading, ready, failed };
    enum class TimeControl { paused, waitingToPlay, playing };

    explicit FilmPlayer(std::shared_ptr<FilmMediaAsset> asset, Options options = {}, QObject* parent = nullptr);
    ~FilmPlayer() override; // stops the player and waits for its thread

    // Stops the player for good without waiting: its thread ends at its next check, also while it opens the film,
    // and nothing more is shown. An owner closing several players (and openings) stops them all first, so their
    // last steps run at once and the destructors only wait for what is left.
    void stop();
    // Stops the player and lets it go without waiting for it: its signals are disconnected here, its thread ends
    // at its next check and it is destroyed on the closing queue.
    static void close(std::unique_ptr<FilmPlayer> player);

    Status status() const;
    std::string error() const;     // the failure's message once failed
    FilmInfo info() const;         // the film's facts once ready
    const std::shared_ptr<FilmMediaAsset>& asset() const { return asset_; }

    // Shows exactly the picture at `time`; `completion` gets false when a later seek or setRate supersedes it.
    void seek(double time, Completion completion = {});
    // Fills the picture queue at the current time; false when cancelled or interrupted by a seek.
    void preroll(Completion completion);
    void cancelPendingPrerolls();
    // Rate 1 plays from `filmTime` at `hostTime` (which may lie ahead); rate 0 pauses where the film is.
    void setRate(double rate, double filmTime, double hostTime);
    void pause() { setRate(0, 0, 0); }
    double rate() const;
    double currentTime() const;
    TimeControl timeControlStatus() const;

    // The picture shown at a host time; while paused, the current picture.
    FilmFrame frameForHostTime(double hostTime);
    // The picture shown at a film time the timeline names (clamped to the film); while paused, the current picture.
    FilmFrame frameForFilmTime(double filmTime);
    FilmFrame currentFrame() { return frameForHostTime(clock_()); }
    // While playing with a display size, pictures are converted at that size alone (`image` and `display` are the
    // same picture); a seek while paused shows the whole picture again.
    // The picture of a host time is decoded and converted, with its successor known: a tick at that time shows it.
    bool pictureReady(double hostTime) const;
    // The frame clock's tick moved the timeline to `filmTime`: the views showing this player take the picture of
    // that very time at once (presented), so the picture changes on the tick whose time falls in its frame and
    // is the frame the timeline names there.
    void present(double filmTime) { emit presented(filmTime); }

    // The size the view showing this player draws its pictures at: each picture decoded from now on is also
    // scaled to it on the player's thread (FilmFrame::display), so the view's thread only paints. Empty: none.
    void setDisplaySize(QSize size);

    // How many times the decoder has been moved to a key frame for a seek (steps served otherwise do not count).
    int decoderSeekCount() const { return decoderSeeks_.load(); }

    // The heard track; negative silences the film. Takes effect from the current time.
    void selectAudioTrack(int index);
    int selectedAudioTrack() const;
    // The film's audio, to attach to the AudioOutput (silent for a player that is not audible).
    // Shared, so the output may keep rendering it safely while the player goes away.
    const std::shared_ptr<FilmAudio>& audioSource() const { return audioSource_; }
    FilmAudio& audio() { return *audioSource_; }

signals:
    void statusChanged();
    void frameAvailable();
    void rateChanged();
    void presented(double filmTime);

private:
    struct Queued {
        QImage image;
        double time = 0;
        std::uint64_t serial = 0;
        bool afterGap = false; // the picture before it was never kept (passed over, or the first after a seek)
        QImage display;
        bool whole = true; // `image` is the whole picture, not only the display size it was played at
    };
    struct Request {
        std::uint64_t serial = 0;
        Completion completion;
    };
    void run();
    // `settled`: no seek came for a while, so decoding ahead follows at once.
    void performSeek(FilmDecoder& decoder, FilmFrameConverter& converter, double target, std::uint64_t serial,
                     bool settled = false);
    void decodeStep(FilmDecoder& decoder, FilmFrameConverter& converter);
    void pushLocked(QImage image, QImage display, double time, bool afterGap, bool whole = true);
    // The queued picture due at `target` when its successor is known; queue_.size() when none.
    std::size_t dueQueuedLocked(double target) const;
    bool showDisplaySizedLocked(double target);
    // The picture turned as its display matrix asks, so every view shows it upright.
    QImage upright(QImage image) const;
    QImage displayCopy(const QImage& image) const; // on the player's thread, without the lock
    QSize playingSize() const; // the display size pictures are converted to alone while playing; empty: none
    QSize convertedDisplaySize() const; // the display size pictures would be converted to, playing or not
    FilmFrame frameAtLocked(double time); // the picture shown at a film time, kept as shown_
    bool showQueuedLocked(double target);
    bool showKeptLocked(double target);
    const Queued* keptAtLocked(double time) const;
    bool reachableOnwardLocked(double target) const;
    void keepLocked(Queued picture);
    void completeSeekLocked(std::unique_lock<std::mutex>& lock);
    void forgetDecodedLocked(); // the decoder cannot go on from the pictures decoded so far
    double filmTimeLocked(double hostTime) const;
    bool frameKnownLocked(double time) const;
    bool canDecodeLocked(double now) const;
    std::size_t framesAheadLocked() const; // the pictures covering queuedSeconds at the film's rate (queuedFrames at least)
    std::size_t capacityLocked() const;
    void dropPassedLocked(double time);
    std::vector<Completion> finishPrerollsLocked(bool finished);
    void requestSeekLocked(double target, Completion completion, std::vector<Completion>& superseded);
    void writeAudio(const AVFrame* frame, double time);

    std::shared_ptr<FilmMediaAsset> asset_;
    Options options_;
    Clock clock_;
    std::shared_ptr<FilmAudio> audioSource_ = std::make_shared<FilmAudio>();
    FilmAudio& audio_ = *audioSource_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Status status_ = Status::loading;
    std::string error_;
    FilmInfo info_;
    double rate_ = 0, anchorTime_ = 0, anchorHost_ = 0, pausedTime_ = 0;
    std::uint64_t seekSerial_ = 1, handledSeek_ = 0; // serial 1: the first picture at 0
    double seekTarget_ = 0;
    Completion seekCompletion_;
    std::vector<Request> prerolls_;
    std::uint64_t nextPreroll_ = 0;
    std::deque<Queued> queue_;
    std::deque<Queued> kept_;  // the pictures just before queue_.front(), oldest first
    std::size_t keptLimit_ = 2;
    bool onward_ = false;      // the pending seek is reached by decoding on from the current picture
    bool droppedSincePush_ = false; // a picture was passed over after queue_.back()
    double lastPushed_ = -1;        // film time of the picture queued last (since the last seek); -1: none
    std::atomic<int> decoderSeeks_{0};
    double pendingTime_ = 0;
    bool havePending_ = false;
    bool endReached_ = false;
    bool seeking_ = false;
    bool holdAfterSeek_ = false; // paused after a seek: nothing more is decoded until a preroll, a start, a step
                                 // or a while without seeks (settledAt_)
    std::chrono::steady_clock::time_point settledAt_;
    // Paused on a picture decoded at the display size only: it alone is kept, and the decoder is moved to decode
    // it whole once the player settles. Until then nothing is decoded on from where playing left the decoder.
    bool wholeDue_ = false;
    FilmFrame shown_;
    QSize displaySize_;
    std::uint64_t nextSerial_ = 0;
    int audioTrack_ = 0;
    bool audioTrackChanged_ = false;
    bool stop_ = false;
    std::atomic<bool> interrupt_{false}; // a seek, a track change or the end waits: the player thread stops decoding
    std::atomic<bool> closing_{false};   // the player is being destroyed: its thread stops opening the film too
    double resumeAfter_ = -1;   // the player thread passes over pictures up to this film time
    ffmpeg::Frame pending_; // the player thread's next picture, decoded but not yet converted
    std::thread thread_;
};
