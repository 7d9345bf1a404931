#pragma once

#include "Platform/SerialQueue.h"

#include <functional>
#include <string>

// Where an engine's work runs: a SerialQueue in the app, a hand-cranked queue on a simulated clock in tests.
class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    virtual void async(std::function<void()> task) = 0;
    virtual void asyncAfter(double seconds, std::function<void()> task) = 0;
};

// A TaskQueue on its own named worker thread.
class SerialTaskQueue final : public TaskQueue {
public:
    explicit SerialTaskQueue(std::string label) : queue_(std::move(label)) {}
    void async(std::function<void()> task) override { queue_.async(std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task) override { queue_.asyncAfter(seconds, std::move(task)); }
    SerialQueue& queue() { return queue_; }

private:
    SerialQueue queue_;
};
