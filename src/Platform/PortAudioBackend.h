#pragma once

#include "Platform/AudioOutput.h"
#include "Platform/AudioOutputBackend.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The system's default output through PortAudio: float32 interleaved, at the device's own rate.
// PortAudio's stream clock is mapped onto HostClock by sampling both together.
class PortAudioBackend final : public AudioOutputBackend {
public:
    PortAudioBackend();
    ~PortAudioBackend() override;

    bool open(AudioRenderTarget& target, std::string& error) override;
    void close() override;
    bool isOpen() const override { return stream_ != nullptr; }
    double sampleRate() const override { return stream_ ? sampleRate_ : 0; }
    int channels() const override { return stream_ ? channels_ : 0; }
    bool needsReopen() override;
    std::vector<AudioOutputDevice> devices() override;

private:
    struct StreamCloser {
        void operator()(PaStream* stream) const;
    };
    static int callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                        PaStreamCallbackFlags flags, void* self);

    bool initialize();
    void terminate();
    void rescan();
    void measureClockOffset();

    bool initialized_ = false;
    std::unique_ptr<PaStream, StreamCloser> stream_;
    AudioRenderTarget* target_ = nullptr;
    double sampleRate_ = 0;
    int channels_ = 0;
    double outputLatency_ = 0;
    std::atomic<double> clockOffset_{0}; // HostClock seconds minus PortAudio stream seconds
    std::atomic<std::uint64_t> callbacks_{0};
    std::uint64_t callbacksAtLastPoll_ = 0;
    int stalledPolls_ = 0;
    double lastRescan_ = -1e9;
};

// The process-wide default output over PortAudio, polled for device changes every second.
std::shared_ptr<AudioOutput> defaultAudioOutput();
