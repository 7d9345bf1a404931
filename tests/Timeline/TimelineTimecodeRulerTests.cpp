#include "Timeline/TimelineTimecodeRuler.h"

#include "Show/ShowTimecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <limits>

using TimelineTimecodeRuler::Tick;
using TimelineTimecodeRuler::ticks;

TEST(TimelineTimecodeRuler, StepsFollowTheZoom)
{
    // 25 fps at 10 points per second: labels every 375 frames (15 s), ticks every 75 (3 s).
    const auto result = ticks(0, 60, 0, 25, false, 10, 112);
    ASSERT_EQ(result.size(), 21u);
    for (std::size_t i = 0; i < result.size(); ++i) {
        EXPECT_DOUBLE_EQ(result[i].time, 3.0 * double(i));
        EXPECT_EQ(result[i].major, i % 5 == 0) << i;
    }
    // When the label step cannot be split into ticks 12 points apart, every tick is labelled.
    const auto coarse = ticks(0, 1, 0, 24, false, 3000, 112); // one frame per label
    ASSERT_FALSE(coarse.empty());
    for (const Tick& tick : coarse)
        EXPECT_TRUE(tick.major);
    // So far out that even a day is closer than the spacing: the day step is used.
    const auto far = ticks(0, 200000, 0, 25, false, 0.0001, 112);
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(far[0], (Tick{0, true}));
    EXPECT_DOUBLE_EQ(far[1].time, 86400);
}

TEST(TimelineTimecodeRuler, DropFrameLabelsLandOnTheFramesThatCarryThem)
{
    // A one-minute label step at 29.97 drop frame: 00:01:00;00 does not exist, so the minute-1
    // tick sits on 00:01:00;02 (real frame 1800); minute 10 is real frame 17982.
    const auto result = ticks(0, 700, 0, 29.97, true, 2, 112);
    auto at = [&](double seconds) {
        for (const Tick& tick : result)
            if (std::abs(tick.time - seconds) < 1e-9)
                return tick.major;
        ADD_FAILURE() << "no tick at " << seconds;
        return false;
    };
    EXPECT_TRUE(at(0));
    EXPECT_TRUE(at(1800 * 1001.0 / 30000));
    EXPECT_TRUE(at(17982 * 1001.0 / 30000));
    // Across a minute boundary every tick is on a real frame and the ticks only rise.
    for (std::size_t i = 1; i < result.size(); ++i) {
        EXPECT_GT(result[i].time - result[i - 1].time, 0.000001);
        const double frame = result[i].time * 30000 / 1001;
        EXPECT_NEAR(frame, std::round(frame), 1e-6);
    }
    // The origin shifts the ticks onto the timeline: the 01:00:00;00 label at timeline time 0.
    const double origin = (3600 * 30 - 2 * 54) * 1001.0 / 30000; // 01:00:00;00 in real seconds
    const auto shifted = ticks(-1, 61, origin, 29.97, true, 2, 112);
    ASSERT_FALSE(shifted.empty());
    EXPECT_NEAR(shifted.front().time, 0, 1e-6);
    EXPECT_TRUE(shifted.front().major);
}

TEST(TimelineTimecodeRuler, DropFrameIsIgnoredWhereNoneExists)
{
    for (double fps : {25.0, 23.976})
        EXPECT_EQ(ticks(0, 120, 0, fps, true, 3, 112), ticks(0, 120, 0, fps, false, 3, 112)) << fps;
}

TEST(TimelineTimecodeRuler, BadInputGivesNoTicksAndTicksStayInRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(ticks(0, 10, 0, 25, false, 0, 112).empty());
    EXPECT_TRUE(ticks(0, 10, 0, 25, false, -3, 112).empty());
    EXPECT_TRUE(ticks(0, 10, 0, 25, false, inf, 112).empty());
    EXPECT_TRUE(ticks(0, 10, 0, 25, false, 10, 0).empty());
    EXPECT_TRUE(ticks(0, inf, 0, 25, false, 10, 112).empty());
    EXPECT_TRUE(ticks(0, 10, 0, 300, false, 10, 112).empty());
    // More than 20,000 steps are never walked.
    EXPECT_TRUE(ticks(0, 100000, 0, 25, false, 1000, 112).empty());

    // Nothing before timecode zero.
    const auto early = ticks(-20, 20, 0, 25, false, 10, 112);
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early.front().time, 0);
    const auto inner = ticks(1.3, 17.9, 0, 30, false, 40, 112);
    for (const Tick& tick : inner) {
        EXPECT_GE(tick.time, 1.3 - 0.000001);
        EXPECT_LE(tick.time, 17.9 + 0.000001);
    }
}

TEST(TimelineTimecodeRuler, DropFrameLabelsReadTheirTimecodeAcrossAMinute)
{
    // A label a second at 29.97 drop frame around the first minute: the label of 00:01:00 is the
    // minute's first existing frame, 00:01:00;02, and the seconds after it read ;00 again.
    std::vector<std::string> labels;
    for (const Tick& tick : ticks(57.9, 62.1, 0, 29.97, true, 200, 112))
        if (tick.major)
            labels.push_back(ShowTimecode::string(tick.time, 29.97, true));
    EXPECT_EQ(labels, (std::vector<std::string>{"00:00:58;00", "00:00:59;00", "00:01:00;02", "00:01:01;00",
                                                "00:01:02;00"}));
}

// Past midnight the labels go on, and no tick stands past the last one of the 48 hours.
TEST(TimelineTimecodeRuler, LabelsGoOnPastMidnightUpToTheLastLabel)
{
    const double origin = 86390; // 23:59:50:00 at 24
    const auto midnight = ticks(0, 20, origin, 24, false, 10, 112);
    ASSERT_FALSE(midnight.empty());
    std::vector<std::string> labels;
    for (const Tick& tick : midnight)
        if (tick.major)
            labels.push_back(ShowTimecode::string(tick.time + origin, 24, false));
    EXPECT_NE(std::find(labels.begin(), labels.end(), "24:00:00:00"), labels.end());

    const auto end = ticks(172700 - origin, 172900 - origin, origin, 24, false, 10, 112);
    ASSERT_FALSE(end.empty());
    EXPECT_LT(end.back().time + origin, 172800);
    EXPECT_EQ(ShowTimecode::string(end.back().time + origin, 24, false).substr(0, 3), "47:");
}
