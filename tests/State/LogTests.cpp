/*
 * Checks that both logging categories keep their exact names and that critical audio and project
 * warning messages are enabled.
 */
#include "State/Log.h"

#include <gtest/gtest.h>

TEST(Log, TheTwoCategoriesCarryTheAppsNames)
{
    EXPECT_STREQ(Log::audio().categoryName(), "com.qorvane.Velmora.audio");
    EXPECT_STREQ(Log::project().categoryName(), "com.qorvane.Velmora.project");
    EXPECT_TRUE(Log::audio().isCriticalEnabled());
    EXPECT_TRUE(Log::project().isWarningEnabled());
}
