/*
 * Checks how a cue's tempos, meters and click events become a list of click times in seconds. A
 * grid is first laid over the music and restarts at meter changes, pulse changes and click-ins.
 * Building then puts the count-in before zero, cuts the grid at the end and stamps the end time on
 * the clicks. Applying the events comes last and removes clicks in silenced spans, so the same
 * events go to both steps. The helpers reduce click lists to plain times, so that expectations can
 * be written as arithmetic.
 */
#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::test::MidiBuilder;

namespace {

using Kind = ClickEvent::Kind;

// A cue whose music (one held note) lasts `quarters` quarter notes.
MIDIParser cue(MidiBuilder midi, double quarters)
{
    // The builder arrives by value, so adding the note track leaves the caller's copy as it was.
    // The length of this note sets the length of the music.
    midi.track(1).note(60, 0, quarters);
    return MIDIParser::fromData(midi.bytes());
}

// At 120 bpm a quarter lasts 0.5 s, so the default 16 quarters make four bars and 8 s.
MIDIParser fourFour120(double quarters = 16)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    return cue(midi, quarters);
}

std::vector<double> times(const std::vector<ClickBeat>& clicks)
{
    std::vector<double> result;
    for (const auto& click : clicks)
        result.push_back(click.time);
    return result;
}

std::vector<double> downbeats(const std::vector<ClickBeat>& clicks)
{
    std::vector<double> result;
    for (const auto& click : clicks) {
        if (click.isDownbeat)
            result.push_back(click.time);
    }
    return result;
}

std::vector<double> steps(double from, double to, double step)
{
    std::vector<double> result;
    // The slack of 1e-9 keeps the end value in the list when repeated addition lands slightly
    // above it. steps(0, 8, 0.5) yields 17 values, with both ends included.
    for (double t = from; t <= to + 1e-9; t += step)
        result.push_back(t);
    return result;
}

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // A failed size check leaves this helper before the loop can index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "click " << i;
}

TEST(ClickPulseMap, QuarterGridIncludesTheEndAndBuildCutsAndStampsIt)
{
    const auto parser = fourFour120();
    ASSERT_DOUBLE_EQ(parser.trueDurationInSeconds(), 8);
    // The bare grid includes a click exactly at 8 s, which is also a downbeat, and carries no end
    // time. Both are settled later by the build.
    const auto grid = ClickPulseMap::cue(parser, ClickPulse::quarter, {}, 8);
    expectTimes(times(grid), steps(0, 8, 0.5));
    expectTimes(downbeats(grid), {0, 2, 4, 6, 8});
    for (const auto& click : grid)
        EXPECT_FALSE(click.endTime);

    // The requested 100 s has no effect because the music ends at 8 s. The click at 8 is cut, so
    // the last is at 7.5. With 3 s requested, the clicks from 0 to 2.5 remain, six in number.
    const auto built = ClickMap::build(parser, CountInPlan::none(), 100, ClickPulse::quarter, {});
    expectTimes(times(built), steps(0, 7.5, 0.5));
    for (const auto& click : built)
        EXPECT_EQ(click.endTime, 8.0);
    // `extendedTo` shortens the schedule, never lengthens it.
    EXPECT_EQ(ClickMap::build(parser, CountInPlan::none(), 3, ClickPulse::quarter, {}).size(), 6u);
}

TEST(ClickPulseMap, NotatedBeatWithoutChangesUsesTheFilesBeats)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(6, 8).tempo(90, 6);
    const auto parser = cue(midi, 12);
    // With no events, the notated beat must match the parser's own beats and downbeats, even
    // across the tempo change at quarter 6.
    const auto grid = ClickPulseMap::cue(parser, ClickPulse::notatedBeat, {}, parser.trueDurationInSeconds());
    expectTimes(times(grid), parser.beatTimestamps(parser.trueDurationInSeconds()));
    expectTimes(downbeats(grid), parser.downbeatTimestamps());
}

