/*
 * Checks the bar and beat readouts, the meter and count-in overlays, the conversion of typed bars
 * and beats to seconds, and snapping. Tests load a small MIDI cue or none, set options such as the
 * starting bar or the count-in, and compare what the app returns at chosen playhead positions.
 * Expected times follow from the tempo: at 120 a quarter note lasts 0.5 s and a 4/4 bar 2 s.
 * Settings stay in force until changed, so the order of steps within a test matters.
 */
#include "CueTimingFixture.h"

#include <climits>

using namespace velmora::test;

namespace {

// A figure space is as wide as a digit, so padding with it keeps the text from shifting. The
// expectations below pad bars to three characters and beats to two.
const std::string figureSpace = "\u2007";

} // namespace

TEST_F(CueTimingTest, WithoutAMIDIFileTheReadoutsAreFixed)
{
    // A negative playhead and a count-in are set first to show that neither reaches the readouts
    // without a file.
    app.setPlayheadPosition(-3);
    app.setCountInBeats(4);
    EXPECT_EQ(app.currentBarNumber(), 1);
    EXPECT_EQ(app.currentBeatNumber(), 1);
    EXPECT_EQ(app.currentBeatsPerBar(), 4);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "1.1");
    EXPECT_EQ(app.currentBarBeatText(), "1  |  1");
    EXPECT_EQ(app.currentMeterSignature(), "4/4");
    EXPECT_EQ(app.currentMeterOverlayText(), "4/4");
    EXPECT_EQ(app.currentCountInOverlayText(), "");
    EXPECT_FALSE(app.isPastMidiEnd());
    EXPECT_EQ(app.minDisplayBar(), 1);
    EXPECT_EQ(app.maxDisplayBar(), 1);
    EXPECT_EQ(app.timeForDisplayBarBeat(3, 2), 0);
    // With no file each position comes back unchanged, and even the rounding to whole seconds is
    // not applied.
    for (double x : {-2.6, 0.3, 7.5}) {
        EXPECT_EQ(app.snapToNearestSecond(x), x);
        EXPECT_EQ(app.snapToNearestBeat(x), x);
        EXPECT_EQ(app.snapToNearestBar(x), x);
    }
}

TEST_F(CueTimingTest, DisplayedBarsStartAtTheStartingBar)
{
    app.setMidiParser(plainCue()); // four bars of 4/4 at 120
    app.setStartingBar(5);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "5.1");
    EXPECT_EQ(app.currentBarNumber(), 5);
    EXPECT_EQ(app.minDisplayBar(), 5);
    EXPECT_EQ(app.maxDisplayBar(), 9); // the bar line at the end
    EXPECT_EQ(app.timeForDisplayBarBeat(4, 1), 0);
    EXPECT_EQ(app.timeForDisplayBarBeat(5, 0), 0);
    // Bar 6 is the second bar and starts at 2 s; beat 3 adds two beats of 0.5 s. Bar 4 lies before
    // the first bar and gives 0, while bar 10 lies past the last and is held to the end at 8 s.
    EXPECT_EQ(app.timeForDisplayBarBeat(6, 3), 3);
    EXPECT_EQ(app.timeForDisplayBarBeat(10, 1), 8);

    // 3.25 s is 6.5 quarter notes, one full bar plus 2.5 beats, so the third beat of bar 6 is
    // current.
    app.setPlayheadPosition(3.25);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "6.3");
    EXPECT_EQ(app.currentBeatNumber(), 3);
    EXPECT_EQ(app.currentBarBeatText(), "4/4  |  " + figureSpace + figureSpace + "6  |  " + figureSpace + "3");
    app.setEnableMeterOverlay(false);
    EXPECT_EQ(app.currentBarBeatText(), figureSpace + figureSpace + "6  |  " + figureSpace + "3");

    app.setPlayheadPosition(8);
    EXPECT_TRUE(app.isPastMidiEnd());
    app.setPlayheadPosition(100); // held to the file's end
    EXPECT_EQ(app.playheadBarBeatFormatted(), "9.1");
}

