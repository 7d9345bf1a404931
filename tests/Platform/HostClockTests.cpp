#include "Platform/HostClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(HostClock, NeverGoesBackwardsAndCountsSeconds)
{
    double previous = HostClock::now();
    for (int i = 0; i < 10000; ++i) {
        const double now = HostClock::now();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // Seconds, not milliseconds or ticks: within the span the steady clock measures around it, however long
    // a busy machine makes that span.
    const auto outerStart = std::chrono::steady_clock::now();
    const double start = HostClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed = HostClock::now() - start;
    const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - outerStart).count();
    EXPECT_GE(elapsed, 0.019);
    EXPECT_LE(elapsed, outer + 1e-6);
}