TEST(ClickPulseMap, CompoundAndOddMetersClickTheirAutomaticPulse)
{
    MidiBuilder sixEight;
    sixEight.tempo(60).timeSignature(6, 8);
    const auto six = cue(sixEight, 6);
    // At 60 bpm a quarter lasts 1 s, so 6/8 clicks every 1.5 s and a bar takes 3 s.
    const auto sixGrid = ClickPulseMap::cue(six, ClickPulse::automatic, {}, six.trueDurationInSeconds());
    expectTimes(times(sixGrid), steps(0, 6, 1.5));
    expectTimes(downbeats(sixGrid), {0, 3, 6});

    MidiBuilder sevenEight;
    sevenEight.tempo(120).timeSignature(7, 8);
    const auto seven = cue(sevenEight, 7);
    // 7/8 is not grouped: it clicks eighths of 0.25 s, and its bar of 3.5 quarters lasts 1.75 s,
    // so downbeats fall on 0, 1.75 and 3.5.
    const auto sevenGrid = ClickPulseMap::cue(seven, ClickPulse::automatic, {}, seven.trueDurationInSeconds());
    expectTimes(times(sevenGrid), steps(0, 3.5, 0.25));
    expectTimes(downbeats(sevenGrid), {0, 1.75, 3.5});
}

TEST(ClickPulseMap, TempoChangesMoveClicksAndMeterChangesRestartTheGrid)
{
    // 4/4 at 120, 60 bpm from beat 4; 3/4 from bar 3 (beat 8), clicked in dotted quarters.
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).tempo(60, 4).timeSignature(3, 4, 8);
    const auto parser = cue(midi, 14);
    const auto grid = ClickPulseMap::cue(parser, ClickPulse::dottedQuarter, {}, parser.trueDurationInSeconds());
    // Quarters 0, 1.5, 3 | 4.5, 6, 7.5 at 1 s per quarter after 2 s | restart at 8: 8, 9.5, 11, 12.5, 14.
    expectTimes(times(grid), {0, 0.75, 1.5, 2.5, 4, 5.5, 6, 7.5, 9, 10.5, 12});
    // Bar 2 starts at quarter 4, between the clicks at 3 and 4.5, so it gets no downbeat. A
    // downbeat marks an existing click and never adds one.
    expectTimes(downbeats(grid), {0, 6, 9, 12}); // bar 3 starts with a downbeat though 1.5 does not divide 8
}

TEST(ClickPulseMap, MeterChangeInsideABarRestartsTheGridThere)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).timeSignature(3, 4, 6); // 3/4 from the middle of bar 2
    const auto parser = cue(midi, 12);
    const auto grid = ClickPulseMap::cue(parser, ClickPulse::half, {}, parser.trueDurationInSeconds());
    // Quarter 6 falls at 3 s, where the half-note grid and the bar count both start again. The
    // next 3/4 bar begins at quarter 9, or 4.5 s, where there is no click, so the next downbeat is
    // quarter 12 at 6 s.
    expectTimes(times(grid), {0, 1, 2, 3, 4, 5, 6});
    expectTimes(downbeats(grid), {0, 2, 3, 6});
}

