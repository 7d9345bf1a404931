#include "Show/ShowTimecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ShowTimecode, RateNormalisesFractionalRatesAndGuardsUnusableOnes)
{
    struct Case { double fps; double rate; };
    for (auto c : {Case{23.975, 24000.0 / 1001}, Case{23.977, 24000.0 / 1001}, Case{29.97, 30000.0 / 1001},
                   Case{59.94, 60000.0 / 1001}, Case{25, 25}, Case{23.974, 23.974}, Case{0, 24}, Case{-30, 24},
                   Case{inf, 24}, Case{nan, 24}})
        EXPECT_EQ(ShowTimecode::rate(c.fps), c.rate) << c.fps;
    EXPECT_TRUE(ShowTimecode::supportsDropFrame(29.97));
    EXPECT_TRUE(ShowTimecode::supportsDropFrame(59.941));
    EXPECT_FALSE(ShowTimecode::supportsDropFrame(23.976));
    EXPECT_FALSE(ShowTimecode::supportsDropFrame(30));
    EXPECT_FALSE(ShowTimecode::supportsDropFrame(0));
}

TEST(ShowTimecode, ParsesAcceptedTextsAndRefusesTheRest)
{
    struct Case { const char* text; double fps; std::optional<double> seconds; };
    const Case cases[] = {
        {"01:00:00:00", 24, 3600.0},
        {"01:00:00:00", 25, 3600.0},
        {"01:00:00:00", 29.97, 3603.6},       // non-drop labels at a fractional rate run slow
        {"01:00:00:00", 23.976, 3603.6},
        {"01:00:00;00", 29.97, 3599.9964},
        {"01:00:00;00", 59.94, 3599.9964},
        {"01:00:00;00", 25, std::nullopt},
        {"01:00:00;00", 23.976, std::nullopt},
        {"00:01:00;00", 29.97, std::nullopt},  // labels drop-frame numbering skips
        {"00:01:00;01", 29.97, std::nullopt},
        {"00:01:00;02", 29.97, 60.06},
        {"00:01:00;03", 59.94, std::nullopt},
        {"00:01:00;04", 59.94, 60.06},
        {"00:10:00;00", 29.97, 599.9994},
        {"01:00:00:23", 24, 3600 + 23.0 / 24},
        {"01:00:00:24", 24, std::nullopt},
        {"24:00:00:00", 24, 86400.0},           // labels go on past midnight ...
        {"47:59:59:23", 24, 172800 - 1.0 / 24},
        {"48:00:00:00", 24, std::nullopt},      // ... for the two days of a show's timeline
        {" 01:00:00:00\n", 24, 3600.0},
        {"\u00A001:00:00:00\u2028", 24, 3600.0}, // white space beyond ASCII
        {" \u3000 ", 24, std::nullopt},
        {"1:0:0:0", 24, 3600.0},
        {"+1:00:00:00", 24, 3600.0},
        {"01::00:00:00", 24, 3600.0},
        {":01:00:00:00:", 24, 3600.0},
        {"01:00:00:12.5", 24, 3600 + 12.5 / 24},
        {"01;00;00;00", 29.97, std::nullopt},
        {"01:00;00:00", 29.97, std::nullopt},
        {"01:00:00;00;00", 29.97, std::nullopt},
        {"01.00.00.00", 24, std::nullopt},
        {"01:00:00: 5", 24, std::nullopt},
        {"01:00:00:-1", 24, std::nullopt},
        {"-1:00:00:00", 24, std::nullopt},
        {"01:60:00:00", 24, std::nullopt},
        {"01:00:60:00", 24, std::nullopt},
        {"01:00:00:nan", 24, std::nullopt},
        {"01:00:00:inf", 24, std::nullopt},
        {"99999999999999999999:00:00:00", 24, std::nullopt},
        {"01:00:00", 24, std::nullopt},
        {"", 24, std::nullopt},
        {"01:00:00:00", 0, 3600.0},            // a zero rate reads at 24
    };
    for (const auto& c : cases) {
        const auto seconds = ShowTimecode::seconds(c.text, c.fps);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text << " at " << c.fps;
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.text << " at " << c.fps;
        }
    }
}

