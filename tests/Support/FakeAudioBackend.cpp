/*
 * Simulates an output device. open() ties it to a target and fixes the time of the first frame,
 * renderUntil() pulls buffers from that target as the clock moves on, and close() drops only the
 * target, so recorded segments stay readable.
 */
#include "Support/FakeAudioBackend.h"

#include <cmath>

namespace velmora::test {

FakeAudioBackend::FakeAudioBackend(std::function<double()> clock, Options options)
    : clock_(std::move(clock)), options_(options)
{
}

bool FakeAudioBackend::open(AudioRenderTarget& target, std::string& error)
{
    error.clear();
    if (!available_)
        return false;
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // Taken up only after the failure checks above, so an open that fails keeps the change pending
    // and needsReopen() still reports it.
    if (pendingChange_) {
        options_ = *pendingChange_;
        pendingChange_.reset();
    }
    target_ = &target;
    ++opens_;
    firstFrameHost_ = clock_() + options_.latency;
    framesRendered_ = 0;
    segments_.push_back(Segment{firstFrameHost_, options_.sampleRate, options_.channels, {}});
    scratch_.assign(static_cast<std::size_t>(options_.bufferFrames * options_.channels), 0.0f);
    return true;
}

void FakeAudioBackend::close()
{
    target_ = nullptr;
}

bool FakeAudioBackend::needsReopen()
{
    return pendingChange_.has_value() || (!isOpen() && available_ && failure_.empty());
}

void FakeAudioBackend::changeDevice(double sampleRate, int bufferFrames)
{
    Options next = options_;
    next.sampleRate = sampleRate;
    next.bufferFrames = bufferFrames;
    pendingChange_ = next;
}

void FakeAudioBackend::renderUntil(double now)
{
    // A device that reports no rate never asks for audio.
    while (target_ && options_.sampleRate > 0 && options_.bufferFrames > 0) {
        // The time comes from the frame count, not from adding up buffer lengths, so rounding
        // doesn't build up: with 512 frames at 48000 Hz the second buffer sounds 10.67 ms after
        // the first.
        const double host = firstFrameHost_ + static_cast<double>(framesRendered_) / options_.sampleRate;
        if (host > now + options_.latency)
            break;
        target_->renderOutput(scratch_.data(), options_.bufferFrames, options_.channels, options_.sampleRate, host);
        if (options_.record) {
            auto& samples = segments_.back().samples;
            samples.insert(samples.end(), scratch_.begin(), scratch_.end());
        } else {
            for (float s : scratch_)
                checksum_ += std::abs(s);
        }
        framesRendered_ += static_cast<std::uint64_t>(options_.bufferFrames);
    }
}

} // namespace velmora::test
