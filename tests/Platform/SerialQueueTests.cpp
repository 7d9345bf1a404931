/*
 * Checks that a SerialQueue runs its tasks one after another on a thread of its own, and what
 * becomes of delayed tasks when it is destroyed.
 */
#include "Platform/SerialQueue.h"
#include "Support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread)
{
    std::vector<int> order;
    std::thread::id worker;
    {
        SerialQueue queue("com.velmora.test");
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        // Being queued last, this returns only after the 100 tasks before it have run.
        queue.sync([&] { worker = std::this_thread::get_id(); });
        EXPECT_NE(worker, std::this_thread::get_id());
        EXPECT_FALSE(queue.isCurrent());
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, DelayedTasksRunWhenDueAndAreDroppedOnDestruction)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("delayed");
        queue.asyncAfter(0.02, [&] { ran += 10; });
        queue.async([&] { ran += 1; });
        queue.asyncAfter(60, [&] { ran += 100; }); // never due before the queue goes
        const auto start = std::chrono::steady_clock::now();
        while (ran.load() < 11 && std::chrono::steady_clock::now() - start < velmora::test::waitLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The two due tasks give 10 + 1; the 60 s task would have made it 111.
    EXPECT_EQ(ran.load(), 11);
}
