/*
 * Pins the click down as numbers: its samples at 48 kHz, its length at usable and unusable rates,
 * its scaling by beat kind and amplitude, and its repeatability.
 */
#include "Click/UREIClickSynthesis.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(UREIClickSynthesis, DownbeatAt48kHzHasTheDocumentedShape)
{
    const auto click = UREIClickSynthesis::generateClick(48000, true, 1.0);
    ASSERT_EQ(click.size(), 336u);
    EXPECT_EQ(click[0], 0.0f);
    EXPECT_NEAR(click[1], -0.2865, 1e-4);
    for (int i = 2; i <= 31; ++i)
        EXPECT_EQ(click[i], -0.55f) << i;
    EXPECT_NEAR(click[33], -0.07, 1e-3);
    EXPECT_NEAR(click[34], 0.0876, 1e-4);
    EXPECT_NEAR(click[100], 0.0640, 1e-4);
    EXPECT_NEAR(click[335], 0.00005, 1e-5);
}

TEST(UREIClickSynthesis, LengthIsSevenMillisecondsTruncated)
{
    // The count is the rate times 0.007 with the fraction dropped: 44100 gives 308.7 and so 308,
    // while 100 gives 0.7 and so an empty click.
    const struct { double rate; std::size_t count; } cases[] = {
        {48000, 336}, {44100, 308}, {96000, 672}, {100, 0}, {0, 0}, {-48000, 0}, {NAN, 0}, {INFINITY, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UREIClickSynthesis::generateClick(c.rate, true, 1).size(), c.count) << c.rate;
}

TEST(UREIClickSynthesis, PlainBeatIsTheDownbeatScaledAndAmplitudeIsLimited)
{
    const auto down = UREIClickSynthesis::generateClick(48000, true, 1.0);
    const auto plain = UREIClickSynthesis::generateClick(48000, false, 1.0);
    ASSERT_EQ(plain.size(), down.size());
    // The factor 0.82 is applied in double and the product is then rounded to float, so -0.55
    // becomes -0.451.
    for (std::size_t i = 0; i < down.size(); ++i)
        EXPECT_FLOAT_EQ(plain[i], static_cast<float>(static_cast<double>(down[i]) * 0.82)) << i;
    EXPECT_FLOAT_EQ(plain[2], -0.451f);

    const auto louder = UREIClickSynthesis::generateClick(48000, true, 1.5);
    // Sample 100 is about 0.064, far below the limit of 1, so the factor 1.5 scales it without
    // clipping.
    EXPECT_FLOAT_EQ(louder[100], down[100] * 1.5f);

    // 0.55 x 2 = 1.1 is limited to -1 on the downbeat; 0.55 x 0.82 x 2 = 0.902 stays.
    EXPECT_EQ(UREIClickSynthesis::generateClick(48000, true, 2.0)[10], -1.0f);
    EXPECT_FLOAT_EQ(UREIClickSynthesis::generateClick(48000, false, 2.0)[10], -0.902f);

    const auto silent = UREIClickSynthesis::generateClick(48000, true, 0.0);
    // Amplitude 0 silences the samples but keeps the full length of 7 ms.
    ASSERT_EQ(silent.size(), 336u);
    for (float s : silent)
        EXPECT_EQ(s, 0.0f);

    // An undefined product becomes 1, never NaN.
    for (float s : UREIClickSynthesis::generateClick(48000, true, NAN))
        EXPECT_EQ(s, 1.0f);
}

TEST(UREIClickSynthesis, SameArgumentsGiveSameSamples)
{
    EXPECT_EQ(UREIClickSynthesis::generateClick(44100, false, 0.8), UREIClickSynthesis::generateClick(44100, false, 0.8));
}
