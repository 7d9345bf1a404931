/*
 * Turns host times from a display link and a fallback timer into tick intervals, handed over
 * through performOnMain. Both sources call enqueueFrame, which filters the times, records the
 * newest under the lock and queues a delivery unless one is pending. deliverFrame then passes on
 * the time since the last delivery. Each stop changes the generation, so deliveries queued for an
 * earlier run do nothing.
 */
#include "Playback/PlaybackDisplayLinkDriver.h"

#include "Platform/MainQueue.h"

#include <cmath>
#include <utility>

namespace {

PlaybackDisplayLinkDriver::Environment completed(PlaybackDisplayLinkDriver::Environment environment)
{
    if (!environment.makeDisplayLink)
        environment.makeDisplayLink = [] { return DisplayLink::createWithActiveDisplays(); };
    if (!environment.makeFallbackTimer)
        environment.makeFallbackTimer = [] {
            return std::make_unique<TickingThread>(PlaybackDisplayLinkDriver::fallbackInterval, 0.0);
        };
    if (!environment.performOnMain)
        environment.performOnMain = [](std::function<void()> block) { MainQueue::async(std::move(block)); };
    return environment;
}

} // namespace

PlaybackDisplayLinkDriver::PlaybackDisplayLinkDriver() : PlaybackDisplayLinkDriver(Environment{}) {}

PlaybackDisplayLinkDriver::PlaybackDisplayLinkDriver(Environment environment)
    : environment_(completed(std::move(environment)))
{
}

PlaybackDisplayLinkDriver::~PlaybackDisplayLinkDriver() { stop(); }

void PlaybackDisplayLinkDriver::start(bool useDisplayLink, std::function<void(double interval)> onTick)
{
    stop();
    {
        std::lock_guard guard(lock_);
        tickHandler_ = std::move(onTick);
    }
    if (!useDisplayLink)
        return;
    // The sources are joined in stop() before the driver can go, so they may hold it plainly.
    displayLink_ = environment_.makeDisplayLink();
    if (displayLink_)
        displayLink_->start([this](double hostTime) { enqueueFrame(hostTime, true, std::nullopt); });
    Uuid run;
    {
        std::lock_guard guard(lock_);
        run = generation_;
    }
    fallbackTimer_ = environment_.makeFallbackTimer();
    if (fallbackTimer_)
        fallbackTimer_->start([this, run](double hostTime) { enqueueFrame(hostTime, false, run); });
}

void PlaybackDisplayLinkDriver::stop()
{
    // The sources are stopped before the lock is taken: their callbacks need it, so joining them
    // while holding it could deadlock.
    if (fallbackTimer_) {
        fallbackTimer_->stop();
        fallbackTimer_.reset();
    }
    if (displayLink_) {
        displayLink_->stop();
        displayLink_.reset();
    }
    std::lock_guard guard(lock_);
    generation_ = Uuid::random();
    lastDeliveredHostTime_.reset();
    lastDisplayHostTime_.reset();
    latestHostTime_ = 0;
    deliveryPending_ = false;
    tickHandler_ = nullptr;
}

void PlaybackDisplayLinkDriver::enqueueFrame(double hostTime, bool displayFrame, std::optional<Uuid> generation)
{
    if (!std::isfinite(hostTime))
        return;
    std::unique_lock guard(lock_);
    if (!tickHandler_)
        return;
    if (generation && *generation != generation_)
        return;
    // Display frames take priority: once one has arrived, a timer tick counts only when
    // displayFrameGrace has passed since the last of them.
    if (displayFrame)
        lastDisplayHostTime_ = hostTime;
    else if (lastDisplayHostTime_ && hostTime - *lastDisplayHostTime_ < displayFrameGrace)
        return;
    // Backdating the last delivery gives the first frame an interval of firstFrameInterval instead
    // of zero.
    if (!lastDeliveredHostTime_) {
        latestHostTime_ = hostTime;
        lastDeliveredHostTime_ = hostTime - firstFrameInterval;
    } else if (hostTime < latestHostTime_) {
        return;
    } else {
        latestHostTime_ = hostTime;
    }
    // The pending delivery can pick up the newer time. After a delivery at 10.00, frames at 10.01
    // and 10.02 can give one tick of 0.02.
    if (deliveryPending_)
        return;
    deliveryPending_ = true;
    const Uuid run = generation_;
    // Released first, because a supplied performOnMain may run the block at once and deliverFrame
    // takes the same lock.
    guard.unlock();
    environment_.performOnMain([driver = weak_from_this(), run] {
        if (auto alive = driver.lock())
            alive->deliverFrame(run);
    });
}

void PlaybackDisplayLinkDriver::deliverFrame(Uuid generation)
{
    std::function<void(double)> handler;
    double interval = 0;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !tickHandler_)
            return;
        interval = latestHostTime_ - lastDeliveredHostTime_.value_or(latestHostTime_);
        lastDeliveredHostTime_ = latestHostTime_;
        // The copy stays callable even if the handler calls stop(), which clears the member.
        handler = tickHandler_;
    }
    // Called unlocked: the handler may stop the run.
    if (interval > 0)
        handler(interval);
    std::lock_guard guard(lock_);
    // If the handler restarted the driver, the flag now belongs to the new run and must be left
    // alone.
    if (generation_ == generation)
        deliveryPending_ = false;
}
