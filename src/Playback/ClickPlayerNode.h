#pragma once

#include "Platform/AudioSource.h"
#include "Platform/SnapshotCell.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The two click sounds at one sample rate, shared read-only with the audio thread.
struct ClickSounds {
    double sampleRate = 0;
    std::vector<float> downbeat;
    std::vector<float> upbeat;
};

// Plays scheduled clicks at sample positions counted from the host time at which it was started,
// the way a player node plays buffers scheduled at sample times. Its owner schedules, plays and
// stops it from one queue; the audio thread reads an immutable snapshot of the schedule.
// Positions stay unrounded until the audio thread knows where the output's samples fall, so each
// click lands on the output sample nearest its time, whatever the phase of the output's buffers.
class ClickPlayerNode final : public AudioSource {
public:
    struct ScheduledClick {
        double position = 0; // player samples from the start host time, unrounded
        double end = std::numeric_limits<double>::infinity(); // where the sound is cut, same scale
        bool downbeat = false;
    };

    // Queue side.
    // Forgets everything scheduled; silent until played again.
    void stop();
    // Adds a click. It reaches the audio thread with the next commit() or play().
    void schedule(const ScheduledClick& click) { pending_.push_back(click); }
    // Starts playing the schedule with player sample 0 sounding at `startHost`.
    void play(double startHost, std::shared_ptr<const ClickSounds> sounds);
    // Publishes clicks scheduled since, dropping those that ended before `nowHost`.
    void commit(double nowHost);
    bool isPlaying() const { return playing_; }
    void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    float volume() const { return volume_.load(std::memory_order_relaxed); }

    // Audio thread.
    void render(float* buffer, int frames, int channels, double sampleRate, double hostTime) override;

private:
    struct Schedule {
        std::uint64_t generation = 0;
        double startHost = 0;
        std::shared_ptr<const ClickSounds> sounds;
        std::vector<ScheduledClick> clicks;
        double longestSound = 0;
    };

    void publish(double nowHost);

    // Queue side.
    bool playing_ = false;
    std::uint64_t generation_ = 0;
    double startHost_ = 0;
    std::shared_ptr<const ClickSounds> sounds_;
    std::vector<ScheduledClick> published_;
    std::vector<ScheduledClick> pending_;

    SnapshotCell<Schedule> schedule_;
    std::atomic<float> volume_{0.8f};

    // Audio thread only: the player position of the next output sample, kept by counting samples.
    std::uint64_t renderGeneration_ = 0;
    double renderPosition_ = 0;
    int driftingBuffers_ = 0;
};
