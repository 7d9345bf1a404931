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
    if (sounds_) {
        const double rate = sounds_->sampleRate;
        const double keepFrom = (nowHost - keepSeconds - startHost_) * rate;
        std::erase_if(published_, [keepFrom](const ScheduledClick& c) {
            return static_cast<double>(c.sampleTime + c.frames) < keepFrom;
        });
    }
    published_.insert(published_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    // The audio thread searches by start; a list given out of order must not break that search.
    const auto byStart = [](const ScheduledClick& a, const ScheduledClick& b) { return a.sampleTime < b.sampleTime; };
    if (!std::is_sorted(published_.begin(), published_.end(), byStart))
        std::stable_sort(published_.begin(), published_.end(), byStart);
    auto next = std::make_unique<Schedule>();
    next->generation = generation_;
    next->startHost = startHost_;
    next->sounds = sounds_;
    next->clicks = published_;
    if (sounds_)
        next->longestSound = std::max(sounds_->downbeat.size(), sounds_->upbeat.size());
    schedule_.publish(std::move(next));
}

std::optional<double> ClickPlayerNode::outputFrameHostTime(double sampleRate) const
{
    const double host = renderedHost_.load(std::memory_order_acquire);
    if (host == 0 || renderedRate_.load(std::memory_order_acquire) != sampleRate)
        return std::nullopt;
    return host;
}

void ClickPlayerNode::render(float* buffer, int frames, int channels, double sampleRate, double hostTime)
{
    // Audio thread.
    renderedRate_.store(sampleRate, std::memory_order_release);
    renderedHost_.store(hostTime, std::memory_order_release);
    const Schedule* schedule = schedule_.acquire();
    if (!schedule || !schedule->sounds || schedule->sounds->sampleRate != sampleRate || frames <= 0) {
        renderGeneration_ = 0;
        schedule_.release();
        return;
    }
    // Keep counting samples between buffers; go back to the host clock only when it disagrees for real,
    // and for a slow drift only while no click sounds, so no click is torn.
    const auto& clicks = schedule->clicks;
    const auto firstAudible = [&](std::int64_t from) {
        const std::int64_t earliestStart = from - static_cast<std::int64_t>(schedule->longestSound);
        return std::lower_bound(clicks.begin(), clicks.end(), earliestStart,
                                [](const ScheduledClick& c, std::int64_t t) { return c.sampleTime < t; });
    };
    const double measured = (hostTime - schedule->startHost) * sampleRate;
    if (schedule->generation != renderGeneration_) {
        renderGeneration_ = schedule->generation;
        renderPosition_ = std::llround(measured);
        driftingBuffers_ = 0;
    } else {
        const double error = std::abs(measured - static_cast<double>(renderPosition_));
        driftingBuffers_ = error > driftSeconds * sampleRate ? driftingBuffers_ + 1 : 0;
        // Quiet: no click sounds anywhere the jump could move this buffer to, either way.
        const auto reach = static_cast<std::int64_t>(std::min(error, jumpSeconds * sampleRate)) + 1;
        const auto near = firstAudible(renderPosition_ - reach);
        const bool quiet = near == clicks.end() || near->sampleTime >= renderPosition_ + frames + reach;
        if (error > jumpSeconds * sampleRate || (driftingBuffers_ >= driftBuffers && quiet)) {
            renderPosition_ = std::llround(measured);
            driftingBuffers_ = 0;
        }
    }

    const std::int64_t from = renderPosition_;
    const std::int64_t to = from + frames;
    const float gain = volume_.load(std::memory_order_relaxed);
    auto it = firstAudible(from);
    for (; it != clicks.end() && it->sampleTime < to; ++it) {
        const std::vector<float>& sound = it->downbeat ? schedule->sounds->downbeat : schedule->sounds->upbeat;
        const std::int64_t length = std::min<std::int64_t>(it->frames, static_cast<std::int64_t>(sound.size()));
        const std::int64_t begin = std::max(it->sampleTime, from);
        const std::int64_t end = std::min(it->sampleTime + length, to);
        for (std::int64_t s = begin; s < end; ++s) {
            const float value = sound[static_cast<std::size_t>(s - it->sampleTime)] * gain;
            float* frame = buffer + (s - from) * channels;
            for (int c = 0; c < channels; ++c)
                frame[c] += value;
        }
    }
    renderPosition_ = to;
    schedule_.release();
}
