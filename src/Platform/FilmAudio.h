#pragma once

#include "Platform/AudioSource.h"
#include "Platform/FFmpegHandles.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The heard audio track of a film player: the decoder thread writes resampled stereo float samples into
// a ring, the audio thread reads the samples of the film time its buffer sounds at. render never locks.
class FilmAudio final : public AudioSource {
public:
    explicit FilmAudio(double capacitySeconds = 8.0);

    // Audio thread.
    void render(float* buffer, int frames, int channels, double sampleRate, double hostTime) override;

    // Any thread.
    void setVolume(float volume) { volume_.store(volume); }
    float volume() const { return volume_.load(); }
    void setMuted(bool muted) { muted_.store(muted); }
    bool isMuted() const { return muted_.load(); }
    // The transport the samples follow: at `rate` 1 the film is at `filmTime` at `hostTime`; rate 0 is silent.
    void setTransport(double rate, double filmTime, double hostTime);
    // The sample rate the output last asked for (0 before the first buffer).
    double outputRate() const { return outputRate_.load(); }

    // Decoder thread.
    // Forgets every sample; the next written sample plays at the film time of the next written frame.
    void reset();
    // Resamples a decoded frame that starts at film time `time` to `rate` and appends it; false when full.
    bool write(const AVFrame* frame, double time, double rate, double keepAfter);
    // Film seconds up to which samples are written (minus infinity when none); any thread.
    double writtenUntil() const;
    double rate() const { return ringRate_.load(); }
    // Seconds the ring holds at its current rate.
    double capacitySeconds() const { return static_cast<double>(capacity_) / (rate() > 0 ? rate() : 48000.0); }

private:
    struct Transport {
        double rate = 0, filmTime = 0, hostTime = 0;
    };
    Transport transport() const;

    std::vector<float> ring_;       // stereo frames, a power of two of them
    std::int64_t capacity_ = 0;
    std::vector<float> scratch_;    // the audio thread's copy before mixing
    std::vector<float> converted_;  // the decoder thread's resampled frame
    std::atomic<std::uint64_t> epoch_{0}; // odd while the ring is being reset
    std::atomic<double> startTime_{0};    // film time of ring index 0
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> readFloor_{0}; // the audio thread no longer needs frames before this index
    std::atomic<std::uint64_t> transportEpoch_{0};
    std::atomic<double> transportRate_{0}, transportFilm_{0}, transportHost_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> muted_{false};
    std::atomic<double> outputRate_{0};
    std::atomic<double> ringRate_{0};
    std::atomic<bool> fresh_{true};
    // Decoder thread only.
    ffmpeg::Swr swr_;
    int swrFormat_ = -1, swrRate_ = 0, swrChannels_ = 0;

};
