#pragma once

// Something that plays through AudioOutput: the click player, a film's audio track.
// render runs on the audio thread: it must not lock, allocate, free or block.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Adds (mixes) `frames` frames of interleaved float samples into `buffer`, whose first frame
    // sounds at `hostTime` (HostClock seconds), at `sampleRate` with `channels` channels.
    virtual void render(float* buffer, int frames, int channels, double sampleRate, double hostTime) = 0;
};
