#pragma once

#include "Click/ClickBeat.h"
#include "Platform/AudioOutput.h"
#include "Platform/TaskQueue.h"
#include "Playback/ClickPlayerNode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The click player: plays a ClickBeat list through the audio output with sample accuracy against the
// host clock, keeping 5 s of clicks scheduled and topping them up every 0.1 s on its own queue.
// The public operations return at once: they record values under the state lock and enqueue work.
class AudioPlaybackEngine {
public:
    static constexpr double transportLeadTime = 0.04;
    static constexpr double lookahead = 5;
    static constexpr double refillInterval = 0.1;

    // What the engine runs on; the defaults are the app's (host clock, default output, own queue).
    struct Environment {
        std::function<double()> hostClock;
        std::function<std::shared_ptr<AudioOutput>()> makeOutput;
        std::unique_ptr<TaskQueue> queue;
    };

    // With startHardware false the engine never touches audio: every operation is accepted, nothing plays.
    explicit AudioPlaybackEngine(bool startHardware);
    AudioPlaybackEngine(bool startHardware, Environment environment);
    ~AudioPlaybackEngine();
    AudioPlaybackEngine(const AudioPlaybackEngine&) = delete;
    AudioPlaybackEngine& operator=(const AudioPlaybackEngine&) = delete;

    float volume() const;
    void setVolume(float volume);
    bool isMuted() const;
    void setMuted(bool muted);
    bool accentDownbeat() const;
    void setAccentDownbeat(bool accent);

    // Plays `beats` so that timeline `position` sounds at `hostTime` (now + lead when absent);
    // a click at or after `end` is not played and one still sounding at it is cut there.
    void start(double position, std::vector<ClickBeat> beats, std::optional<double> hostTime = std::nullopt,
               std::optional<double> end = std::nullopt);
    // Gives the running run new clicks and end, keeping its clock.
    void replaceClicks(std::vector<ClickBeat> beats, std::optional<double> end = std::nullopt);
    // Starts a run without an end, only when none is running.
    void scheduleClicks(double position, std::vector<ClickBeat> beats);
    void stop();
    // Ends the run and lets go of the audio output.
    void shutdown();
    // Seconds since the current run's start position sounded (never negative); none without a run.
    std::optional<double> currentPlaybackTimeInSeconds() const;

private:
    struct Run {
        std::vector<ClickBeat> beats;
        double position = 0;
        double hostTime = 0;
        std::optional<double> end;
    };

    // Queue side.
    void setUpHardware();
    bool configureRenderFormat();
    bool ensureEngineRuns();
    void startOnQueue(double position, std::vector<ClickBeat> beats, double hostTime, std::optional<double> end);
    void fillLookahead();
    void restartKeepingPhase();
    void configurationChanged();
    void endRun();
    void startRefillTimer();
    void armRefillTimer(std::uint64_t token);
    void refill();
    void applyPlayerVolume();
    void enqueue(std::function<void()> task);
    std::uint64_t bumpRevision();
    bool revisionIsCurrent(std::uint64_t revision) const;

    std::function<double()> clock_;
    std::function<std::shared_ptr<AudioOutput>()> makeOutput_;
    const bool hardwareEnabled_;

    // Confined to the queue.
    std::shared_ptr<AudioOutput> output_;
    std::shared_ptr<ClickPlayerNode> player_;
    std::shared_ptr<const ClickSounds> sounds_;
    bool attached_ = false;
    int configurationObserver_ = 0;
    bool refillTimerActive_ = false;
    std::uint64_t refillTimerToken_ = 0;
    double sampleRate_ = 48000;
    std::optional<Run> run_;
    double sampleOriginPosition_ = 0;
    double playerStartHost_ = 0;
    std::size_t nextBeatIndex_ = 0;
    float queuedVolume_ = 0.8f;
    bool queuedMuted_ = false;
    bool queuedAccent_ = true;

    // Guarded by stateLock_: the hand-over between the main thread and the queue.
    mutable std::mutex stateLock_;
    float storedVolume_ = 0.8f;
    bool storedMuted_ = false;
    bool storedAccent_ = true;
    std::optional<double> clockHostOrigin_;
    std::uint64_t transportRevision_ = 0;

    // Lets the output's polling thread reach the queue only while the engine lives.
    std::mutex relayLock_;
    bool relayOpen_ = true;

    std::atomic<bool> alive_{true};
    std::unique_ptr<TaskQueue> queue_;
    TaskQueue* queueTasks_; // stays usable by a task still running while queue_ is being destroyed
};
