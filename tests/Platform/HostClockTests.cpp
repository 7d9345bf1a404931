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
    const double start = HostClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed = HostClock::now() - start;
    EXPECT_GE(elapsed, 0.019); // seconds, not milliseconds or ticks
    EXPECT_LT(elapsed, 1.0);
}
