#include "Platform/ParallelFor.h"
#include "Support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Parts run at the same time: the first part waits for the second to start, which only another thread can do
// while the first is still running. Every part runs exactly once.
TEST(ParallelFor, PartsRunAtOnceAndEachExactlyOnce)
{
    if (QThreadPool::globalInstance()->maxThreadCount() < 1)
        GTEST_SKIP() << "no pool threads";
    std::mutex mutex;
    std::condition_variable started;
    bool secondStarted = false;
    bool overlapped = false;
    std::vector<std::atomic<int>> runs(16);
    parallelFor(16, [&](int index) {
        ++runs[static_cast<std::size_t>(index)];
        std::unique_lock lock(mutex);
        if (index == 1) {
            secondStarted = true;
            started.notify_all();
        } else if (index == 0) {
            overlapped = started.wait_for(lock, velmora::test::waitLimit, [&] { return secondStarted; });
        }
    });
    EXPECT_TRUE(overlapped);
    for (const auto& count : runs)
        EXPECT_EQ(count.load(), 1);
    parallelFor(0, [](int) { ADD_FAILURE() << "no parts, no calls"; });
}

// Called from every thread of a busy pool at once, where no thread is free to help, each call still finishes
// all of its parts: the callers do them themselves rather than wait for a part nobody started.
TEST(ParallelFor, FinishesFromEveryThreadOfABusyPool)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const auto callers = static_cast<std::size_t>(pool->maxThreadCount());
    // Shared with the pool's tasks, which a failure here would leave behind still waiting.
    struct Calls {
        explicit Calls(std::size_t count) : sums(count), finished(count) {}
        std::vector<std::atomic<int>> sums;
        std::vector<std::promise<void>> finished;
    };
    auto calls = std::make_shared<Calls>(callers);
    std::vector<std::future<void>> done;
    for (std::size_t caller = 0; caller < callers; ++caller) {
        done.push_back(calls->finished[caller].get_future());
        pool->start([calls, caller] {
            parallelFor(8, [&](int index) { calls->sums[caller] += index + 1; });
            calls->finished[caller].set_value();
        });
    }
    for (std::size_t caller = 0; caller < callers; ++caller) {
        ASSERT_EQ(done[caller].wait_for(velmora::test::waitLimit), std::future_status::ready) << caller;
        EXPECT_EQ(calls->sums[caller].load(), 36) << caller;
    }
}

} // namespace