TEST(ShowTimecode, FormatsSecondsAtEveryRate)
{
    struct Case { double seconds; double fps; bool drop; const char* text; };
    const Case cases[] = {
        {3600, 24, false, "01:00:00:00"},
        {3600, 29.97, false, "00:59:56:12"},
        {3600, 29.97, true, "01:00:00;00"},
        {3600, 59.94, true, "01:00:00;00"},
        {3600, 25, true, "01:00:00:00"},       // a drop-frame wish is ignored at 25
        {60, 29.97, true, "00:00:59;28"},
        {3603.6, 29.97, true, "01:00:03;18"},
        {0.04166625, 24, false, "00:00:00:01"}, // an instant short of a frame
        {0.03, 24, false, "00:00:00:00"},       // late in a frame: still that frame, never the next
        {1.99, 25, false, "00:00:01:24"},
        {59.99, 29.97, true, "00:00:59;27"},
        {-5, 24, false, "00:00:00:00"},
        {nan, 29.97, true, "00:00:00:00"},
        {inf, 24, false, "00:00:00:00"},
        {90000, 24, false, "25:00:00:00"},     // the day goes on past midnight
        {172800, 24, false, "47:59:59:23"},    // the last label
        {1e12, 24, false, "47:59:59:23"},      // clamped to 48 hours
        {172799.9, 29.97, true, "47:59:59;29"}, // drop frame reaches 48:00:00;00 first
        {1, 0, false, "00:00:01:00"},          // a zero rate counts at 24
        {1, 0.2, false, "00:00:00:00"},        // a rate that rounds to no frames still formats
        {1, 120, false, "00:00:01:00"},
        {0.5, 120, false, "00:00:00:60"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowTimecode::string(c.seconds, c.fps, c.drop), c.text) << c.seconds << " at " << c.fps;

    const double parsed = *ShowTimecode::seconds("01:00:00;00", 29.97);
    EXPECT_EQ(ShowTimecode::string(parsed, 29.97, true), "01:00:00;00");
}

// The text and the ruler number frames through one pair: every frame's label names it again, and a
// number drop frame skips names the frame of the next label.
TEST(ShowTimecode, LabelNumbersAndFramesRoundTripInEveryNumbering)
{
    for (const double fps : {24.0, 25.0, 29.97, 59.94}) {
        for (const bool drop : {false, true}) {
            const long long nominal = ShowTimecode::nominalRate(fps);
            const long long last = ShowTimecode::lastLabelNumber(fps);
            EXPECT_EQ(last, nominal * 3600 * 48 - 1);
            // Around the first minute and the first hour.
            for (const long long from : {0LL, nominal * 60 - 5, nominal * 600 * 6 - 5})
                for (long long frame = from; frame < from + 10; ++frame)
                    EXPECT_EQ(ShowTimecode::frameOfLabel(ShowTimecode::labelNumber(frame, fps, drop), fps, drop), frame)
                        << frame << " at " << fps << (drop ? " drop" : "");
            EXPECT_EQ(ShowTimecode::labelNumber(last * 2, fps, drop), last);
            EXPECT_EQ(ShowTimecode::labelNumber(-3, fps, drop), 0);
        }
    }
    // 00:01:00;00 and ;01 are skipped at 29.97: they name 00:01:00;02's frame.
    EXPECT_EQ(ShowTimecode::frameOfLabel(1800, 29.97, true), 1800);
    EXPECT_EQ(ShowTimecode::frameOfLabel(1801, 29.97, true), 1800);
    EXPECT_EQ(ShowTimecode::labelNumber(1800, 29.97, true), 1802);
}

TEST(ShowTimecode, PlacesOnTheNextFrameInTheOriginsNumbering)
{
    struct Case { double seconds; double fps; const char* matching; const char* text; };
    const Case cases[] = {
        {3600.0, 24, "01:00:00:00", "01:00:00:00"},
        {3600.01, 24, "01:00:00:00", "01:00:00:01"},
        {60.0, 29.97, "01:00:00;00", "00:00:59;29"},
        {-3, 24, "01:00:00:00", "00:00:00:00"},
        {nan, 24, "01:00:00;00", "00:00:00:00"},
        {1001.0 / 30000 * 7, 29.97, "00:00:00:00", "00:00:00:07"}, // on a frame, not the next one
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowTimecode::placementAtOrAfter(c.seconds, c.fps, c.matching), c.text) << c.seconds;
}

TEST(ShowTimecode, CountdownRoundsUpToWholeSeconds)
{
    struct Case { double seconds; const char* text; };
    for (auto c : {Case{0, "0:00"}, Case{0.2, "0:01"}, Case{59.0, "0:59"}, Case{59.01, "1:00"},
                   Case{3599.5, "60:00"}, Case{-3, "0:00"}, Case{inf, "0:00"}, Case{nan, "0:00"},
                   Case{1e9, "2880:00"}})
        EXPECT_EQ(ShowTimecode::countdown(c.seconds), c.text) << c.seconds;
}

} // namespace
