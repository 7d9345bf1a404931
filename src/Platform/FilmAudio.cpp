/*
 * Carries sound from a decoding thread to an audio callback through a ring of stereo frames
 * addressed by a running index. write resamples and appends, and the first samples after a reset
 * fix the film time of index 0. render turns host time into film time through the transport, then
 * into an index, and mixes what the ring holds there. written_ and readFloor_ tell each side how
 * far the other has come. Two counters, odd during an update, let readers notice a reset or a
 * half-changed transport without locking.
 */
#include "Platform/FilmAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// Sizes scratch_ once in the constructor, so render allocates nothing; of a longer buffer only
// this many leading frames are mixed.
constexpr int maxRenderFrames = 16384;

} // namespace

FilmAudio::FilmAudio(double capacitySeconds)
{
    std::int64_t frames = 1;
    // Rounds up to a power of two so that index & (capacity_ - 1) finds a slot. The default 8 s
    // needs 384000 frames and gets 524288, about 10.9 s at 48 kHz.
    while (frames < static_cast<std::int64_t>(capacitySeconds * 48000))
        frames <<= 1;
    capacity_ = frames;
    ring_.assign(static_cast<size_t>(capacity_ * 2), 0.0f);
    scratch_.assign(maxRenderFrames * 2, 0.0f);
}

void FilmAudio::setTransport(double rate, double filmTime, double hostTime)
{
    // The count is odd between the two increments, which makes transport retry until rate, film
    // time and host time belong together.
    transportEpoch_.fetch_add(1);
    transportRate_.store(rate);
    transportFilm_.store(filmTime);
    transportHost_.store(hostTime);
    transportEpoch_.fetch_add(1);
}

FilmAudio::Transport FilmAudio::transport() const
{
    for (;;) {
        const auto before = transportEpoch_.load();
        Transport value{transportRate_.load(), transportFilm_.load(), transportHost_.load()};
        if (!(before & 1) && transportEpoch_.load() == before)
            return value;
    }
}

void FilmAudio::render(float* buffer, int frames, int channels, double sampleRate, double hostTime)
{
    // Stored before any early return, so the output's rate is known even while muted or before the
    // ring holds anything.
    outputRate_.store(sampleRate);
    if (frames <= 0 || channels <= 0 || muted_.load())
        return;
    const Transport now = transport();
    const auto epoch = epoch_.load();
    // The ring is played sample for sample, so only normal speed at the ring's own rate can sound.
    // Every early return leaves the buffer as it was, since render adds to it and does not clear
    // it.
    if (now.rate != 1.0 || (epoch & 1) || sampleRate != ringRate_ || hostTime < now.hostTime)
        return;
    const double filmTime = now.filmTime + (hostTime - now.hostTime);
    // With the film at 10 s at host time 100, a buffer for host time 100.5 sounds at 10.5 s; if
    // index 0 is at 10 s and the rate is 48000, first is 24000.
    const auto first = static_cast<std::int64_t>(std::llround((filmTime - startTime_.load()) * sampleRate));
    const std::int64_t written = written_.load();
    const int count = std::min(frames, maxRenderFrames);
    if (first + count <= 0 || first >= written)
        return;
    // Copy first, mix only when no reset happened meanwhile.
    std::int64_t from = std::max<std::int64_t>(first, std::max<std::int64_t>(0, written - capacity_));
    const std::int64_t to = std::min<std::int64_t>(first + count, written);
    for (std::int64_t index = from; index < to; ++index) {
        const auto slot = static_cast<size_t>((index & (capacity_ - 1)) * 2);
        const auto out = static_cast<size_t>((index - first) * 2);
        scratch_[out] = ring_[slot];
        scratch_[out + 1] = ring_[slot + 1];
    }
    // A changed count means the copy may mix samples from before and after a reset. Nothing has
    // reached the buffer yet, so it can simply be dropped.
    if (epoch_.load() != epoch)
        return;
    // From here on write may reuse the slots before this index.
    readFloor_.store(to);
    const float gain = volume_.load();
    for (std::int64_t index = from; index < to; ++index) {
        const auto in = static_cast<size_t>((index - first) * 2);
        float* frame = buffer + (index - first) * channels;
        if (channels == 1) {
            // Mono output takes the average of left and right; with more than two channels only
            // the first two receive sound.
            frame[0] += gain * 0.5f * (scratch_[in] + scratch_[in + 1]);
        } else {
            frame[0] += gain * scratch_[in];
            frame[1] += gain * scratch_[in + 1];
        }
    }
}

