#include "Playback/ClickPlayerNode.h"

#include <algorithm>
#include <cmath>

namespace {

// A dropout or a jump of the device clock beyond this re-anchors the player on the host clock at once;
// smaller but lasting differences (clock jitter is smaller still) after a few buffers.
constexpr double jumpSeconds = 0.02;
constexpr double driftSeconds = 0.002;
constexpr int driftBuffers = 8;
// Clicks that ended this long before now are certainly rendered and leave the schedule.
constexpr double keepSeconds = 0.5;

} // namespace

void ClickPlayerNode::stop()
{
    playing_ = false;
    pending_.clear();
    published_.clear();
    ++generation_;
    schedule_.publish(nullptr);
}

void ClickPlayerNode::play(double startHost, std::shared_ptr<const ClickSounds> sounds)
{
    playing_ = true;
    startHost_ = startHost;
    sounds_ = std::move(sounds);
    ++generation_;
    publish(startHost);
}

void ClickPlayerNode::commit(double nowHost)
{
    if (playing_ && !pending_.empty())
        publish(nowHost);
}

void ClickPlayerNode::publish(double nowHost)
{
    double longest = 0;
    if (sounds_) {
        longest = static_cast<double>(std::max(sounds_->downbeat.size(), sounds_->upbeat.size()));
        const double keepFrom = (nowHost - keepSeconds - startHost_) * sounds_->sampleRate;
        std::erase_if(published_, [keepFrom, longest](const ScheduledClick& c) {
            return std::min(c.position + longest, c.end) < keepFrom;
        });
    }
    published_.insert(published_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    // The audio thread searches by position; a list given out of order must not break that search.
    const auto byPosition = [](const ScheduledClick& a, const ScheduledClick& b) { return a.position < b.position; };
    if (!std::is_sorted(published_.begin(), published_.end(), byPosition))
        std::stable_sort(published_.begin(), published_.end(), byPosition);
    auto next = std::make_unique<Schedule>();
    next->generation = generation_;
    next->startHost = startHost_;
    next->sounds = sounds_;
    next->clicks = published_;
    next->longestSound = longest;
    schedule_.publish(std::move(next));
}

void ClickPlayerNode::render(float* buffer, int frames, int channels, double sampleRate, double hostTime)
{
    // Audio thread.
    const Schedule* schedule = schedule_.acquire();
    if (!schedule || !schedule->sounds || schedule->sounds->sampleRate != sampleRate || frames <= 0) {
        renderGeneration_ = 0;
        schedule_.release();
        return;
    }
    const auto& clicks = schedule->clicks;
    // The first click that may still sound at player position `at`.
    const auto firstAudible = [&](double at) {
        return std::lower_bound(clicks.begin(), clicks.end(), at - schedule->longestSound - 1,
                                [](const ScheduledClick& c, double p) { return c.position < p; });
    };

    // Keep counting samples between buffers; go back to the host clock only when it disagrees for real,
    // and for a slow drift only while no click sounds, so no click is torn.
    const double measured = (hostTime - schedule->startHost) * sampleRate;
    if (schedule->generation != renderGeneration_) {
        renderGeneration_ = schedule->generation;
        renderPosition_ = measured;
        driftingBuffers_ = 0;
    } else {
        const double error = std::abs(measured - renderPosition_);
        driftingBuffers_ = error > driftSeconds * sampleRate ? driftingBuffers_ + 1 : 0;
        // Quiet: no click sounds anywhere the jump could move this buffer to, either way.
        const double reach = std::min(error, jumpSeconds * sampleRate) + 1;
        const auto near = firstAudible(renderPosition_ - reach);
        const bool quiet = near == clicks.end() || near->position >= renderPosition_ + frames + reach;
        if (error > jumpSeconds * sampleRate || (driftingBuffers_ >= driftBuffers && quiet)) {
            renderPosition_ = measured;
            driftingBuffers_ = 0;
        }
    }

    // Each click starts on the output sample nearest its position: one rounding, here.
    const double from = renderPosition_;
    const float gain = volume_.load(std::memory_order_relaxed);
    for (auto it = firstAudible(from); it != clicks.end() && it->position < from + frames + 1; ++it) {
        const std::vector<float>& sound = it->downbeat ? schedule->sounds->downbeat : schedule->sounds->upbeat;
        const long long start = std::llround(it->position - from);
        long long stop = start + static_cast<long long>(sound.size());
        if (std::isfinite(it->end))
            stop = std::min(stop, static_cast<long long>(std::ceil(it->end - from - 1e-7)));
        const long long begin = std::max(start, 0LL);
        const long long end = std::min(stop, static_cast<long long>(frames));
        for (long long s = begin; s < end; ++s) {
            const float value = sound[static_cast<std::size_t>(s - start)] * gain;
            float* frame = buffer + s * channels;
            for (int c = 0; c < channels; ++c)
                frame[c] += value;
        }
    }
    renderPosition_ += frames;
    schedule_.release();
}