TEST(ClickPulseMap, PulseChangesAndClickInsRestartTheGridOnTheirBeat)
{
    const auto parser = fourFour120(16);
    // Bar 2, beat 3 is quarter 6, or 3 s. Quarters run up to 2.5 s and eighths of 0.25 s take over
    // from 3 s on.
    const auto changed = ClickPulseMap::cue(parser, ClickPulse::quarter,
                                            {ClickEvent(2, 3, Kind::pulse, ClickPulse::eighth)}, 8);
    auto expected = steps(0, 2.5, 0.5);
    for (double t : steps(3, 8, 0.25))
        expected.push_back(t);
    expectTimes(times(changed), expected);

    // A click-in without a click-out only restarts the grid: dotted quarters from 0, then from bar 2.
    const auto restarted = ClickPulseMap::cue(parser, ClickPulse::dottedQuarter, {ClickEvent(2, 1, Kind::clickIn)}, 4);
    // The old grid would have clicked at 2.25 s; the restart at 2 s replaces that click.
    expectTimes(times(restarted), {0, 0.75, 1.5, 2, 2.75, 3.5});
    // Nothing was silenced before this click-in, so gating returns the list unchanged.
    EXPECT_EQ(ClickAutomation::applying(restarted, {ClickEvent(2, 1, Kind::clickIn)}, parser, std::nullopt), restarted);

    // A pulse change without a pulse clicks the automatic pulse, but the opening pulse keeps the default.
    EXPECT_EQ(ClickPulseMap::opening(ClickPulse::half, {ClickEvent(1, 1, Kind::pulse)}), ClickPulse::half);
    EXPECT_EQ(ClickPulseMap::opening(ClickPulse::half, {ClickEvent(1, 1, Kind::pulse, ClickPulse::eighth)}),
              ClickPulse::eighth);
    // Only a change on bar 1, beat 1 can set the opening pulse; beat 2 is already too late.
    EXPECT_EQ(ClickPulseMap::opening(ClickPulse::half, {ClickEvent(1, 2, Kind::pulse, ClickPulse::eighth)}), ClickPulse::half);
    // The grid differs from the opening pulse here: the change without a pulse takes effect at
    // once, giving quarters of 0.5 s instead of the default halves.
    expectTimes(times(ClickPulseMap::cue(parser, ClickPulse::half, {ClickEvent(1, 1, Kind::pulse)}, 2)), steps(0, 2, 0.5));
}

TEST(ClickAutomation, GatesSilenceFromAClickOutUntilTheNextClickIn)
{
    const auto parser = fourFour120(48); // 12 bars, 24 s
    const std::vector<ClickEvent> events{ClickEvent(5, 1, Kind::clickOut), ClickEvent(9, 1, Kind::clickIn)};
    const auto plan = CountInPlan(2, 120, 4, 4, ClickPulse::quarter);
    // The click-out at bar 5 falls at 8 s and the click-in at bar 9 at 16 s. An unbroken grid of
    // 0.75 s would pass from 15.75 to 16.5 and miss bar 9, so the events are needed here as well
    // as in the gating step.
    const auto grid = ClickMap::build(parser, plan, 24, ClickPulse::dottedQuarter, events);
    const auto gated = ClickAutomation::applying(grid, events, parser, std::nullopt);
    // The two count-in clicks lie before zero and are not touched by the gates.
    std::vector<double> expected{-1, -0.5};
    for (double t : steps(0, 7.5, 0.75))   // bars 1-4; 7.5 is still before the click-out at 8
        expected.push_back(t);
    for (double t : steps(16, 23.5, 0.75)) // the grid restarts exactly at bar 9
        expected.push_back(t);
    expectTimes(times(gated), expected);
}

TEST(ClickAutomation, EventTimesAreClampedToTheMeterAndTheMusic)
{
    const auto parser = fourFour120(16);
    // Beat 7 does not exist in 4/4 and is clamped to beat 4: bar 2 starts at 2 s, plus three beats
    // of 0.5 s gives 3.5.
    EXPECT_DOUBLE_EQ(ClickAutomation::time(ClickEvent(2, 7, Kind::clickOut), parser), 3.5);  // beat 4 of bar 2
    EXPECT_DOUBLE_EQ(ClickAutomation::time(ClickEvent(0, 1, Kind::clickOut), parser), 0);    // bar 1
    EXPECT_DOUBLE_EQ(ClickAutomation::time(ClickEvent(40, 1, Kind::clickOut), parser), 8);   // the end
    // The schedule drops a bar-0 event in normalisation, so it never gates.
    const auto grid = ClickPulseMap::cue(parser, ClickPulse::quarter, {}, 8);
    EXPECT_EQ(ClickAutomation::applying(grid, {ClickEvent(0, 1, Kind::clickOut)}, parser, std::nullopt), grid);
    // An event past the end acts at the end: the click exactly there is silenced.
    EXPECT_EQ(ClickAutomation::applying(grid, {ClickEvent(40, 1, Kind::clickOut)}, parser, std::nullopt).size(), 16u);
}

