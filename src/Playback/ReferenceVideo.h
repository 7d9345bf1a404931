#pragma once

#include "State/Published.h"

#ifndef Q_MOC_RUN
#include "Platform/FilmPlayer.h"
#include "Platform/MediaTimeReference.h"
#include "Platform/Uuid.h"
#endif

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AudioOutput;

// Drift and stall bookkeeping of one player while the timeline plays inside the film.
struct VideoPlaybackRecovery {
    std::optional<double> anchorHost;   // host time from which the player was told to run at rate 1
    std::optional<double> driftBegan;   // start of the current run of same-sign drift beyond the threshold
    int driftSign = 0;                  // +1 ahead, -1 behind, 0 in tolerance
    std::optional<double> stoppedBegan; // first seen at rate 0 although it should play

    bool operator==(const VideoPlaybackRecovery&) const = default;
};

// The one owner of the reference film: the audible main player and the muted conductor and audience
// players, the film's published facts, and keeping the players in step with the timeline clock.
// Every member is used on the main thread; player and opening completions come back through MainQueue.
class ReferenceVideo : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;

    // The two secondary picture outputs, in this order.
    enum class Output { conductor, audience };
    static const char* toString(Output output); // "Conductor", "Audience"
    static std::optional<Output> outputFromString(const std::string& text);

    // The three players, by identity.
    enum class Role { main, conductor, audience };

    // What the players run on; empty members take the app's (host clock, default audio output).
    struct Environment {
        std::function<double()> clock;
        std::function<std::shared_ptr<AudioOutput>()> makeOutput; // may return null: no sound
    };

    explicit ReferenceVideo(QObject* parent = nullptr);
    explicit ReferenceVideo(Environment environment, QObject* parent = nullptr);
    ~ReferenceVideo() override;

    Q_SIGNAL void objectWillChange();
    // A player was given another film item (or none): views showing it take the new one.
    Q_SIGNAL void playersChanged();

    VELMORA_PUBLISHED(std::optional<std::filesystem::path>, url, Url)
    VELMORA_PUBLISHED(double, duration, Duration, 0.0)
    VELMORA_PUBLISHED(double, frameRate, FrameRate, 24.0)
    VELMORA_PUBLISHED(std::optional<MediaTimeReference>, embeddedTimecode, EmbeddedTimecode)
    VELMORA_PUBLISHED(std::vector<std::string>, audioTracks, AudioTracks)
    VELMORA_PUBLISHED(bool, isHDR, IsHDR, false)
    // True while a film is being opened and its properties load (also while only its first picture is shown).
    VELMORA_PUBLISHED(bool, isLoading, IsLoading, false)
    VELMORA_PUBLISHED(std::optional<std::string>, error, Error)

public:
    // The current item of each player; null while it shows nothing.
    FilmPlayer* player() const { return item(Role::main); }
    FilmPlayer* outputPlayer() const { return item(Role::conductor); }
    FilmPlayer* audiencePlayer() const { return item(Role::audience); }
    FilmPlayer* item(Role role) const { return slots_[index(role)].item.get(); }
    FilmPlayer* item(Output output) const { return item(roleOf(output)); }
    static Role roleOf(Output output) { return output == Output::conductor ? Role::conductor : Role::audience; }

    const std::set<Output>& enabledOutputs() const { return enabledOutputs_; }
    int selectedAudioTrack() const { return selectedAudioTrack_; }
    float volume() const { return volume_; }
    // The main player followed by the players of the enabled outputs.
    std::vector<Role> activePlayers() const;

    // ---- Loading ----
    // Opens the film and, when it is still wanted, installs it on every active player. A Matroska film being
    // indexed while the players hold no film shows its first picture meanwhile: the players hold a provisional
    // movie of its opening, the duration is the one the film declares, the film stays loading and the players
    // are not moved until the film itself is installed (or, when the open fails or is cancelled, the players
    // are emptied again). `accepting`
    // says whether the caller still wants it (none: always); `completion` gets true when the film was installed
    // (at once with false when `accepting` already refuses). A newer load or clear() supersedes it.
    void load(const Path& url, float volume, int track, std::function<bool()> accepting,
              std::function<void(bool installed)> completion = {});
    // Tests: when set, an opened film's hand-over on the main thread is passed to it to run when it
    // chooses, so a load can be held while the document changes; empty runs it at once.
    std::function<void(std::function<void()> handOver)> holdOpenedFilm;
    // Hears exactly that audio track of the film; negative silences it.
    void selectAudioTrack(int index);
    void enableOutput(Output output);
    void disableOutput(Output output);
    // Unloads the film and resets its facts; the frame rate, track and outputs stay.
    void clear();
    // Whether the players show only the first picture of the film being loaded.
    bool showsFirstPictureOnly() const { return firstPicture_.has_value(); }

    // ---- Synchronisation to the timeline ----
    static constexpr double clockCheckInterval = 0.25;
    static constexpr double anchorGrace = 1.0;
    static constexpr double samplingWindow = 0.02;
    static constexpr double driftPersistence = 0.75;
    static constexpr double stallTime = 0.25;
    static constexpr double parkedOffset = 0.001;
    // One frame of the film's rate (1/24 s for a rate that cannot time a film).
    static double frameTolerance(double fps);
    // The drift a playing film may show before it counts as out of step.
    static double driftThreshold(double fps);

    // Brings every active player to film time `time` at `atHostTime` (now when absent): running
    // when `playing` and inside the film, else parked there; `force` acts even when in step.
    void synchronize(double time, bool playing, bool force, std::optional<double> atHostTime = std::nullopt);
    // Stops the players where they are and prepares them for the next start.
    void pause();
    // Re-opens the loaded film from another place and continues at `time`.
    void relocateSource(const Path& newURL, double time, bool playing, std::optional<double> atHostTime);

    // The timeline's film time every active player was last parked at; none while playing, once a player has
    // been given another item (or none), and before the film was first placed.
    std::optional<double> parkedFor() const { return parkedFor_; }

    // Bookkeeping, read by tests and the transport.
    bool desiredPlaying() const { return desiredPlaying_; }
    double lastClockCheck() const { return lastClockCheck_; }
    std::optional<VideoPlaybackRecovery> playbackRecovery(Role role) const;
    bool isPrimed(Role role) const { return primed_.contains(role); }
    bool hasPendingPreroll(Role role) const { return prerolls_.contains(role); }