TEST_F(CueTimingTest, StartingBarOfNineHundredNinetyNinePadsNothingAndStillFindsBars)
{
    app.setMidiParser(plainCue());
    app.setStartingBar(999);
    // 2.5 s is five quarter notes: one bar past 999, on beat 2. Four digits exceed the padded
    // width, so the bar is written whole.
    app.setPlayheadPosition(2.5);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "1000.2");
    EXPECT_EQ(app.currentBarBeatText(), "4/4  |  1000  |  " + figureSpace + "2");
    EXPECT_EQ(app.maxDisplayBar(), 1003);
    EXPECT_EQ(app.timeForDisplayBarBeat(1000, 1), 2);
    EXPECT_EQ(app.timeForDisplayBarBeat(1002, 4), 7.5);

    // Whatever a stray setting holds, bar arithmetic saturates instead of overflowing.
    app.setStartingBar(INT_MIN);
    // The bar number does not go below 1, although the formatted text can show bar 0 or a negative
    // bar, as the next test does.
    EXPECT_EQ(app.currentBarNumber(), 1);
    EXPECT_EQ(app.timeForDisplayBarBeat(INT64_MIN, 1), 0);
    EXPECT_EQ(app.timeForDisplayBarBeat(INT64_MAX, INT64_MAX), 8);
    app.setStartingBar(INT_MAX);
    // A beat below 1 counts as the bar's start, which is 0 for the first bar and 2 s for the
    // second.
    EXPECT_EQ(app.timeForDisplayBarBeat(app.minDisplayBar(), INT64_MIN), 0);
    EXPECT_EQ(app.timeForDisplayBarBeat(app.minDisplayBar() + 1, INT64_MIN), 2);
}

TEST_F(CueTimingTest, ACountInWrittenIntoTheFileReadsAsBarZeroWithoutAMeter)
{
    app.setMidiParser(plainCue(120, 4, 4, 20)); // five bars; the first is the written count-in
    app.setStartingBar(0);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "0.1");
    EXPECT_EQ(app.currentBarNumber(), 1);
    EXPECT_EQ(app.currentBeatNumber(), 1);
    // During bar 0 the overlay hides the meter, while the signature itself still reports it.
    EXPECT_EQ(app.currentMeterOverlayText(), "");
    EXPECT_EQ(app.currentMeterSignature(), "4/4");
    EXPECT_EQ(app.currentCountInOverlayText(), "4 Into");
    app.setPlayheadPosition(1.5);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "0.4");
    EXPECT_EQ(app.currentCountInOverlayText(), "1 Into");
    app.setPlayheadPosition(2);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "1.1");
    EXPECT_EQ(app.currentMeterOverlayText(), "4/4");
    EXPECT_EQ(app.currentCountInOverlayText(), "");
    EXPECT_EQ(app.timeForDisplayBarBeat(1, 1), 2);
    EXPECT_EQ(app.minDisplayBar(), 0);

    // Bars -1 and 0 hold eight beats. At 0.5 s the first has passed, so seven remain, counting the
    // current one.
    app.setStartingBar(-1); // two written bars
    app.setPlayheadPosition(0.5);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "-1.2");
    EXPECT_EQ(app.currentBarBeatText(), "4/4  |  " + figureSpace + "-1  |  " + figureSpace + "2");
    EXPECT_EQ(app.currentCountInOverlayText(), "7 Into");
}

TEST_F(CueTimingTest, RequestedCountInCountsDownWithTheUsersLabel)
{
    app.setMidiParser(plainCue()); // 0.5 s beats
    app.setCountInBeats(4);        // starts at -2
    // Before the count-in starts the full count is held, so -3 still reads 4. The number drops
    // exactly on a click, as -1.5 shows, and the text goes empty at 0, where the music begins.
    const std::pair<double, const char*> rows[] = {
        {-3, "4 Into"}, {-1.9, "4 Into"}, {-1.5, "3 Into"}, {-0.4, "1 Into"}, {0, ""}, {1, ""}};
    for (const auto& [time, text] : rows) {
        app.setPlayheadPosition(time);
        EXPECT_EQ(app.currentCountInOverlayText(), text) << time;
        EXPECT_EQ(app.playheadBarBeatFormatted(), time < 1 ? "1.1" : "1.3") << time;
    }
    app.setPlayheadPosition(-1.9);
    app.setCountInLabel("Count");
    EXPECT_EQ(app.currentCountInOverlayText(), "4 Count");
    app.setCountInLabel("");
    EXPECT_EQ(app.currentCountInOverlayText(), "4");
}

TEST_F(CueTimingTest, BeatsPerBarAndTypedBeatsFollowTheMeter)
{
    const std::pair<std::pair<int, int>, std::int64_t> meters[] = {{{7, 8}, 7}, {{1, 4}, 1}, {{6, 8}, 6}, {{3, 4}, 3}};
    for (const auto& [meter, beats] : meters) {
        app.setMidiParser(plainCue(120, meter.first, meter.second, 12));
        EXPECT_EQ(app.currentBeatsPerBar(), beats);
    }
    app.setMidiParser(plainCue(120, 6, 8, 12)); // bars of 3 quarter notes, 1.5 s
    EXPECT_EQ(app.timeForDisplayBarBeat(2, 1), 1.5);
    EXPECT_EQ(app.timeForDisplayBarBeat(2, 3), 2);   // eighths: half a quarter note each
    EXPECT_EQ(app.timeForDisplayBarBeat(2, 99), 6);  // past the end: held to it
}

