/*
 * Checks the two kinds of count-in. A generated one is computed from a beat count, tempo, meter
 * and pulse, and lies at negative times before the cue at zero. An authored one is part of the
 * music itself: when the starting bar is below 1, the bars before bar 1 serve as the count-in, at
 * times from zero upwards. Both number their beats from one and display how many are left, and the
 * last test joins generated clicks to the cue grid.
 */
#include "Click/ClickMap.h"
#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <limits>

using velmora::test::MidiBuilder;

namespace {

MIDIParser cue(double bpm, int numerator, int denominator, double quarters)
{
    return MIDIParser::fromData(
        velmora::test::plainCueMidi({.quarterNotes = quarters, .bpm = bpm, .numerator = numerator, .denominator = denominator})
            .bytes());
}

TEST(CountInPlan, FourBeatsAt120)
{
    const CountInPlan plan(4, 120, 4, 4, ClickPulse::quarter);
    EXPECT_TRUE(plan.isActive());
    EXPECT_EQ(plan.beatDuration(), 0.5);
    // Beats are counted back from zero: four beats of 0.5 s start at -2, and the last lies one
    // full beat before the cue.
    EXPECT_EQ(plan.beatTimes(), (std::vector<double>{-2.0, -1.5, -1.0, -0.5}));
    EXPECT_EQ(plan.startTime(), -2.0);
    EXPECT_EQ(plan.duration(), 2.0);
    EXPECT_EQ(plan.quarterNotes(), 4.0);
    EXPECT_FALSE(plan.authoredPulseTimes);
    EXPECT_FALSE(plan.authoredEndTime);
}

TEST(CountInPlan, CompoundMeterAndUnusableTempos)
{
    // The click length and the bar's beat count are separate. Automatic clicks dotted quarters,
    // 1.5 s at 60 bpm, yet the bar still counts 6 beats and holds 6 x 0.5 = 3 quarters.
    const CountInPlan sixEight(2, 60, 6, 8, ClickPulse::automatic);
    EXPECT_EQ(sixEight.quarterNotesPerBeat(), 1.5);
    EXPECT_EQ(sixEight.beatDuration(), 1.5);
    EXPECT_EQ(sixEight.beatsPerBar(), 6);
    EXPECT_EQ(sixEight.quarterNotesPerBar(), 3.0);

    // A tempo that is zero, negative or not finite falls back to 120 bpm, so a quarter lasts 0.5
    // s.
    for (double bpm : {0.0, -90.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(CountInPlan(4, bpm, 4, 4, ClickPulse::quarter).beatDuration(), 0.5) << bpm;

    // The count is clamped to zero, and the plan then behaves as inactive: no times, no index and
    // empty texts.
    const CountInPlan negative(-2, 120, 4, 4, ClickPulse::quarter);
    EXPECT_EQ(negative.beatCount(), 0);
    EXPECT_FALSE(negative.isActive());
    EXPECT_TRUE(negative.beatTimes().empty());
    EXPECT_FALSE(negative.beatIndex(-0.1));
    EXPECT_EQ(negative.overlayText(-0.1), "");
    EXPECT_EQ(negative.overlayTextHoldingThroughLeadIn(-0.1), "");
    EXPECT_EQ(CountInPlan::none(), CountInPlan());
}

TEST(CountInPlan, BeatIndexTolerancesAndTexts)
{
    // Indexes start at 1. At -1.2 s, 0.8 s have passed, or 1.6 beats, which is beat 2 with 4 - 2 +
    // 1 = 3 left. Just before zero the index stays at 4 despite the rounding tolerance, and at
    // zero the count-in is over.
    const CountInPlan plan(4, 120, 4, 4, ClickPulse::quarter);
    struct Case { double at; std::optional<std::int64_t> index; const char* text; };
    const Case cases[] = {
        {-2.00005, 1, "4 Into"},      // inside the 0.0001 s tolerance before the first beat
        {-2.001, std::nullopt, ""},
        {-1.5000004, 2, "3 Into"},    // within 1e-6 of a whole beat
        {-1.2, 2, "3 Into"},
        {-0.0000001, 4, "1 Into"},
        {0, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan.beatIndex(c.at), c.index) << c.at;
        EXPECT_EQ(plan.overlayText(c.at), c.text) << c.at;
    }
    EXPECT_EQ(plan.beatsRemaining(-2), 4);
    EXPECT_EQ(plan.overlayText(-10), "");
    // The holding variant shows the first text during any earlier lead-in, where the plain one
    // stays empty.
    EXPECT_EQ(plan.overlayTextHoldingThroughLeadIn(-10), "4 Into");
    EXPECT_EQ(plan.overlayTextHoldingThroughLeadIn(-1.2), "3 Into");
    EXPECT_EQ(plan.overlayTextHoldingThroughLeadIn(0), "");
    EXPECT_EQ(CountInPlan::overlayTextForRemaining(0), "");
}

TEST(CountInPlan, Relabel)
{
    // Only a separate final word `Into` after the number is replaced. An empty label also removes
    // the space, and a bare `Into` or a longer word such as `Intro` stays as it is.
    EXPECT_EQ(CountInPlan::relabel("3 Into", "Go"), "3 Go");
    EXPECT_EQ(CountInPlan::relabel("3 Into", ""), "3");
    EXPECT_EQ(CountInPlan::relabel("Into", "Go"), "Into");
    EXPECT_EQ(CountInPlan::relabel("3 Intro", "Go"), "3 Intro");
}

TEST(CountInPlan, CuePlanReadsTheOpeningMeterTempoAndPulse)
{
    const auto parser = cue(120, 6, 8, 12);
    // At 120 bpm the dotted quarter of 6/8 lasts 0.75 s; the eighth pulse set by the event below
    // cuts this to 0.25 s.
    const CountInPlan plan(3, parser, ClickPulse::automatic, {}, 1);
    EXPECT_EQ(plan.beatsPerBar(), 6);
    EXPECT_EQ(plan.quarterNotesPerBeat(), 1.5);
    EXPECT_EQ(plan.beatDuration(), 0.75);
    EXPECT_EQ(plan.quarterNotesPerBar(), 3.0);

    // A pulse change at bar 1, beat 1 sets the count-in's pulse.
    const CountInPlan eighths(3, parser, ClickPulse::automatic,
                              {ClickEvent(1, 1, ClickEvent::Kind::pulse, ClickPulse::eighth)}, 1);
    EXPECT_EQ(eighths.beatDuration(), 0.25);
    EXPECT_FALSE(eighths.authoredEndTime);
    // The cue has only four bars, so a starting bar of -10000 would put bar 1 far beyond its end,
    // and no authored end is reported.
    EXPECT_FALSE(CountInPlan(3, parser, ClickPulse::automatic, {}, -10000).authoredEndTime);
}

TEST(AuthoredCountIn, BarsBeforeTheCuesFirstBar)
{
    const auto fourFour = cue(120, 4, 4, 24);
    // Starting at bar 0 makes the file's first bar the count-in and its second bar the cue's bar
    // 1. No generated beats are requested.
    const CountInPlan one(0, fourFour, ClickPulse::quarter, {}, 0);
    EXPECT_EQ(AuthoredCountIn::totalBeats(fourFour, 0), 4);
    EXPECT_EQ(one.authoredEndTime, 2.0); // the start of the file's bar 2
    EXPECT_EQ(one.authoredPulseTimes, (std::vector<double>{0, 0.5, 1.0, 1.5}));
    // Times before the file start hold the first text. From the end at 2.0 s on there is no text
    // at all, whereas the static function below returns an empty one.
    EXPECT_EQ(one.authoredOverlayText(-1), "4 Into");
    EXPECT_EQ(one.authoredOverlayText(0.7), "3 Into");
    EXPECT_EQ(one.authoredOverlayText(1.5), "1 Into");
    EXPECT_EQ(one.authoredOverlayText(2.0), std::nullopt);

    const auto threeFour = cue(120, 3, 4, 24);
    // Starting bar -1 leaves two bars, -1 and 0, before bar 1: 2 x 3 = 6 beats. Starting at 1
    // leaves none.
    EXPECT_EQ(AuthoredCountIn::totalBeats(threeFour, -1), 6);
    EXPECT_EQ(AuthoredCountIn::totalBeats(threeFour, 1), 0);
    EXPECT_EQ(AuthoredCountIn::beatsPerBar(threeFour, 5), 3);

    // Two 4/4 bars of count-in: the first beat shows 8, the last 1, the cue's bar 1 nothing.
    EXPECT_EQ(AuthoredCountIn::overlayText(fourFour, -1, 0.1), "8 Into");
    EXPECT_EQ(AuthoredCountIn::overlayText(fourFour, -1, 3.6), "1 Into");
    EXPECT_EQ(AuthoredCountIn::overlayText(fourFour, -1, 4.0), "");
    EXPECT_EQ(AuthoredCountIn::beatIndex(fourFour, 1, 0.1), std::nullopt);
}

TEST(AuthoredCountIn, MeterChangesAndFarStartingBarsStayExactAndBounded)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(3, 4).timeSignature(5, 4, 6); // two bars of 3/4, then 5/4
    midi.track(1).note(60, 0, 16);
    const auto parser = MIDIParser::fromData(midi.bytes());
    // Bars -2, -1 and 0 come first, and each counts the beats of its own meter.
    EXPECT_EQ(AuthoredCountIn::totalBeats(parser, -2), 3 + 3 + 5);
    // 4.1 s is quarter 8.2, which is 2.2 into the third bar and so its beat 3, the ninth overall.
    EXPECT_EQ(AuthoredCountIn::beatsRemaining(parser, -2, 4.1), 11 - 9 + 1); // bar 3, beat 3
    // A starting bar far below any sane value still answers at once.
    EXPECT_EQ(AuthoredCountIn::totalBeats(parser, std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::max());
}

// The cue holds six quarters, or 3 s, so three count-in clicks plus six cue clicks make nine. The
// count-in clicks carry the cue's end time of 3.0 as well, and the first cue click sits at index
// 3, exactly at zero.
TEST(ClickMap, BuildPutsTheCountInBeforeTheCueGrid)
{
    const auto parser = cue(120, 3, 4, 6);
    const CountInPlan plan(3, parser, ClickPulse::quarter, {}, 1);
    const auto clicks = ClickMap::build(parser, plan, 100, ClickPulse::quarter, {});
    ASSERT_EQ(clicks.size(), 9u);
    EXPECT_EQ(clicks[0], (ClickBeat{-1.5, true, 3.0}));
    EXPECT_EQ(clicks[2], (ClickBeat{-0.5, false, 3.0}));
    EXPECT_EQ(clicks[3], (ClickBeat{0, true, 3.0}));
    EXPECT_EQ(clicks[8], (ClickBeat{2.5, false, 3.0}));
}

} // namespace
