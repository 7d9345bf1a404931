#include "Playback/ClickPlayerNode.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace {

// A sound whose samples equal their index + 1, so offsets compare exactly.
std::shared_ptr<const ClickSounds> rampSounds(double rate, std::size_t length)
{
    auto sounds = std::make_shared<ClickSounds>();
    sounds->sampleRate = rate;
    sounds->downbeat.resize(length);
    std::iota(sounds->downbeat.begin(), sounds->downbeat.end(), 1.0f);
    sounds->upbeat = sounds->downbeat;
    for (float& s : sounds->upbeat)
        s = -s;
    return sounds;
}

// Renders `total` mono frames in buffers of `buffer`, the first frame sounding at `host`.
std::vector<float> renderMono(ClickPlayerNode& node, double rate, double host, int total, int buffer)
{
    std::vector<float> out(static_cast<std::size_t>(total), 0.0f);
    for (int at = 0; at < total; at += buffer)
        node.render(out.data() + at, std::min(buffer, total - at), 1, rate, host + at / rate);
    return out;
}

} // namespace

TEST(ClickPlayerNode, MixesOverlappingAndOutOfOrderClicksAtTheirSamples)
{
    ClickPlayerNode node;
    node.setVolume(1.0f);
    const double uncut = std::numeric_limits<double>::infinity();
    node.schedule({40, uncut, false});
    node.schedule({5, uncut, true});
    node.schedule({9.2, 11.5, true}); // overlaps the click at 5 and is cut to 3 frames
    node.play(100.0, rampSounds(1000, 10));
    const auto out = renderMono(node, 1000, 100.0, 64, 7);

    std::vector<float> expected(64, 0.0f);
    for (int k = 0; k < 10; ++k)
        expected[5 + k] += k + 1.0f;
    for (int k = 0; k < 3; ++k)
        expected[9 + k] += k + 1.0f;
    for (int k = 0; k < 10; ++k)
        expected[40 + k] -= k + 1.0f;
    EXPECT_EQ(out, expected);
}

TEST(ClickPlayerNode, StartsOnTheOutputSampleNearestItsHostTimeAndStopsAtOnce)
{
    ClickPlayerNode node;
    node.setVolume(0.5f);
    node.schedule({0.4, 1e9, true});
    node.play(100.0123, rampSounds(1000, 10)); // the click at 0.4 is due 12.7 frames in
    const auto out = renderMono(node, 1000, 100.0, 40, 16);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], i >= 13 && i < 23 ? (i - 13 + 1) * 0.5f : 0.0f) << i;

    node.stop();
    EXPECT_FALSE(node.isPlaying());
    const auto after = renderMono(node, 1000, 100.04, 40, 16);
    EXPECT_EQ(after, std::vector<float>(40, 0.0f));
    // A device at another rate than the sounds hears nothing rather than wrong timing.
    node.schedule({0, 10});
    node.play(200.0, rampSounds(1000, 10));
    EXPECT_EQ(renderMono(node, 2000, 200.0, 40, 16), std::vector<float>(40, 0.0f));
}

TEST(ClickPlayerNode, FollowsADriftingDeviceClockWithoutTearingAClick)
{
    // The device's samples run 200 ppm fast against the host clock: 12 ms over a minute.
    const double rate = 48000;
    const double drift = 200e-6;
    const int buffer = 256;
    const int length = 336;
    ClickPlayerNode node;
    node.setVolume(1.0f);
    // Dense clicks (one every 20 ms) leave little quiet in which to re-anchor.
    const int period = 960;
    const int clicks = 2990;
    for (int i = 0; i < clicks; ++i)
        node.schedule({static_cast<double>(i) * period + 1000, std::numeric_limits<double>::infinity(), true});
    node.play(10.0, rampSounds(rate, length));

    const int total = 60 * 48000;
    std::vector<float> out(static_cast<std::size_t>(total), 0.0f);
    const auto hostOf = [&](int frame) { return 10.0 + frame / rate * (1 - drift); };
    for (int at = 0; at < total; at += buffer)
        node.render(out.data() + at, buffer, 1, rate, hostOf(at));

    int found = 0;
    for (int i = 0; i < total; ++i) {
        if (out[i] != 1.0f)
            continue;
        // A whole click, sample by sample, heard within 2.5 ms of its host time.
        for (int k = 0; k < length && i + k < total; ++k)
            ASSERT_EQ(out[i + k], k + 1.0f) << "click torn at frame " << i + k;
        const double due = 10.0 + (found * period + 1000) / rate;
        EXPECT_NEAR(hostOf(i), due, 0.0025) << "click " << found;
        ++found;
        i += length - 1;
    }
    EXPECT_EQ(found, clicks);
}

TEST(ClickPlayerNode, DropoutReanchorsOnTheHostClockAtOnce)
{
    ClickPlayerNode node;
    node.setVolume(1.0f);
    node.schedule({300, std::numeric_limits<double>::infinity(), true});
    node.play(0.0, rampSounds(1000, 10));
    std::vector<float> out(400, 0.0f);
    // Buffers of 50 frames; the device skips 100 ms after the second.
    double host = 0;
    for (int at = 0; at < 400; at += 50) {
        node.render(out.data() + at, 50, 1, 1000, host);
        host += at == 50 ? 0.15 : 0.05;
    }
    // Frame 200 of the output sounds at host 0.3, where the click is due.
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(out[i], i >= 200 && i < 210 ? i - 200 + 1.0f : 0.0f) << i;
}
