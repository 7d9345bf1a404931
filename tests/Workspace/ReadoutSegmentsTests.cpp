/*
 * Checks the plain functions that read and step timecode and bar/beat values, with no window or
 * application state. Text goes through the read functions into small structs, and step returns a
 * new value. Stepping has three sets of rules, each with its own test: full-label timecode,
 * drop-frame timecode, and bars whose length depends on the meter.
 */
#include "Workspace/ReadoutSegments.h"

#include <gtest/gtest.h>

using namespace ReadoutSegments;

TEST(ReadoutSegments, ReadsTimecodeTexts)
{
    // Semicolon, colon and point all separate fields, and missing subframes read as 0.
    EXPECT_EQ(readTimecode("01:02:03;04.50"), (Timecode{1, 2, 3, 4, 50}));
    EXPECT_EQ(readTimecode("01:02:03:04"), (Timecode{1, 2, 3, 4, 0}));
    // An unreadable hour becomes 0, but the empty piece between the two colons is skipped and does
    // not shift the seconds.
    EXPECT_EQ(readTimecode("x:02::03:04.999"), (Timecode{0, 2, 3, 4, 99}));
    EXPECT_EQ(readTimecode("", 1), (Timecode{1, 0, 0, 0, 0})); // an empty start timecode starts at hour 1
}

TEST(ReadoutSegments, StepsCarryAcrossSegmentsAndHoursWrap)
{
    struct Case {
        Timecode from;
        int segment;
        long long steps;
        int fps;
        Timecode to;
    };
    // Hours run from 0 to 47, so 0 less one hour is 47. Carries use the given rate: frame 20 plus
    // 10 at 25 fps is 30, which is one second and frame 5.
    const Case cases[] = {
        {{1, 0, 59, 29, 99}, subFrame, 1, 30, {1, 1, 0, 0, 0}},
        {{1, 0, 0, 0, 0}, subFrame, -1, 30, {0, 59, 59, 29, 99}},
        {{0, 0, 0, 0, 0}, hours, -1, 24, {47, 0, 0, 0, 0}},
        {{23, 59, 59, 23, 99}, subFrame, 1, 24, {24, 0, 0, 0, 0}}, // on past midnight
        {{47, 59, 59, 23, 99}, subFrame, 1, 24, {0, 0, 0, 0, 0}},
        {{1, 0, 0, 20, 0}, frames, 10, 25, {1, 0, 1, 5, 0}},
        {{1, 0, 0, 0, 0}, seconds, 0, 25, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step(c.from, c.segment, c.steps, c.fps), c.to) << c.segment << " " << c.steps;
    EXPECT_EQ(framesPerSecond(29.97), 30);
    EXPECT_EQ(framesPerSecond(23.976), 24);
    EXPECT_EQ(framesPerSecond(0), 1);
}

// Drop-frame steps pass the labels the numbering skips, whichever segment steps, and count only frames that exist.
TEST(ReadoutSegments, DropFrameStepsPassSkippedLabels)
{
    struct Case {
        Timecode from;
        int segment;
        long long steps;
        int fps;
        Timecode to;
    };
    // A step that lands on a skipped label moves on in its own direction. One minute back from
    // 01:02:00;00 would be 01:01:00;00, so it lands on 01:00:59;29 with its subframes kept.
    const Case cases[] = {
        {{1, 0, 59, 29, 99}, subFrame, 1, 30, {1, 1, 0, 2, 0}},
        {{1, 1, 0, 2, 0}, subFrame, -1, 30, {1, 0, 59, 29, 99}}, // ;01.99 is skipped too
        {{1, 2, 0, 0, 50}, minutes, -1, 30, {1, 0, 59, 29, 50}}, // the minute before has no ;00
        {{1, 0, 0, 0, 0}, minutes, 1, 60, {1, 1, 0, 4, 0}},
        {{1, 0, 59, 59, 0}, frames, 1, 60, {1, 1, 0, 4, 0}},
        {{1, 9, 59, 29, 0}, frames, 1, 30, {1, 10, 0, 0, 0}},   // each tenth minute keeps its first frames
        {{1, 0, 59, 20, 0}, frames, 20, 30, {1, 1, 0, 12, 0}},
        {{1, 1, 0, 12, 0}, frames, -20, 30, {1, 0, 59, 20, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step(c.from, c.segment, c.steps, c.fps, true), c.to) << c.segment << " " << c.steps;
    EXPECT_TRUE(isDroppedLabel({1, 1, 0, 1, 0}, 30));
    EXPECT_FALSE(isDroppedLabel({1, 1, 0, 2, 0}, 30));
    EXPECT_TRUE(isDroppedLabel({1, 1, 0, 3, 0}, 60));
    EXPECT_FALSE(isDroppedLabel({1, 10, 0, 0, 0}, 60));
}

TEST(ReadoutSegments, TypedNumbers)
{
    EXPECT_EQ(readTypedNumber(" 7\t"), 7);
    EXPECT_EQ(readTypedNumber("+7"), 7);
    EXPECT_EQ(readTypedNumber("-3"), -3);
    // The last text exceeds a 32-bit int.
    for (const char* refused : {"", "  ", "1a", "7.5", "++7", "+-7", "99999999999"})
        EXPECT_FALSE(readTypedNumber(refused)) << refused;
}

TEST(ReadoutSegments, BarAndBeatStepsStayInTheCueAndItsMeters)
{
    // Bars 1 and 2 in 3/4, then 4/4 up to bar 5.
    const BarRange range{1, 5, [](long long bar) { return bar <= 2 ? 3LL : 4LL; }};
    // Beats carry over the barline but stop at both ends of the range.
    EXPECT_EQ(step({1, 3}, beat, 1, range), (BarBeat{2, 1}));
    EXPECT_EQ(step({5, 4}, beat, 1, range), (BarBeat{5, 4}));
    EXPECT_EQ(step({3, 1}, beat, -1, range), (BarBeat{2, 3}));
    EXPECT_EQ(step({1, 1}, beat, -1, range), (BarBeat{1, 1}));
    // Bar 2 has no beat 4, so the beat drops to 3.
    EXPECT_EQ(step({3, 4}, bar, -1, range), (BarBeat{2, 3}));
    EXPECT_EQ(step({1, 1}, bar, 1'000'000, range), (BarBeat{5, 1}));
    EXPECT_EQ(readBarBeat("-1.3"), (BarBeat{-1, 3}));
    EXPECT_EQ(readBarBeat("x"), (BarBeat{1, 1}));
}