private:
    // Stops the players of `roles` without waiting for them (they go next).
    void stopPlayers(const std::vector<Role>& roles);
    struct Slot {
        std::unique_ptr<FilmPlayer> item;
        std::uint64_t serial = 0; // tells this item's late completions from a later item's
    };
    struct Loaded; // what the opening thread found

    static std::size_t index(Role role) { return static_cast<std::size_t>(role); }
    double now() const { return clock_(); }

    void finishLoad(const Uuid& token, const Path& url, float volume, int track, Loaded loaded,
                    const std::function<bool()>& accepting, const std::function<void(bool)>& completion);
    void showFirstPicture(const Uuid& token, const Path& url, FilmMediaAsset::FirstPicture first,
                          const std::function<bool()>& accepting);
    void dropFirstPicture();
    void unloadFilm();
    void replaceItems(const std::shared_ptr<FilmMediaAsset>& asset, const Uuid& token);
    void install(const std::shared_ptr<FilmMediaAsset>& asset, Role role, const Uuid& token);
    void emptyItem(Role role);
    void itemStatusChanged(Role role, std::uint64_t serial, const Uuid& token);
    void routeAudio();
    int heardTrack() const;

    void primeIfPaused(Role role);
    void cancelPreroll(Role role);
    void checkPlayer(Role role, double time, double host, bool future, bool force);
    void reanchor(Role role, double time, double host, bool future);

    std::function<double()> clock_;
    std::function<std::shared_ptr<AudioOutput>()> makeOutput_;
    std::shared_ptr<AudioOutput> output_;     // made when the first film is installed
    std::shared_ptr<AudioSource> routedAudio_; // the main item's audio, attached to output_

    std::array<Slot, 3> slots_;
    std::uint64_t nextSerial_ = 0;
    std::set<Output> enabledOutputs_;
    std::shared_ptr<FilmMediaAsset> asset_; // the film on the players
    Uuid generation_ = Uuid::random();
    Uuid seekGeneration_ = Uuid::random();
    std::map<Role, VideoPlaybackRecovery> playbackRecovery_;
    std::map<Role, Uuid> prerolls_;
    std::set<Role> primed_;
    // A running open of a film; cancelling it also skips reading the film's facts.
    struct Opening {
        std::unique_ptr<FilmMediaAsset::Opening> opening;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        void cancel()
        {
            *cancelled = true;
            if (opening)
                opening->cancel();
        }
    };
    void cancelLoading();
    // The running openings, by load token; each is joined once its result has come back.
    std::map<Uuid, Opening> openings_;
    std::optional<Uuid> assetLoading_;
    // The load whose first picture the players show, and the frame rate it replaced.
    std::optional<Uuid> firstPicture_;
    double frameRateBeforeFirstPicture_ = 24.0;
    bool desiredPlaying_ = false;
    std::optional<double> parkedFor_;
    double lastClockCheck_ = 0;
    int selectedAudioTrack_ = 0;
    float volume_ = 1.0f;
};
