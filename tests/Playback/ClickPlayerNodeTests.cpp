#include "Playback/ClickPlayerNode.h"

#include <gtest/gtest.h>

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
    node.schedule({40, 10, false});
    node.schedule({5, 10, true});
    node.schedule({9, 3, true}); // overlaps the click at 5 and is cut to 3 frames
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
    node.schedule({0, 10, true});
    node.play(100.0123, rampSounds(1000, 10)); // 12.3 frames after the first rendered frame
    const auto out = renderMono(node, 1000, 100.0, 40, 16);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], i >= 12 && i < 22 ? (i - 12 + 1) * 0.5f : 0.0f) << i;

    node.stop();
    EXPECT_FALSE(node.isPlaying());
    const auto after = renderMono(node, 1000, 100.04, 40, 16);
    EXPECT_EQ(after, std::vector<float>(40, 0.0f));
    // A device at another rate than the sounds hears nothing rather than wrong timing.
    node.schedule({0, 10, true});
    node.play(200.0, rampSounds(1000, 10));
    EXPECT_EQ(renderMono(node, 2000, 200.0, 40, 16), std::vector<float>(40, 0.0f));
}