TEST_F(CueTimingTest, AFileWithoutTempoOrMeterCountsInFourFourAtOneTwenty)
{
    MidiBuilder midi;
    midi.track(1).note(60, 0, 8);
    app.setMidiParser(parsedCue(midi));
    EXPECT_EQ(app.currentBeatsPerBar(), 4);
    EXPECT_EQ(app.currentMeterSignature(), "4/4");
    EXPECT_EQ(app.timeForDisplayBarBeat(2, 2), 2.5);
    app.setPlayheadPosition(2.5);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "2.2");
    EXPECT_EQ(app.snapToNearestBar(2.9), 2);
}

TEST_F(CueTimingTest, TypedBarsFindTheirMeterAcrossAMeterChange)
{
    MidiBuilder midi;
    midi.tempo(60).timeSignature(4, 4, 0).timeSignature(3, 4, 8);
    midi.track(1).note(60, 0, 14);
    app.setMidiParser(parsedCue(midi)); // bars 1-2 in 4/4, 3-4 in 3/4 at 1 s per quarter
    EXPECT_EQ(app.timeForDisplayBarBeat(3, 1), 8);
    // Bar 4 starts three quarter notes after 8 s, at 11, and beat 2 adds one second.
    EXPECT_EQ(app.timeForDisplayBarBeat(4, 2), 12);
    app.setPlayheadPosition(9);
    EXPECT_EQ(app.currentBeatsPerBar(), 3);
    EXPECT_EQ(app.playheadBarBeatFormatted(), "3.2");
}

TEST_F(CueTimingTest, SnappingPicksTheNearerGridPointAndTheEarlierOnATie)
{
    app.setMidiParser(plainCue(120, 3, 4, 3)); // one bar of 3/4: beats at 0, 0.5, 1.0
    ASSERT_EQ(app.midiParser()->beatTimestamps().front(), 0);
    const std::pair<double, double> beats[] = {{0.25, 0}, {0.26, 0.5}, {7, app.midiParser()->beatTimestamps().back()},
                                               {-0.6, 0}, {0.74, 0.5}};
    for (const auto& [x, snapped] : beats)
        EXPECT_EQ(app.snapToNearestBeat(x), snapped) << x;
    // Seconds round halves away from zero, unlike beats, where the tie at 0.25 goes to the earlier
    // 0.
    EXPECT_EQ(app.snapToNearestSecond(-2.5), -3);
    EXPECT_EQ(app.snapToNearestSecond(2.5), 3);
    EXPECT_EQ(app.snapToNearestSecond(1.49), 1);

    app.setCountInBeats(3); // 0.5 s clicks at -1.5, -1, -0.5: one bar, downbeat first
    EXPECT_EQ(app.snapToNearestBeat(-0.6), -0.5);
    EXPECT_EQ(app.snapToNearestBeat(-0.25), 0); // a tie keeps the file's beat
    // Halfway between -1.5 and -1 the earlier click wins, and -9 is held to the first click.
    EXPECT_EQ(app.snapToNearestBeat(-1.25), -1.5);
    EXPECT_EQ(app.snapToNearestBeat(-9), -1.5);
    EXPECT_EQ(app.snapToNearestBar(-1.2), -1.5);
    EXPECT_EQ(app.snapToNearestBar(-0.6), 0);
}

TEST_F(CueTimingTest, BarSnappingUsesDownbeatsOfTheFileAndTheCountIn)
{
    app.setMidiParser(plainCue()); // downbeats every 2 s
    // 1.0 is equally far from 0 and 2, so the earlier downbeat wins; 5.2 is 0.8 from 6 but 1.2
    // from 4.
    const std::pair<double, double> bars[] = {{0.9, 0}, {1.0, 0}, {1.01, 2}, {5.2, 6}, {99, app.midiParser()->downbeatTimestamps().back()}};
    for (const auto& [x, snapped] : bars)
        EXPECT_EQ(app.snapToNearestBar(x), snapped) << x;

    app.setCountInBeats(4); // one whole bar: downbeat at -2
    EXPECT_EQ(app.snapToNearestBar(-1.2), -2);
    EXPECT_EQ(app.snapToNearestBar(-0.9), 0);
    EXPECT_EQ(app.snapToNearestBar(-1.0), 0); // the count-in wins only when strictly nearer
    app.setCountInBeats(3); // three quarters fill no bar: the count-in start stands in for a downbeat
    EXPECT_EQ(app.snapToNearestBar(-1.2), -1.5);
    EXPECT_EQ(app.snapToNearestBar(-0.6), 0);
    // The flag picks the grid: 0.8 goes to the downbeat at 0, or to the beat at 1.0, which is 0.2
    // away against 0.3 for 0.5.
    app.setSnapToBarsInBarsAndBeats(true);
    EXPECT_EQ(app.snapForBarsAndBeatsMode(0.8), 0);
    app.setSnapToBarsInBarsAndBeats(false);
    EXPECT_EQ(app.snapForBarsAndBeatsMode(0.8), 1);
}
