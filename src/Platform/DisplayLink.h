#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A source of frame times (host-clock seconds) that calls its handler on its own thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Starts calling `onFrame` with each frame's host time; a started source is not started again.
    virtual void start(std::function<void(double hostTime)> onFrame) = 0;
    // Returns once no call of the handler is running or will run.
    virtual void stop() = 0;
};

// A thread that wakes every `interval` seconds of the host clock and reports the host time now
// plus `reportAhead` (the time the frame being prepared will be shown).
class TickingThread final : public FrameSource {
public:
    TickingThread(double interval, double reportAhead);
    ~TickingThread() override;
    TickingThread(const TickingThread&) = delete;
    TickingThread& operator=(const TickingThread&) = delete;

    void start(std::function<void(double hostTime)> onFrame) override;
    void stop() override;

private:
    void run(std::function<void(double)> onFrame);

    const double interval_;
    const double reportAhead_;
    std::mutex lock_; // guards stopping_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The display's refresh as a frame source: a ticking thread at the primary screen's refresh rate.
namespace DisplayLink {

constexpr double fallbackRefreshRate = 60;

// The primary screen's refresh rate in Hz; 60 when there is no screen or it reports no usable rate.
double activeRefreshRate();

// A display link for the active screens; none when the application has no screen to follow.
std::unique_ptr<FrameSource> createWithActiveDisplays();

} // namespace DisplayLink