void FilmAudio::reset()
{
    // The odd count turns render away while the indexes change. The samples themselves stay in
    // ring_, but with written_ at 0 none of them can be reached.
    epoch_.fetch_add(1);
    written_.store(0);
    readFloor_.store(0);
    fresh_ = true;
    epoch_.fetch_add(1);
}

double FilmAudio::writtenUntil() const
{
    if (fresh_ || ringRate_ <= 0)
        return -std::numeric_limits<double>::infinity();
    // With index 0 at 10 s and 96000 frames written at 48000, this gives 12 s.
    return startTime_.load() + static_cast<double>(written_.load()) / ringRate_;
}

bool FilmAudio::write(const AVFrame* frame, double time, double rate, double keepAfter)
{
    const int channels = frame->ch_layout.nb_channels;
    // A true result means only that the caller need not wait for room: empty or unusable frames
    // are dropped with the same answer.
    if (frame->nb_samples <= 0 || channels <= 0 || frame->sample_rate <= 0 || rate <= 0)
        return true;
    if (!swr_ || frame->format != swrFormat_ || frame->sample_rate != swrRate_ || channels != swrChannels_
        || rate != ringRate_) {
        SwrContext* context = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout source{};
        const bool made = av_channel_layout_copy(&source, &frame->ch_layout) >= 0
                          && swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &source,
                                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                 nullptr) >= 0;
        av_channel_layout_uninit(&source);
        if (!made || swr_init(context) < 0) {
            // With no resampler left, the next frame tries to build one again.
            swr_free(&context);
            swr_.reset();
            return true;
        }
        swr_.reset(context);
        swrFormat_ = frame->format;
        swrRate_ = frame->sample_rate;
        swrChannels_ = channels;
        // One rate converts every ring index to film time, so samples of two rates cannot share
        // the ring.
        if (rate != ringRate_) {
            reset();
            ringRate_ = rate;
        }
    }
    // An upper bound that includes samples the resampler still holds from earlier calls; produced
    // is the real number and may be smaller.
    const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
    converted_.resize(static_cast<size_t>(std::max(room, 0)) * 2);
    auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
    const int produced = swr_convert(swr_.get(), &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
    if (produced <= 0)
        return true;
    if (fresh_) {
        epoch_.fetch_add(1);
        // Only the first samples after a reset use time; later ones are appended back to back,
        // their film time following from their index.
        startTime_.store(time);
        written_.store(0);
        readFloor_.store(0);
        fresh_ = false;
        epoch_.fetch_add(1);
    }
    // Frames still to be heard are never overwritten: those after the reader's floor and after `keepAfter`.
    const std::int64_t written = written_.load();
    const auto keepIndex = static_cast<std::int64_t>((keepAfter - startTime_.load()) * ringRate_);
    // The larger bound wins, so a frame is free once it has been heard or lies before keepAfter.
    // With 600000 written, a floor of 100000 and 1024 new frames, 501024 fits into 524288; a floor
    // of 70000 would need 531024 and be refused.
    const std::int64_t floor = std::max(readFloor_.load(), std::min(keepIndex, written));
    if (written + produced - floor > capacity_)
        return false;
    for (int i = 0; i < produced; ++i) {
        const auto slot = static_cast<size_t>(((written + i) & (capacity_ - 1)) * 2);
        ring_[slot] = converted_[static_cast<size_t>(i) * 2];
        ring_[slot + 1] = converted_[static_cast<size_t>(i) * 2 + 1];
    }
    // Raised only after the samples are stored, because render reads up to this index.
    written_.store(written + produced);
    return true;
}
