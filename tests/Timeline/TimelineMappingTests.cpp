#include "Timeline/TimelineMapping.h"

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using velmora::test::MidiBuilder;

namespace {

// 4/4 at 120 for 4 quarters, then 60 bpm: 16 quarter notes last 2 + 12 = 14 s.
std::shared_ptr<const MIDIParser> tempoChangeCue()
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).tempo(60, 4);
    midi.track(1).note(60, 0, 16);
    return std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
}

const CountInPlan twoHalfSecondBeats(2, 120, 4, 4, ClickPulse::quarter);

TEST(TimelineMapping, WithoutAMIDIFileItStaysInSeconds)
{
    const TimelineMapping mapping(twoHalfSecondBeats, std::nullopt, 9, true, nullptr);
    EXPECT_FALSE(mapping.usesBarsAndBeats);
    EXPECT_EQ(mapping.cueQuarterNotes, 0);
    EXPECT_EQ(mapping.startTime, -1);
    EXPECT_EQ(mapping.x(4, 1000), 500);
    EXPECT_EQ(mapping.timeForX(500, 1000), 4);
    EXPECT_EQ(mapping.preRollEndFraction(), 0.1);
    EXPECT_EQ(mapping.signature(), (std::array<double, 5>{-1, 9, 0, 2, 0}));
}

TEST(TimelineMapping, ZeroLengthCueAndZeroWidth)
{
    const TimelineMapping mapping(CountInPlan::none(), std::nullopt, 0, false, nullptr);
    EXPECT_EQ(mapping.startTime, 0);
    EXPECT_EQ(mapping.endTime, 0.001);
    EXPECT_EQ(mapping.x(0, 1000), 0);
    EXPECT_EQ(mapping.x(0.0005, 1000), 500);
    EXPECT_EQ(mapping.x(0.0005, 0), 0);
    EXPECT_EQ(mapping.timeForX(300, 0), 0);
    EXPECT_EQ(mapping.preRollEndFraction(), 0);
    // An undefined length still gives a usable span.
    const TimelineMapping undefined(CountInPlan::none(), std::nullopt, std::numeric_limits<double>::quiet_NaN(), false,
                                    nullptr);
    EXPECT_EQ(undefined.endTime, 0.001);
}

TEST(TimelineMapping, BarsAndBeatsFollowTheTempoMapBothWays)
{
    const TimelineMapping mapping(twoHalfSecondBeats, std::nullopt, 14, true, tempoChangeCue());
    ASSERT_TRUE(mapping.usesBarsAndBeats);
    EXPECT_EQ(mapping.startTime, -1);
    EXPECT_EQ(mapping.preRollQuarterNotesPerSecond, 2);
    EXPECT_EQ(mapping.preRollQuarterNotes, 2);
    EXPECT_DOUBLE_EQ(mapping.cueQuarterNotes, 16);

    // 18 quarter notes over 1800 points: 100 points per quarter note whatever the tempo.
    struct Case { double time; double x; };
    for (auto c : {Case{-1, 0}, Case{-0.5, 100}, Case{0, 200}, Case{1, 400}, Case{2, 600}, Case{5, 900},
                   Case{14, 1800}}) {
        EXPECT_NEAR(mapping.x(c.time, 1800), c.x, 1e-9) << c.time;
        EXPECT_NEAR(mapping.timeForX(c.x, 1800), c.time, 1e-9) << c.x;
    }
    EXPECT_NEAR(mapping.fraction(5), 0.5, 1e-12);
    EXPECT_NEAR(mapping.timeForFraction(0.5), 5, 1e-12);
    EXPECT_GT(mapping.x(20, 1800), 1800);        // nothing clamps a time after the end
    EXPECT_EQ(mapping.x(-3, 1800), 0);           // before the left edge sits at the edge
    EXPECT_EQ(mapping.clamp(20), 14);
    EXPECT_EQ(mapping.clamp(-3), -1);
    EXPECT_EQ(mapping.clamp(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_NEAR(mapping.preRollEndFraction(), 2.0 / 18, 1e-12);
}

TEST(TimelineMapping, EarlierEventsWidenThePreRollAtTheCountInRate)
{
    // An event 3 s before the cue start with a 1 s count-in: three seconds at 2 quarter notes per second.
    const TimelineMapping mapping(twoHalfSecondBeats, -3.0, 14, true, tempoChangeCue());
    EXPECT_EQ(mapping.startTime, -3);
    EXPECT_EQ(mapping.preRollQuarterNotes, 6);
    // A later timeline start never cuts the count-in off.
    EXPECT_EQ(TimelineMapping(twoHalfSecondBeats, -0.25, 14, false, nullptr).startTime, -1);
}

} // namespace
