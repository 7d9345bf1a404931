#pragma once

#include "Platform/DisplayLink.h"
#include "Platform/Uuid.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The frame clock of one playback run: frames from the display's refresh and from a 60 Hz fallback
// timer are merged under a lock and handed to the main thread one delivery at a time. Each run has
// a generation; frames and deliveries of an earlier run are dropped. Make it with std::make_shared.
class PlaybackDisplayLinkDriver : public std::enable_shared_from_this<PlaybackDisplayLinkDriver> {
public:
    using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;
    // What the clock runs on; the defaults are the screen's display link, a 60 Hz thread and the main loop.
    struct Environment {
        FrameSourceFactory makeDisplayLink;   // none returned: the display link failed
        FrameSourceFactory makeFallbackTimer;
        std::function<void(std::function<void()>)> performOnMain;
    };

    static constexpr double fallbackInterval = 1.0 / 60;
    static constexpr double firstFrameInterval = 1.0 / 120;
    // Timer frames are ignored while a display frame came less than this long ago.
    static constexpr double displayFrameGrace = 0.1;

    PlaybackDisplayLinkDriver();
    explicit PlaybackDisplayLinkDriver(Environment environment);
    ~PlaybackDisplayLinkDriver();
    PlaybackDisplayLinkDriver(const PlaybackDisplayLinkDriver&) = delete;
    PlaybackDisplayLinkDriver& operator=(const PlaybackDisplayLinkDriver&) = delete;

    // Starts a run whose ticks (the interval in seconds since the previous tick, always positive)
    // reach `onTick` on the main thread. Without the display link the handler is kept but never called.
    void start(bool useDisplayLink, std::function<void(double interval)> onTick);
    // Ends the run; a delivery already queued then does nothing. Main thread.
    void stop();

private:
    void enqueueFrame(double hostTime, bool displayFrame, std::optional<Uuid> generation);
    void deliverFrame(Uuid generation);

    Environment environment_;
    // Touched only by start and stop, on the main thread.
    std::unique_ptr<FrameSource> displayLink_;
    std::unique_ptr<FrameSource> fallbackTimer_;

    std::mutex lock_; // guards the fields below it, nothing else
    std::optional<double> lastDisplayHostTime_;
    std::optional<double> lastDeliveredHostTime_;
    double latestHostTime_ = 0;
    bool deliveryPending_ = false;
    Uuid generation_ = Uuid::random();
    std::function<void(double)> tickHandler_;
};
