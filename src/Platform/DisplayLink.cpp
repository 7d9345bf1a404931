/*
 * Calls a handler at a steady pace from a dedicated thread until told to stop. start() launches
 * run(), which sleeps on a condition variable until the next deadline, or until stop() sets
 * stopping_ and wakes it. createWithActiveDisplays() sets the pace and the lead to one screen
 * period, about 16.7 ms each at 60 Hz.
 */
#include "Platform/DisplayLink.h"

#include "Platform/HostClock.h"

#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>

TickingThread::TickingThread(double interval, double reportAhead)
    : interval_(std::isfinite(interval) && interval > 0 ? interval : 1.0 / DisplayLink::fallbackRefreshRate)
    , reportAhead_(std::isfinite(reportAhead) ? reportAhead : 0)
{
}

TickingThread::~TickingThread() { stop(); }

void TickingThread::start(std::function<void(double hostTime)> onFrame)
{
    // thread_ stays joinable until stop() joins it, so a second start() is ignored, while one
    // after a joined stop() runs again.
    if (thread_.joinable() || !onFrame)
        return;
    {
        std::lock_guard guard(lock_);
        stopping_ = false;
    }
    thread_ = std::thread([this, onFrame = std::move(onFrame)]() mutable { run(std::move(onFrame)); });
}

void TickingThread::stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // When the handler itself calls stop(), a thread cannot join itself; the loop ends once the
    // handler returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TickingThread::run(std::function<void(double)> onFrame)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_));
    auto deadline = Clock::now() + period;
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (wake_.wait_until(guard, deadline, [this] { return stopping_; }))
            break;
        // Released during the call, or a handler calling stop() would lock the mutex twice.
        guard.unlock();
        onFrame(HostClock::now() + reportAhead_);
        guard.lock();
        deadline += period;
        // A thread that fell behind skips the frames it missed instead of firing a burst.
        const auto now = Clock::now();
        // With a 10 ms period and a deadline of 100, a handler ending at 125 moves it to 110, then
        // to 135.
        if (deadline < now)
            deadline = now + period;
    }
}

namespace DisplayLink {

double activeRefreshRate()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
    const double rate = screen ? screen->refreshRate() : 0;
    return std::isfinite(rate) && rate >= 1 ? rate : fallbackRefreshRate;
}

std::unique_ptr<FrameSource> createWithActiveDisplays()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !QGuiApplication::primaryScreen())
        return nullptr;
    const double period = 1.0 / activeRefreshRate();
    return std::make_unique<TickingThread>(period, period);
}

} // namespace DisplayLink
