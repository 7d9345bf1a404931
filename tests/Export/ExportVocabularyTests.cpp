/*
 * Pins the numbers and texts an export is built on: the frame rate chosen for a film, its label,
 * the exact length of a frame, the frames in a duration, the length of a flash, and the error and
 * codec strings. Unusable numbers get two treatments: the chosen rate and the flash length fall
 * back to a default, while frame timing gives an empty result.
 */
#include "Export/ExportError.h"
#include "Export/ExportFrameRate.h"
#include "Export/FilmExportCodec.h"
#include "Export/VideoFrameTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// NaN compares false with everything, so a check such as "rate <= 0" lets it through; it needs
// cases of its own beside zero and the negatives.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ExportFrameRate, SourceSnapsToNominalRatesAndFallsBack)
{
    struct Case {
        std::optional<double> movie;
        double project;
        double expected;
    };
    // 23.98 lies 0.004 from 23.976 and snaps to it. A missing, zero, negative or non-finite movie
    // rate gives way to the project's, and an unusable project rate to 24.
    const Case cases[] = {
        {24000.0 / 1001, 25, 23.976}, {23.98, 25, 23.976}, {23.97, 25, 23.97}, // 23.97 lies 0.006 away
        {30000.0 / 1001, 24, 29.97},  {59.9401, 24, 59.94}, {48, 24, 48},     {std::nullopt, 25, 25},
        {0, 30, 30},                  {-5, 30, 30},         {inf, 50, 50},    {nan, 60, 60},
        {std::nullopt, 0, 24},        {std::nullopt, nan, 24}, {std::nullopt, -1, 24},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFrameRate::source(c.movie, c.project), c.expected) << c.movie.value_or(-99) << " / " << c.project;
}

TEST(ExportFrameRate, LabelDropsTrailingZeros)
{
    EXPECT_EQ(ExportFrameRate::label(24), "24 fps");
    EXPECT_EQ(ExportFrameRate::label(23.976), "23.976 fps");
    EXPECT_EQ(ExportFrameRate::label(23.9761), "23.976 fps");
    EXPECT_EQ(ExportFrameRate::label(29.97), "29.97 fps");
    EXPECT_EQ(ExportFrameRate::label(30.5), "30.5 fps");
    // Zeros before the decimal point must stay: stripped blindly, "100" would become "1".
    EXPECT_EQ(ExportFrameRate::label(100), "100 fps");
}

TEST(VideoFrameTiming, FrameDurationsAreExact)
{
    struct Case {
        double rate;
        std::int64_t value;
        int timescale;
    };
    // One frame lasts value / timescale seconds. The NTSC rates get their exact 1001 fractions;
    // others are rounded to 600000ths, so 23.98 gives 600000 / 23.98 = 25020.85, hence 25021, and
    // is not snapped to 23.976 here.
    for (const Case& c : {Case{23.976, 1001, 24000}, Case{24000.0 / 1001, 1001, 24000}, Case{29.97, 1001, 30000},
                          Case{59.94, 1001, 60000}, Case{24, 25000, 600000}, Case{25, 24000, 600000},
                          Case{23.98, 25021, 600000}, Case{60, 10000, 600000}}) {
        const auto timing = VideoFrameTiming::make(c.rate);
        ASSERT_TRUE(timing) << c.rate;
        EXPECT_EQ(timing->value, c.value) << c.rate;
        EXPECT_EQ(timing->timescale, c.timescale) << c.rate;
    }
    for (double bad : {0.0, -24.0, inf, nan})
        EXPECT_FALSE(VideoFrameTiming::make(bad)) << bad;
}

TEST(VideoFrameTiming, FrameCountsRoundOnce)
{
    struct Case {
        double rate;
        double duration;
        // A part frame counts as a whole one: 0.5 s at 25 fps is 12.5 frames, so 13, and 0.001 s
        // at 24 fps is 0.024, so 1.
        std::int64_t frames;
    };
    // 0.28 s at 25 fps is exactly 7 frames, though 0.28 × 25 is a hair above 7 in doubles.
    for (const Case& c : {Case{24, 10, 240}, Case{25, 0.5, 13}, Case{23.976, 60, 1439}, Case{29.97, 10, 300},
                          Case{59.94, 1, 60}, Case{25, 0.28, 7}, Case{24, 0.001, 1}, Case{24, 1e-9, 1}}) {
        const auto frames = VideoFrameTiming::make(c.rate)->frameCount(c.duration);
        ASSERT_TRUE(frames) << c.rate << " " << c.duration;
        EXPECT_EQ(*frames, c.frames) << c.rate << " " << c.duration;
    }
    const auto timing = *VideoFrameTiming::make(24);
    // 1e300 s is finite, but its frame count would not fit in 64 bits.
    for (double bad : {0.0, -1.0, inf, nan, 1e300})
        EXPECT_FALSE(timing.frameCount(bad)) << bad;
    // 24000 frames of 1001/24000 s are 1001 s exactly; dividing by 23.976 would give about
    // 1001.001.
    EXPECT_DOUBLE_EQ(VideoFrameTiming::make(23.976)->frameTime(24000), 1001.0);
}

TEST(FlashTiming, ClampsMillisecondsOrTakesOneFrame)
{
    // Positive milliseconds are held between 1 ms and 1 s.
    EXPECT_DOUBLE_EQ(FlashTiming::duration(25, 0.5), 0.001);
    EXPECT_DOUBLE_EQ(FlashTiming::duration(25, 250), 0.25);
    EXPECT_DOUBLE_EQ(FlashTiming::duration(25, 5000), 1.0);
    // Zero is not clamped up to 1 ms: like a negative, infinite or absent length it means one
    // frame, 1/25 = 0.04 s.
    for (std::optional<double> none : {std::optional<double>(0), std::optional<double>(-3), std::optional<double>(inf),
                                       std::optional<double>()})
        EXPECT_DOUBLE_EQ(FlashTiming::duration(25, none), 0.04);
    EXPECT_DOUBLE_EQ(FlashTiming::duration(0, std::nullopt), 1.0 / 24);
    EXPECT_DOUBLE_EQ(FlashTiming::duration(nan, std::nullopt), 1.0 / 24);
}

TEST(ExportVocabulary, ErrorTextsAndCodecNames)
{
    EXPECT_STREQ(ExportErrors::make(ExportError::invalidFrameRate).what(),
                 "The selected frame rate or export duration is invalid.");
    const Error cancelled = ExportErrors::make(ExportError::cancelled);
    EXPECT_EQ(cancelled.message(), "The export was cancelled.");
    EXPECT_TRUE(cancelled.isCancellation());
    EXPECT_FALSE(ExportErrors::make(ExportError::pixelBufferAppendFailed).isCancellation());
    EXPECT_EQ(toString(FilmExportCodec::proRes422), "proRes422");
    EXPECT_EQ(fromString<FilmExportCodec>("hevc"), FilmExportCodec::hevc);
    EXPECT_FALSE(fromString<FilmExportCodec>("HEVC"));
}

} // namespace
