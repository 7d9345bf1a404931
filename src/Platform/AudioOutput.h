#pragma once

#include "Platform/AudioOutputBackend.h"
#include "Platform/AudioSource.h"
#include "Platform/SnapshotCell.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SerialQueue;

// The system's default audio output: mixes every attached AudioSource into the device's buffers.
// The source list is an immutable snapshot swapped in atomically, so the audio callback never locks.
// With no device the output stays closed and every source is simply not rendered.
class AudioOutput final : private AudioRenderTarget {
public:
    explicit AudioOutput(std::unique_ptr<AudioOutputBackend> backend);
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output unless it is open. False when there is no device or it failed (see lastError).
    bool start();
    void stop();
    bool isRunning() const;
    std::string lastError() const;
    double sampleRate() const;
    int channels() const;

    // After detach returns, the source is never rendered again.
    void attach(std::shared_ptr<AudioSource> source);
    void detach(const AudioSource* source);

    // Checks the device: a dead stream, or a device that appeared, reopens the output and tells the
    // observers. Returns whether the output was reopened.
    bool poll();
    // Polls on a private worker thread every `seconds` until the output is destroyed.
    void startPolling(double seconds);

    // Called on the polling thread after every reopen; returns a token for removal.
    int addConfigurationObserver(std::function<void()> observer);
    void removeConfigurationObserver(int token);

    std::vector<AudioOutputDevice> devices();

private:
    struct SourceList {
        std::vector<std::shared_ptr<AudioSource>> sources;
    };

    void renderOutput(float* buffer, int frames, int channels, double sampleRate, double hostTime) noexcept override;
    void schedulePoll(SerialQueue* queue, double seconds);

    mutable std::mutex mutex_; // guards the backend, the writer side of sources_ and lastError_
    std::unique_ptr<AudioOutputBackend> backend_;
    SnapshotCell<SourceList> sources_;
    std::string lastError_;

    std::mutex observerMutex_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;

    std::unique_ptr<SerialQueue> pollQueue_;
};
