#include "Platform/FilmAudio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One second of stereo float samples whose value is the sample's index / 100000 (left) and its negative (right).
ffmpeg::Frame ramp(int first, int count)
{
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = 48000;
    frame->nb_samples = count;
    av_channel_layout_default(&frame->ch_layout, 2);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    auto* samples = reinterpret_cast<float*>(frame->data[0]);
    for (int i = 0; i < count; ++i) {
        samples[2 * i] = static_cast<float>(first + i) / 100000;
        samples[2 * i + 1] = -static_cast<float>(first + i) / 100000;
    }
    return frame;
}

std::vector<float> render(FilmAudio& audio, double hostTime, int frames = 64, int channels = 2)
{
    std::vector<float> buffer(static_cast<size_t>(frames * channels), 0.0f);
    audio.render(buffer.data(), frames, channels, 48000, hostTime);
    return buffer;
}

} // namespace

TEST(FilmAudio, PlaysTheSampleOfTheFilmTimeItsBufferSoundsAt)
{
    FilmAudio audio;
    render(audio, 0); // the output's rate becomes known
    // The film's audio starts at film time 2.0; the transport has film time 2.5 at host time 100.
    ASSERT_TRUE(audio.write(ramp(0, 48000).get(), 2.0, 48000, 0));
    audio.setTransport(1, 2.5, 100);
    const auto at = render(audio, 100 + 1000 / 48000.0);
    EXPECT_FLOAT_EQ(at[0], 25000 / 100000.0f);  // 0.5 s plus 1000 samples into the audio
    EXPECT_FLOAT_EQ(at[2], 25001 / 100000.0f);
    EXPECT_FLOAT_EQ(at[1], -at[0]);
    // One output channel carries the mean of the two.
    EXPECT_FLOAT_EQ(render(audio, 100, 4, 1)[0], 0.0f);

    EXPECT_EQ(render(audio, 99.9), std::vector<float>(128, 0.0f)); // before the start host time
    audio.setTransport(0, 2.5, 0);
    EXPECT_EQ(render(audio, 100.1), std::vector<float>(128, 0.0f)); // paused
    audio.setTransport(1, 2.5, 100);
    audio.reset();
    EXPECT_EQ(render(audio, 100.1), std::vector<float>(128, 0.0f)); // forgotten after a seek
}

TEST(FilmAudio, NeverOverwritesSamplesStillToBeHeard)
{
    FilmAudio audio(1.0); // 65536 frames
    render(audio, 0);
    ASSERT_TRUE(audio.write(ramp(0, 48000).get(), 0, 48000, 0));
    EXPECT_FALSE(audio.write(ramp(48000, 48000).get(), 1.0, 48000, 0)); // would overwrite the start
    EXPECT_NEAR(audio.writtenUntil(), 1.0, 1e-9);
    // Once the samples before 0.9 s are no longer needed, there is room.
    EXPECT_TRUE(audio.write(ramp(48000, 48000).get(), 1.0, 48000, 0.9));
    EXPECT_NEAR(audio.writtenUntil(), 2.0, 1e-9);
}
