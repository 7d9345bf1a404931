/*
 * Runs AudioOutput against a fake device whose clock and buffers the tests drive by hand. A rig
 * hands the device to the output and keeps a raw pointer to it, through which a test renders,
 * changes the format or makes opening fail. Time stands still until a test moves the rig's clock,
 * so rendering up to it gives a known number of buffers. The sources add known constants, which
 * lets a mixed sample tell who took part.
 */
#include "Platform/AudioOutput.h"

#include "Support/FakeAudioBackend.h"

#include <gtest/gtest.h>

#include <memory>

using velmora::test::FakeAudioBackend;

namespace {

// Adds a constant, and remembers the host times it was asked for.
class ConstantSource final : public AudioSource {
public:
    explicit ConstantSource(float value) : value_(value) {}
    void render(float* buffer, int frames, int channels, double, double hostTime) override
    {
        // Channels are interleaved, so frames × channels values are touched; adding leaves what
        // other sources have already put there.
        for (int i = 0; i < frames * channels; ++i)
            buffer[i] += value_;
        hostTimes.push_back(hostTime);
    }
    std::vector<double> hostTimes;

private:
    float value_;
};

struct OutputRig {
    double now = 50.0;
    FakeAudioBackend* device = nullptr;
    std::unique_ptr<AudioOutput> output;
    explicit OutputRig(FakeAudioBackend::Options options = {})
    {
        // The clock lambda captures this, so a rig must stay where it was built. The raw pointer
        // is taken before the move empties backend.
        auto backend = std::make_unique<FakeAudioBackend>([this] { return now; }, options);
        device = backend.get();
        output = std::make_unique<AudioOutput>(std::move(backend));
    }
};

} // namespace

TEST(AudioOutput, MixesEveryAttachedSourceAndStopsRenderingADetachedOne)
{
    OutputRig rig({.sampleRate = 48000, .channels = 2, .bufferFrames = 480, .latency = 0.01});
    ASSERT_TRUE(rig.output->start());
    auto a = std::make_shared<ConstantSource>(0.25f);
    auto b = std::make_shared<ConstantSource>(0.5f);
    rig.output->attach(a);
    rig.output->attach(b);
    rig.output->attach(a); // once only
    rig.device->renderUntil(rig.now);
    rig.output->detach(a.get());
    rig.now += 0.01;
    rig.device->renderUntil(rig.now);

    const auto& samples = rig.device->segments().at(0).samples;
    // 480 frames at 48000 Hz last 0.01 s, so the clock's step gave one more buffer. Index 960 is
    // the first sample after the detach.
    ASSERT_EQ(samples.size(), 2u * 480 * 2);
    EXPECT_EQ(samples.front(), 0.75f);
    EXPECT_EQ(samples[480 * 2 - 1], 0.75f);
    EXPECT_EQ(samples[480 * 2], 0.5f);
    EXPECT_EQ(a->hostTimes.size(), 1u);
    // Each buffer is told the host time of its first frame.
    ASSERT_EQ(b->hostTimes.size(), 2u);
    // The clock stood at 50 and the latency adds 0.01.
    EXPECT_DOUBLE_EQ(b->hostTimes[0], 50.01);
    EXPECT_DOUBLE_EQ(b->hostTimes[1], 50.02);
}

TEST(AudioOutput, NoDeviceIsQuietAndAFailingDeviceSaysWhy)
{
    OutputRig rig;
    rig.device->setDeviceAvailable(false);
    EXPECT_FALSE(rig.output->start());
    EXPECT_FALSE(rig.output->isRunning());
    EXPECT_EQ(rig.output->lastError(), "");
    EXPECT_EQ(rig.output->sampleRate(), 0);

    rig.device->setDeviceAvailable(true);
    rig.device->setOpenFailure("Device or resource busy");
    EXPECT_FALSE(rig.output->start());
    EXPECT_EQ(rig.output->lastError(), "Device or resource busy");
}

TEST(AudioOutput, PollingReopensAChangedDeviceAndTellsObservers)
{
    OutputRig rig;
    ASSERT_TRUE(rig.output->start());
    int notified = 0;
    const int token = rig.output->addConfigurationObserver([&] { ++notified; });
    EXPECT_FALSE(rig.output->poll());
    rig.device->changeDevice(44100, 441);
    EXPECT_TRUE(rig.output->poll());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(rig.output->sampleRate(), 44100);
    // The start opened the device once and the poll a second time.
    EXPECT_EQ(rig.device->opens(), 2);

    // A device that appears after a start without one is opened by the next poll.
    rig.output->stop();
    EXPECT_TRUE(rig.output->poll());
    EXPECT_TRUE(rig.output->isRunning());
    EXPECT_EQ(notified, 2);
    rig.output->removeConfigurationObserver(token);
    rig.device->changeDevice(48000, 512);
    // The device is still reopened; only the notice to the removed observer stops.
    EXPECT_TRUE(rig.output->poll());
    EXPECT_EQ(notified, 2);
}
