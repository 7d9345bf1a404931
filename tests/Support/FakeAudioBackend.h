#pragma once

#include "Platform/AudioOutputBackend.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// An output device in memory on a simulated clock. Each open starts a new recorded segment whose
// frame n sounds at firstFrameHost + n / sampleRate; renderUntil() plays buffers as time passes.
class FakeAudioBackend final : public AudioOutputBackend {
public:
    struct Options {
        double sampleRate = 48000;
        int channels = 2;
        int bufferFrames = 512;
        double latency = 0.01;  // how far ahead of now buffers are rendered
        bool record = true;     // off: keep only a running sum (benchmarks)
    };
    struct Segment {
        double firstFrameHost = 0;
        double sampleRate = 0;
        int channels = 0;
        std::vector<float> samples; // interleaved
        std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    };

    FakeAudioBackend(std::function<double()> clock, Options options);

    bool open(AudioRenderTarget& target, std::string& error) override;
    void close() override;
    bool isOpen() const override { return target_ != nullptr; }
    double sampleRate() const override { return isOpen() ? options_.sampleRate : 0; }
    int channels() const override { return isOpen() ? options_.channels : 0; }
    bool needsReopen() override;
    std::vector<AudioOutputDevice> devices() override { return devices_; }

    // Renders every buffer whose first frame is due before now + latency.
    void renderUntil(double now);

    // Scripting the device.
    void setDeviceAvailable(bool available) { available_ = available; }
    void setOpenFailure(std::string error) { failure_ = std::move(error); }
    // The next poll finds the device changed; the reopened stream runs at the new rate.
    void changeDevice(double sampleRate, int bufferFrames);
    void setDevices(std::vector<AudioOutputDevice> devices) { devices_ = std::move(devices); }

    const std::vector<Segment>& segments() const { return segments_; }
    double checksum() const { return checksum_; }
    int opens() const { return opens_; }

private:
    std::function<double()> clock_;
    Options options_;
    AudioRenderTarget* target_ = nullptr;
    bool available_ = true;
    std::string failure_;
    std::optional<Options> pendingChange_;
    std::vector<AudioOutputDevice> devices_;
    std::vector<Segment> segments_;
    std::vector<float> scratch_;
    double firstFrameHost_ = 0;
    std::uint64_t framesRendered_ = 0;
    double checksum_ = 0;
    int opens_ = 0;
};

} // namespace velmora::test
