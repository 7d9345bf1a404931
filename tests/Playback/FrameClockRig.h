#pragma once

#include "Playback/PlaybackDisplayLinkDriver.h"
#include "Support/ClickEngineRig.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// Frame clocks whose display link and timer are fired by hand and whose main-loop deliveries wait
// in a list until runMain().
class FrameClockRig {
public:
    struct Source {
        bool display = false;
        bool running = false;
        std::function<void(double)> onFrame;
        // Offers a frame the way the source's thread would; like a real source, a stopped one
        // offers nothing (its handler may belong to a driver that is gone).
        void fire(double hostTime) const
        {
            if (onFrame)
                onFrame(hostTime);
        }
    };

    PlaybackDisplayLinkDriver::Environment environment()
    {
        PlaybackDisplayLinkDriver::Environment environment;
        environment.makeDisplayLink = [this]() -> std::unique_ptr<FrameSource> {
            if (displayLinkFails)
                return nullptr;
            return make(true);
        };
        environment.makeFallbackTimer = [this] { return make(false); };
        environment.performOnMain = [this](std::function<void()> block) { mainBlocks.push_back(std::move(block)); };
        return environment;
    }
    std::shared_ptr<PlaybackDisplayLinkDriver> makeDriver()
    {
        return std::make_shared<PlaybackDisplayLinkDriver>(environment());
    }

    // The newest display link and timer made; never null once a run has made one.
    Source& display() { return latest(true); }
    Source& timer() { return latest(false); }
    std::size_t made() const { return sources.size(); }

    // Lets `seconds` of host time pass on the click rig's clock, then delivers one display frame of
    // the new time and runs what it queued for the main loop.
    void tick(ClickEngineRig& clicks, double seconds)
    {
        clicks.advance(seconds);
        display().fire(clicks.now);
        runMain();
    }

    // Runs the queued deliveries, including any queued while running; returns how many ran.
    int runMain()
    {
        int ran = 0;
        while (!mainBlocks.empty()) {
            auto block = std::move(mainBlocks.front());
            mainBlocks.pop_front();
            block();
            ++ran;
        }
        return ran;
    }

    bool displayLinkFails = false;
    std::deque<std::function<void()>> mainBlocks;
    std::vector<std::shared_ptr<Source>> sources;

private:
    class FakeSource final : public FrameSource {
    public:
        explicit FakeSource(std::shared_ptr<Source> source) : source_(std::move(source)) {}
        ~FakeSource() override { stop(); }
        void start(std::function<void(double)> onFrame) override
        {
            source_->onFrame = std::move(onFrame);
            source_->running = true;
        }
        void stop() override
        {
            source_->running = false;
            source_->onFrame = nullptr;
        }

    private:
        std::shared_ptr<Source> source_;
    };

    std::unique_ptr<FrameSource> make(bool display)
    {
        auto source = std::make_shared<Source>();
        source->display = display;
        sources.push_back(source);
        return std::make_unique<FakeSource>(source);
    }
    Source& latest(bool display)
    {
        for (auto it = sources.rbegin(); it != sources.rend(); ++it)
            if ((*it)->display == display)
                return **it;
        static Source none;
        return none;
    }
};

} // namespace velmora::test
