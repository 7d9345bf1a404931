#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(UserDefaults, InMemoryStoreKeepsAndForgetsValues)
{
    auto defaults = UserDefaults::makeInMemory();
    EXPECT_FALSE(defaults->contains("pref_clickVolume"));
    defaults->setValue("pref_clickVolume", 0.5);
    defaults->setValue("settingsProfiles", QByteArray("[]"));
    EXPECT_DOUBLE_EQ(defaults->value("pref_clickVolume").toDouble(), 0.5);
    EXPECT_EQ(defaults->keys(), (QStringList{"pref_clickVolume", "settingsProfiles"}));
    defaults->remove("pref_clickVolume");
    EXPECT_FALSE(defaults->value("pref_clickVolume").isValid());
}
