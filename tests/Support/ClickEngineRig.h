#pragma once

#include "Platform/AudioOutput.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Support/FakeAudioBackend.h"
#include "Support/ManualTaskQueue.h"

#include <memory>

namespace velmora::test {

// The click player on the in-memory device, its queue and the device both driven by one simulated clock.
class ClickEngineRig {
public:
    explicit ClickEngineRig(FakeAudioBackend::Options options = {}, bool startHardware = true)
    {
        auto backend = std::make_unique<FakeAudioBackend>([this] { return now; }, options);
        device = backend.get();
        output = std::make_shared<AudioOutput>(std::move(backend));
        auto queue = std::make_unique<ManualTaskQueue>([this] { return now; });
        tasks = queue.get();
        AudioPlaybackEngine::Environment environment;
        environment.hostClock = [this] { return now; };
        environment.makeOutput = [this] { return output; };
        environment.queue = std::move(queue);
        engine = std::make_unique<AudioPlaybackEngine>(startHardware, std::move(environment));
        tasks->runDue();
    }

    // Lets simulated time pass in small steps: the queue's due work, then the device's due buffers.
    void advance(double seconds, double step = 0.001)
    {
        const double until = now + seconds;
        while (now < until) {
            now = std::min(until, now + step);
            tasks->runDue();
            device->renderUntil(now);
        }
    }
    // Runs the work just enqueued by the engine's public operations.
    void settle() { tasks->runDue(); }

    double now = 1000.0;
    FakeAudioBackend* device = nullptr;
    ManualTaskQueue* tasks = nullptr;
    std::shared_ptr<AudioOutput> output;
    std::unique_ptr<AudioPlaybackEngine> engine;
};

} // namespace velmora::test
