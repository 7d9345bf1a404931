#pragma once

#include <optional>
#include <string>
#include <vector>

// One device of the system that can play sound, as the backend sees it.
struct AudioOutputDevice {
    std::string uid;          // persistent identifier: host API and name
    std::string name;         // display name
    unsigned index = 0;       // the backend's device number
    int outputChannels = 0;   // 0 for devices that only record
    bool operator==(const AudioOutputDevice&) const = default;
};

// Receives the output's buffers. Runs on the audio thread: no locks, no allocation, no blocking.
class AudioRenderTarget {
public:
    virtual ~AudioRenderTarget() = default;
    // Fills `frames` interleaved frames whose first sample sounds at `hostTime` (HostClock seconds).
    virtual void renderOutput(float* buffer, int frames, int channels, double sampleRate, double hostTime) noexcept = 0;
};

// The device layer under AudioOutput: PortAudio in the app, an in-memory device in tests.
class AudioOutputBackend {
public:
    virtual ~AudioOutputBackend() = default;

    // Opens and starts the system's default output. False when there is none (error left empty) or it
    // failed (error says why).
    virtual bool open(AudioRenderTarget& target, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual double sampleRate() const = 0; // 0 when closed
    virtual int channels() const = 0;      // 0 when closed

    // True when the open stream died or stalled, or, while closed, when a default output appeared.
    virtual bool needsReopen() = 0;
    // The devices as the system lists them now.
    virtual std::vector<AudioOutputDevice> devices() = 0;
};