TEST(ClickAutomation, StopTimeDropsClicksWithinATenthOfAMicrosecond)
{
    const auto parser = fourFour120(32);
    // The first click is 100 microseconds before the stop time and stays. The second is only 0.05
    // microseconds before it and is dropped, though it is strictly earlier. Without a stop time
    // both remain.
    const std::vector<ClickBeat> beats{{9.9999, false, {}}, {9.99999995, false, {}}};
    EXPECT_EQ(times(ClickAutomation::applying(beats, {}, parser, 10.0)), std::vector<double>{9.9999});
    EXPECT_EQ(ClickAutomation::applying(beats, {}, parser, std::nullopt).size(), 2u);
}

TEST(ClickMap, CountInDownbeatsFallWhereTheBeatsLeftFillWholeBars)
{
    const auto four = CountInPlan(4, 120, 4, 4, ClickPulse::quarter);
    const auto fourClicks = ClickMap::countInBeats(four);
    expectTimes(times(fourClicks), {-2, -1.5, -1, -0.5});
    expectTimes(downbeats(fourClicks), {-2});

    // Six beats in 4/4 start with two spare ones at -3 and -2.5. The downbeat comes where exactly
    // one bar is left, at -2, so the first click of a count-in is not always accented.
    const auto six = ClickMap::countInBeats(CountInPlan(6, 120, 4, 4, ClickPulse::quarter));
    expectTimes(downbeats(six), {-2});

    EXPECT_TRUE(ClickMap::countInBeats(CountInPlan::none()).empty());
    // A negative count gives no clicks, like the empty plan.
    EXPECT_TRUE(ClickMap::countInBeats(CountInPlan(-3, 120, 4, 4, ClickPulse::quarter)).empty());
}

TEST(ClickMap, UnusableDurationsGiveNoClicks)
{
    const auto parser = fourFour120();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An infinite duration gives an empty grid too; it is not filled up to the click limit.
    for (double duration : {-1.0, nan, std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(ClickPulseMap::cue(parser, ClickPulse::quarter, {}, duration).empty()) << duration;
    EXPECT_TRUE(ClickMap::build(parser, CountInPlan::none(), -1, ClickPulse::quarter, {}).empty());
}

TEST(ClickMap, AClaimedLengthOfDaysIsCutAtTheClickLimit)
{
    MidiBuilder midi(1, 24);
    midi.tempo(600).timeSignature(4, 4);
    // At 600 bpm a quarter lasts 0.1 s, so the music claims 100000 s, more than a day.
    const auto parser = cue(midi, 1000000); // a million quarter notes, eight million 32nd notes
    const auto clicks = ClickPulseMap::cue(parser, ClickPulse::thirtySecond, {}, parser.trueDurationInSeconds());
    ASSERT_EQ(clicks.size(), ClickPulseMap::maximumClicks);
    // The cut is by number of clicks, keeping the earliest. A 32nd is 0.125 of a quarter, hence
    // 0.0125 s between clicks, and the last index is one below the limit.
    EXPECT_DOUBLE_EQ(clicks.back().time, (ClickPulseMap::maximumClicks - 1) * 0.125 * 0.1);
}

TEST(ClickMap, SMPTEOffsetLeavesTheCueTimelineAtTheFileStart)
{
    MidiBuilder midi;
    midi.smpteOffset({0x61, 0, 0, 10, 0}).tempo(120).timeSignature(4, 4); // 30 fps, 01:00:00:10
    const auto parser = cue(midi, 8);
    const auto clicks = ClickMap::build(parser, CountInPlan::none(), 100, ClickPulse::quarter, {});
    // The offset of an hour must not shift the clicks: they start at 0, and eight quarters last 4
    // s, so the last is at 3.5.
    expectTimes(times(clicks), steps(0, 3.5, 0.5));
}

} // namespace
