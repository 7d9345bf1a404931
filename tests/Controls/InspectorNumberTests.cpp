/*
 * Checks how a typed number is read and how a number is written back under a given locale. Each
 * text in the parse table is read against the range 0 to 100 and gives either a rounded number or
 * nothing. The locale is passed to each call, so the results do not hang on the machine's
 * settings, and the German cases show the separator changing in both directions and in the range
 * message.
 */
#include "Controls/InspectorNumber.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ParseCase {
    const char* text;
    int precision;
    std::optional<double> expected;
};

TEST(InspectorNumberTest, TypedNumbersAreReadTrimmedRoundedAndHeldToTheRange)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const ParseCase cases[] = {
        {"12.34", 1, 12.3},
        {"12.35", 1, 12.4}, // halves away from zero
        {"150", 1, std::nullopt},
        {"  50 %  ", 1, 50.0},
        {"100", 1, 100.0},
        {"0", 1, 0.0},
        {"-0.1", 1, std::nullopt},
        {"1e2", 1, 100.0},
        {"inf", 1, std::nullopt},
        {"nan", 1, std::nullopt},
        {"12abc", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"%", 1, std::nullopt},
        {"2.5", 0, std::nullopt},
        {"2.0", 0, 2.0},
        {"1,5", 1, std::nullopt}, // not this locale's separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A number outside the range gives nothing instead of the nearest bound: "150" is not read
        // as 100.
        EXPECT_EQ(InspectorNumber::validated(c.text, 0, 100, c.precision, english), c.expected);
    }
}

TEST(InspectorNumberTest, TheLocalesDecimalSeparatorIsReadAndShown)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(InspectorNumber::validated("12,5", 0, 100, 1, german), 12.5);
    EXPECT_EQ(InspectorNumber::display(12.5, 2, german), "12,5");
    EXPECT_EQ(InspectorNumber::display(1234.5, 1, german), "1234,5"); // no grouping
    EXPECT_EQ(InspectorNumber::rangeMessage(0, 0.5, 1, german), "Enter a number from 0 to 0,5.");
}

TEST(InspectorNumberTest, DisplayDropsTrailingZerosAndShowsNonFiniteAsZero)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(InspectorNumber::display(2.50, 2, english), "2.5");
    EXPECT_EQ(InspectorNumber::display(3.0, 2, english), "3");
    EXPECT_EQ(InspectorNumber::display(1.26, 1, english), "1.3");
    EXPECT_EQ(InspectorNumber::display(12345, 0, english), "12345");
    // Rounded to one decimal this is zero, and the minus sign must go with the digits.
    EXPECT_EQ(InspectorNumber::display(-0.01, 1, english), "0");
    EXPECT_EQ(InspectorNumber::display(NAN, 2, english), "0");
    EXPECT_EQ(InspectorNumber::display(INFINITY, 2, english), "0");
    EXPECT_EQ(InspectorNumber::rangeMessage(1, 16, 0, english), "Enter a whole number from 1 to 16.");
}

} // namespace
