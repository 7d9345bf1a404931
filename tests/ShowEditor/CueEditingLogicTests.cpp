/*
 * Checks the one millisecond tolerance that CueEditingLogic applies to stamps: how far ahead the
 * next one must lie, and how near one counts as taken.
 */
#include "ShowEditor/CueEditingLogic.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(CueEditingLogic, TheNextStampLiesMoreThanAMillisecondAhead)
{
    const std::vector<double> stamps{-1.0, 0.0, 0.5, 1.0};
    struct Case {
        double after;
        std::optional<double> next;
    };
    // From 0.4989 the stamp 0.5 is 1.1 ms ahead and is returned; from 0.4995 it is only 0.5 ms
    // ahead, so the search passes on to 1.0.
    const Case cases[] = {
        {-5, -1.0}, {-1.0, 0.0}, {-0.0005, 0.5}, {0.4989, 0.5}, {0.4995, 1.0}, {0.9995, std::nullopt}, {1.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CueEditingLogic::nextStamp(c.after, stamps), c.next) << c.after;
    EXPECT_EQ(CueEditingLogic::nextStamp(0, {}), std::nullopt);
}

TEST(CueEditingLogic, APlacementIsTakenOnlyStrictlyWithinAMillisecond)
{
    const std::vector<double> stamps{1.0, 5.0};
    EXPECT_TRUE(CueEditingLogic::containsPlacement(1.0009, stamps));
    EXPECT_TRUE(CueEditingLogic::containsPlacement(4.9995, stamps));
    EXPECT_FALSE(CueEditingLogic::containsPlacement(1.0011, stamps));
    EXPECT_FALSE(CueEditingLogic::containsPlacement(3, stamps));
    EXPECT_FALSE(CueEditingLogic::containsPlacement(1, {}));
}

} // namespace
