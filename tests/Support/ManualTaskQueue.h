#pragma once

#include "Platform/TaskQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace velmora::test {

// A TaskQueue on a simulated clock: tasks run only when the test calls runDue().
class ManualTaskQueue final : public TaskQueue {
public:
    explicit ManualTaskQueue(std::function<double()> clock) : clock_(std::move(clock)) {}

    void async(std::function<void()> task) override { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task) override
    {
        tasks_.emplace(std::pair(clock_() + (seconds > 0 ? seconds : 0), order_++), std::move(task));
    }

    // Runs every task due by the clock's now, in order, including the ones they enqueue; returns how many ran.
    int runDue()
    {
        int ran = 0;
        const double now = clock_();
        while (!tasks_.empty() && tasks_.begin()->first.first <= now) {
            auto task = std::move(tasks_.begin()->second);
            tasks_.erase(tasks_.begin());
            task();
            ++ran;
        }
        return ran;
    }
    std::size_t pending() const { return tasks_.size(); }

private:
    std::function<double()> clock_;
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t order_ = 0;
};

} // namespace velmora::test
