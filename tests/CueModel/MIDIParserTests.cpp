/*
 * Builds small MIDI files in memory, parses them and compares what the parser derives: tempo and
 * meter events, bar numbers, markers, beat grids and the cue's length. MidiBuilder calls chain and
 * place events in quarter-note beats, while the parser answers mostly in seconds, so at 120 BPM an
 * expected time is half the beat number. Events go to the conductor track until track() picks
 * another, and that choice matters because some conductor events do not count towards the length.
 * Nearly all tests stay in memory through fromData; one writes real files to check how paths are
 * read and refused.
 */
#include "CueModel/MIDIParser.h"
#include "Platform/Error.h"
#include "Support/DiskFaults.h"
#include "Support/MidiBuilder.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::MidiBuilder;
using velmora::test::TempDir;

namespace {

// Goes through the bytes rather than a path, so a failure in these tests comes from the MIDI
// content and not from reading a file.
MIDIParser parse(const MidiBuilder& midi) { return MIDIParser::fromData(midi.bytes()); }

// Keeps the order of the markers, so a single comparison with the result checks both the times and
// the sorting.
std::vector<double> times(const std::vector<MIDIMarker>& markers)
{
    std::vector<double> result;
    for (const auto& marker : markers)
        result.push_back(marker.timeInSeconds);
    return result;
}

} // namespace

TEST(MIDIParser, FileWithoutConductorEventsGetsDefaultTempoAndMeter)
{
    MidiBuilder midi;
    // The arguments are pitch, start beat and length in beats. The note gives the file some music
    // without setting a tempo or a meter.
    midi.track(1).note(60, 0, 1);
    const MIDIParser parser = parse(midi);

    // A tempo event reads beat, BPM, seconds; a meter event reads beat, numerator, denominator,
    // bar number at its start. Both defaults sit at beat 0, so a lookup at the start of the cue
    // finds an entry.
    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 120, 0}}));
    EXPECT_EQ(parser.timeSignatures(), (std::vector<TimeSignatureEvent>{{0, 4, 4, 1}}));
    const auto metrics = parser.currentMetrics(0);
    EXPECT_EQ(metrics.bpm, 120);
    EXPECT_EQ(metrics.signature, "4/4");
    EXPECT_FALSE(parser.smpteTimecode());
    EXPECT_EQ(parser.smpteSubFrameOffset(), 0);
}

TEST(MIDIParser, FirstTempoAfterBeatZeroIsPrecededBy120BPM)
{
    MidiBuilder midi;
    midi.tempo(90, 4);
    const MIDIParser parser = parse(midi);

    // 90 BPM is stored as 666667 microseconds a quarter note.
    const double bpm = 60'000'000.0 / 666'667;
    // The inserted 120 BPM covers beats 0 to 4, which puts the 90 BPM event at 4 x 0.5 = 2 s.
    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 120, 0}, {4, bpm, 2}}));
    // Four more beats at 1.5 beats a second. The tolerance is needed because the stored tempo is
    // rounded: 4 x 0.666667 s differs from 4 / 1.5 s by about a millionth.
    EXPECT_NEAR(parser.seconds(8), 2 + 4 / 1.5, 1e-5);
    // beats() has to invert seconds() across the tempo change too, not only within the first
    // tempo.
    EXPECT_DOUBLE_EQ(parser.beats(parser.seconds(8)), 8);
    // Negative times extrapolate the first tempo.
    EXPECT_DOUBLE_EQ(parser.seconds(-2), -1);
    EXPECT_DOUBLE_EQ(parser.beats(-1), -2);
}

TEST(MIDIParser, TempoChangesAtOneBeatKeepBothAndTheLaterWins)
{
    MidiBuilder midi;
    // The arguments are BPM and beat. The two tempos at beat 4 are added in the order in which
    // they must come out.
    midi.tempo(120, 0).tempo(100, 4).tempo(60, 4);
    const MIDIParser parser = parse(midi);

    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 120, 0}, {4, 100, 2}, {4, 60, 2}}));
    // Both lookups, by beat and by time, must land on the last entry at that position. Stopping at
    // the first match would give 100.
    EXPECT_EQ(parser.tempoEvent(4)->bpm, 60);
    EXPECT_EQ(parser.tempoEventAtTime(2)->bpm, 60);
    // Beat 4 lies at 2 s and the next beat lasts a full second at 60 BPM. With the 100 BPM entry
    // in force the result would be 2.6.
    EXPECT_DOUBLE_EQ(parser.seconds(5), 3);
    EXPECT_EQ(parser.currentMetrics(2).bpm, 60);
}

TEST(MIDIParser, TempoIsClampedAndConvertedFromMicroseconds)
{
    MidiBuilder midi;
    // Zero microseconds a quarter note would mean an infinite tempo, so it is held at 100000 BPM.
    // The second value is in range: 60,000,000 / 1,000,000 = 60.
    midi.tempoMicroseconds(0, 0).tempoMicroseconds(1'000'000, 1);
    const MIDIParser parser = parse(midi);
    ASSERT_EQ(parser.tempoEvents().size(), 2u);
    EXPECT_EQ(parser.tempoEvents()[0].bpm, 100000);
    EXPECT_EQ(parser.tempoEvents()[1].bpm, 60);
}

TEST(MIDIParser, TimeSignatureBytes)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int numerator, denominator;
    };
    // The second byte is a power of two: 2 gives 4, 3 gives 8 and 0 gives 1. An exponent of 9
    // would give 512 and is held at 128, and a numerator of 0 is raised to 1, so a bar always has
    // a positive length.
    for (const Case& c : std::vector<Case>{{{0, 2, 24, 8}, 1, 4}, {{3, 9, 24, 8}, 3, 128}, {{6, 3, 24, 8}, 6, 8},
                                           {{7, 0, 24, 8}, 7, 1}}) {
        MidiBuilder midi;
        midi.timeSignatureBytes(c.bytes);
        const MIDIParser parser = parse(midi);
        ASSERT_EQ(parser.timeSignatures().size(), 1u);
        EXPECT_EQ(parser.timeSignatures()[0].numerator, c.numerator);
        EXPECT_EQ(parser.timeSignatures()[0].denominator, c.denominator);
    }
}

TEST(MIDIParser, TimeSignatureWithWrongLengthIsSkipped)
{
    MidiBuilder midi;
    // One event is a byte short and the other a byte too long. Neither may be read in part, so the
    // default 4/4 remains as the only meter.
    midi.timeSignatureBytes({3, 2, 24}).timeSignatureBytes({3, 2, 24, 8, 0}, 0);
    EXPECT_EQ(parse(midi).timeSignatures(), (std::vector<TimeSignatureEvent>{{0, 4, 4, 1}}));
}

TEST(MIDIParser, BarNumbersOfMeterChanges)
{
    struct Case {
        double changeBeat;
        int expectedBar;
    };
    // 1.5 bars start bar 3 (a change inside a bar starts the next one); 1.9975 bars lie within 0.01 of 2.
    for (const Case& c : std::vector<Case>{{6, 3}, {7.99, 3}, {8, 3}, {4, 2}, {8.1, 4}}) {
        // A resolution of 100 ticks a quarter note puts 7.99 and 8.1 exactly on ticks 799 and 810,
        // so rounding to ticks cannot shift the positions under test.
        MidiBuilder midi(1, 100);
        midi.timeSignature(4, 4, 0).timeSignature(3, 4, c.changeBeat);
        const MIDIParser parser = parse(midi);
        ASSERT_EQ(parser.timeSignatures().size(), 2u);
        EXPECT_EQ(parser.timeSignatures()[0].barNumberAtStart, 1);
        // At beat 8.1 the change lies 2.025 bars in, which is more than 0.01 past the bar line, so
        // it counts as inside bar 3 and starts bar 4. The streamed beat tells which case failed.
        EXPECT_EQ(parser.timeSignatures()[1].barNumberAtStart, c.expectedBar) << c.changeBeat;
    }
}

TEST(MIDIParser, FirstMeterAfterBeatZeroCountsBarsInItsOwnMeter)
{
    MidiBuilder midi;
    midi.timeSignature(3, 4, 6);
    const MIDIParser parser = parse(midi);
    // No 4/4 is inserted before a late first meter, unlike the 120 BPM before a late first tempo.
    // The six beats ahead of it count as two bars of 3/4, so it starts bar 3.
    EXPECT_EQ(parser.timeSignatures(), (std::vector<TimeSignatureEvent>{{6, 3, 4, 3}}));
    // Before the first meter: its first bar, beat 1.
    EXPECT_EQ(parser.position(0), (BarBeatPosition{3, 1}));
    EXPECT_EQ(parser.position(-1), (BarBeatPosition{3, 1}));
}

TEST(MIDIParser, MetersAtOnePositionKeepFileOrder)
{
    MidiBuilder midi;
    // The meter at beat 0 is added last, so the result has to be sorted by position while the two
    // at beat 4 keep the order in which they were added.
    midi.timeSignature(3, 4, 4).timeSignature(5, 8, 4).timeSignature(2, 4, 0);
    const MIDIParser parser = parse(midi);
    ASSERT_EQ(parser.timeSignatures().size(), 3u);
    EXPECT_EQ(parser.timeSignatures()[1].numerator, 3);
    EXPECT_EQ(parser.timeSignatures()[2].numerator, 5);
    EXPECT_EQ(parser.timeSignature(4)->numerator, 5);
    // Without a tempo event the default 120 BPM applies, so 2 s is beat 4, where the later of the
    // two meters is in force.
    EXPECT_EQ(parser.currentMetrics(2).signature, "5/8");
}

TEST(MIDIParser, SMPTEOffsetText)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
        double fps;
        int subFrame;
    };
    // The first byte carries both the frame rate and the hour: 0x61 is 30 fps at hour 1, 0x41 is
    // 29.97 fps at the same hour. The 29.97 rate puts a semicolon before the frames, and a
    // sub-frame of zero is left out of the text. A sub-frame of 200 is shown as .99 but kept as
    // 200 in smpteSubFrame().
    for (const Case& c : std::vector<Case>{
             {{0x61, 0, 0, 0, 0}, "01:00:00:00 (30fps)", 30, 0},
             {{0x41, 0x3B, 0x3B, 0x1D, 0x32}, "01:59:59;29.50 (29.97fps)", 29.97, 50},
             {{0x02, 1, 2, 3, 0}, "02:01:02:03 (24fps)", 24, 0},
             {{0x2A, 0, 0, 5, 200}, "10:00:00:05.99 (25fps)", 25, 200},
             {{0x40, 0, 0, 0, 0}, "00:00:00;00 (29.97fps)", 29.97, 0},
         }) {
        MidiBuilder midi;
        midi.smpteOffset(c.bytes);
        const MIDIParser parser = parse(midi);
        EXPECT_EQ(parser.smpteTimecode(), c.text);
        EXPECT_EQ(parser.fps(), c.fps);
        EXPECT_EQ(parser.smpteSubFrame(), c.subFrame);
    }
    MidiBuilder midi;
    midi.smpteOffset({0x41, 0x3B, 0x3B, 0x1D, 0x32});
    // The sub-frame counts hundredths of a frame, so 50 is half a frame, and dividing by the frame
    // rate turns it into seconds.
    EXPECT_DOUBLE_EQ(parse(midi).smpteSubFrameOffset(), 0.5 / 29.97);
}

TEST(MIDIParser, LaterSMPTEOffsetReplacesEarlierAndWrongLengthIsSkipped)
{
    MidiBuilder midi;
    // The last offset here has four bytes and the one in track 1 has six. Both are skipped rather
    // than clearing what was read, so the offset at beat 1 stands.
    midi.smpteOffset({0x61, 0, 0, 0, 0}, 0).smpteOffset({0x62, 0, 0, 0, 0}, 1).smpteOffset({0x63, 0, 0, 0}, 2);
    midi.track(1).smpteOffset({0x64, 0, 0, 0, 0, 0}, 3);
    EXPECT_EQ(parse(midi).smpteTimecode(), "02:00:00:00 (30fps)");
}

TEST(MIDIParser, TrueDurationEndsOnTheBarLineAtOrAfterTheLastEvent)
{
    struct Case {
        double noteEnd;
        double seconds;
    };
    for (const Case& c : std::vector<Case>{{16, 8}, {16.0005, 8}, {16.01, 10}, {3, 2}, {4, 2}}) {
        // The fine resolution keeps 0.0005 beat, which is 5 ticks, from being rounded away.
        MidiBuilder midi(1, 10000);
        midi.tempo(120).timeSignature(4, 4);
        midi.track(1).note(60, c.noteEnd - 1, 1);
        EXPECT_DOUBLE_EQ(parse(midi).trueDurationInSeconds(), c.seconds) << c.noteEnd;
    }
}

TEST(MIDIParser, EmptyCueLastsOneBar)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(3, 4);
    const MIDIParser parser = parse(midi);
    // With no events to measure, the length is one bar of the first meter: 3 x 0.5 s.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 1.5);
    // Both grids include the closing bar line, so a one-bar cue has four beat times and two
    // downbeats.
    EXPECT_EQ(parser.beatTimestamps(), (std::vector<double>{0, 0.5, 1.0, 1.5}));
    EXPECT_EQ(parser.downbeatTimestamps(), (std::vector<double>{0, 1.5}));
}

TEST(MIDIParser, ConductorTrackEventsDoNotLengthenTheCue)
{
    MidiBuilder midi;
    // The length is passed to std::string because the data ends in a zero byte, which a plain
    // literal would lose.
    midi.tempo(120).tempo(120, 40).meta(0x59, std::string("\x02\x00", 2), 40);
    midi.track(1).controlChange(7, 100, 5);
    // The controller at beat 5 counts (bar 2 ends at beat 8); the late tempo and key signature do not.
    EXPECT_DOUBLE_EQ(parse(midi).trueDurationInSeconds(), 4);
}

TEST(MIDIParser, SixEightGivesSixEighthBeatsAndOneDownbeatPerBar)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(6, 8);
    // Six quarter notes fill two bars of 6/8, each three quarter notes or 1.5 s long.
    midi.track(1).note(60, 0, 6);
    const MIDIParser parser = parse(midi);

    ASSERT_DOUBLE_EQ(parser.trueDurationInSeconds(), 3);
    const auto& beats = parser.beatTimestamps();
    // A beat is an eighth note of 0.25 s, so 3 s hold twelve beats, and the end of the cue adds
    // the thirteenth time.
    ASSERT_EQ(beats.size(), 13u);
    for (std::size_t i = 0; i < beats.size(); ++i)
        EXPECT_DOUBLE_EQ(beats[i], 0.25 * double(i));
    EXPECT_EQ(parser.downbeatTimestamps(), (std::vector<double>{0, 1.5, 3}));
    // One second is four eighth notes into the bar, which is beat 5 of 6.
    EXPECT_EQ(parser.position(0.25 * 4), (BarBeatPosition{1, 5}));
}

TEST(MIDIParser, BeatMapFollowsMeterAndTempoChanges)
{
    MidiBuilder midi;
    // Bar 1 in 4/4 at 120, then 3/4 at 60 from beat 4 for two bars.
    midi.tempo(120).timeSignature(4, 4).tempo(60, 4).timeSignature(3, 4, 4);
    // The note ends at beat 10, exactly on a bar line (4 + 3 + 3), so no further bar is added.
    midi.track(1).note(60, 0, 10);
    const MIDIParser parser = parse(midi);

    // Four beats at 120 BPM take 2 s and the six beats at 60 BPM take 6 s.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 8);
    EXPECT_EQ(parser.beatTimestamps(), (std::vector<double>{0, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(parser.downbeatTimestamps(), (std::vector<double>{0, 2, 5, 8}));
    EXPECT_EQ(parser.position(5).text(), "Bar 3 | Beat 1.00");
    // 6.5 s is beat 8.5 of the cue. Bar 3 starts at beat 7, which leaves 1.5 beats, and beats in a
    // bar count from 1.
    EXPECT_EQ(parser.position(6.5).text(), "Bar 3 | Beat 2.50");
    const auto metrics = parser.currentMetrics(2.5);
    EXPECT_EQ(metrics.bpm, 60);
    EXPECT_EQ(metrics.signature, "3/4");
}

TEST(MIDIParser, BeatMapOfATinyFileStaysBounded)
{
    // A 1/128 meter over a million quarter notes would be 32 million beats.
    MidiBuilder midi(1, 1);
    midi.timeSignature(1, 128).track(1).controlChange(7, 1, 1'000'000);
    const MIDIParser parser = parse(midi);
    // The grid must be cut short, but not so early that it becomes useless; the bounds leave the
    // exact limit open.
    EXPECT_GT(parser.beatTimestamps().size(), 1'000'000u);
    EXPECT_LE(parser.beatTimestamps().size(), 2'000'001u);
    // A 1/128 bar has a single beat, so each beat is also a downbeat, and the cut must treat both
    // lists alike.
    EXPECT_EQ(parser.downbeatTimestamps().size(), parser.beatTimestamps().size());
}

TEST(MIDIParser, CueEndingBetweenBeatsAddsTheEndTime)
{
    MidiBuilder midi(1, 96);
    // 3/4 from beat 0 to 4.5 (a change inside bar 2), then 4/4: the cue ends at bar line 4.5 + 4 = 8.5.
    midi.tempo(120).timeSignature(3, 4).timeSignature(4, 4, 4.5);
    midi.track(1).note(60, 0, 8);
    const MIDIParser parser = parse(midi);
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 4.25);
    const auto& beats = parser.beatTimestamps();
    ASSERT_FALSE(beats.empty());
    EXPECT_DOUBLE_EQ(beats.back(), 4.25);
    // The change at beat 4.5 lies between two beats of the 3/4 grid. Its time, 2.25 s, must appear
    // once, as the start of the new bar, and not again from the meter it ends.
    EXPECT_EQ(std::count(beats.begin(), beats.end(), 2.25), 1);
}

TEST(MIDIParser, PositionSnapsToABeatOnlyWithinAThousandthOfAQuarterNote)
{
    MidiBuilder midi;
    midi.tempo(120);
    const MIDIParser parser = parse(midi);
    // Short of beat 3 by 0.0005 quarter note, which snaps to it. The next position is short by
    // 0.002 and must keep its fraction.
    EXPECT_EQ(parser.position((2 - 0.0005) / 2), (BarBeatPosition{1, 3}));
    const BarBeatPosition unsnapped = parser.position((2 - 0.002) / 2);
    EXPECT_EQ(unsnapped.bar, 1);
    EXPECT_NEAR(unsnapped.beat, 2.998, 1e-9);
    EXPECT_EQ(parser.position(-1), (BarBeatPosition{1, 1}));
    // 9.25 s is 18.5 beats: four full bars and 2.5 beats, so bar 5, beat 3.50.
    EXPECT_EQ(parser.position(2 * 4 + 1.25).text(), "Bar 5 | Beat 3.50");
}

TEST(MIDIParser, ExtendedBeatGrid)
{
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 4);
    const MIDIParser parser = parse(midi);
    const std::vector<double> stored = parser.beatTimestamps();
    ASSERT_DOUBLE_EQ(stored.back(), 2);

    // An end before the cue's own end, or before zero, does not shorten the stored grid.
    EXPECT_EQ(parser.beatTimestamps(1.5), stored);
    EXPECT_EQ(parser.beatTimestamps(-3), stored);
    std::vector<double> extended = stored;
    // Past the end the grid goes on in the last tempo and meter, half a second a beat, and
    // includes the requested end time.
    extended.insert(extended.end(), {2.5, 3, 3.5, 4});
    EXPECT_EQ(parser.beatTimestamps(4), extended);
    // Extending returns a new list and leaves the parser's own grid as it was.
    EXPECT_EQ(parser.beatTimestamps(), stored);
}

TEST(MIDIParser, ExtendingToAnEndlessTimeStaysBounded)
{
    MidiBuilder midi;
    midi.tempo(100000).timeSignature(4, 128);
    const MIDIParser parser = parse(midi);
    // The fastest tempo with the shortest beat makes the densest grid, and infinity gives no end
    // to stop at, so the count of added beats needs a limit of its own.
    const auto extended = parser.beatTimestamps(std::numeric_limits<double>::infinity());
    EXPECT_GT(extended.size(), parser.beatTimestamps().size());
    EXPECT_LE(extended.size(), parser.beatTimestamps().size() + 4'000'000);
    EXPECT_EQ(parser.beatTimestamps(std::nan("")), parser.beatTimestamps());
}

TEST(MIDIParser, TextMarkers)
{
    MidiBuilder midi;
    midi.tempo(120);
    // The markers are added out of time order. Spaces around a text and multi-byte characters are
    // kept, whereas an empty text and one that is not valid UTF-8 make no marker.
    midi.track(1).marker("  Hit \xE2\x80\x94 big  ", 8).text("", 2).marker("bad \xFF\xFE bytes", 3).text("Intro", 0);
    midi.track(2).marker("Same time, later track", 8).note(60, 0, 12);
    const MIDIParser parser = parse(midi);

    const auto& markers = parser.textMarkers();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].text, "Intro");
    EXPECT_EQ(markers[1].text, "  Hit \xE2\x80\x94 big  ");
    EXPECT_EQ(markers[2].text, "Same time, later track");
    // Beat 8 is 4 s for both late markers, so the order between them comes from their tracks.
    EXPECT_EQ(times(markers), (std::vector<double>{0, 4, 4}));
    EXPECT_EQ(markers[1].barBeat, (BarBeatPosition{3, 1}));
    // Identifiers belong to one parse: they differ between markers and between two readings of the
    // same bytes, so they cannot be used to match markers across parsers.
    EXPECT_NE(markers[1].id, markers[2].id);
    EXPECT_NE(parse(midi).textMarkers()[0].id, markers[0].id);
}

// A file of more markers than the limit keeps the earliest, ordered as ever; the ones left out still end the cue.
TEST(MIDIParser, KeepsTheEarliestMarkersUpToItsLimit)
{
    MidiBuilder midi;
    midi.tempo(120);
    midi.track(1);
    // These markers alone fill the limit, so the valid ones added in track 2 must push out the
    // latest of them.
    for (std::size_t i = 0; i < MIDIParser::maxMarkers; ++i)
        midi.marker("T1 " + std::to_string(i), 1 + double(i) / 480);
    // A text that is no marker takes no place among them.
    midi.track(2).marker("Tie", 1).marker("Early", 0.5).marker("bad \xFF", 0.25);
    const MIDIParser parser = parse(midi);

    const auto& markers = parser.textMarkers();
    ASSERT_EQ(markers.size(), MIDIParser::maxMarkers);
    EXPECT_EQ(markers[0].text, "Early");
    EXPECT_EQ(markers[1].text, "T1 0");
    EXPECT_EQ(markers[2].text, "Tie");
    EXPECT_EQ(markers[3].text, "T1 1");
    // "Early" and "Tie" take two places, so of the T1 markers, numbered from 0, the last one kept
    // is maxMarkers - 3.
    EXPECT_EQ(markers.back().text, "T1 " + std::to_string(MIDIParser::maxMarkers - 3));
    EXPECT_TRUE(std::is_sorted(markers.begin(), markers.end(),
                               [](const MIDIMarker& a, const MIDIMarker& b) { return a.timeInSeconds < b.timeInSeconds; }));
    EXPECT_DOUBLE_EQ(markers.back().timeInSeconds, parser.seconds(1 + double(MIDIParser::maxMarkers - 3) / 480));
    EXPECT_EQ(markers.back().barBeat, parser.position(markers.back().timeInSeconds));
    // The last marker, at beat 209.33, ends the cue on the bar line at beat 212.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 106);
}

TEST(MIDIParser, NamedHitsInTheConductorTrackOfAFormatOneFileAreMarkers)
{
    // As sequencers and notation programs export them: the hits beside the tempo map, the music elsewhere.
    MidiBuilder midi;
    // The track name is text as well, but its event type is not a marker, so "Conductor" must not
    // appear below.
    midi.meta(0x03, "Conductor").tempo(120).timeSignature(4, 4).marker("Hit A", 4).text("Swell", 2);
    midi.tempo(60, 6).marker("Hit B", 8).meta(0x59, std::string("\x02\x00", 2), 8).marker("Tag", 20);
    midi.track(1).note(60, 0, 16).marker("Strings in", 4);
    const MIDIParser parser = parse(midi);

    std::vector<std::string> texts;
    for (const auto& marker : parser.textMarkers())
        texts.push_back(marker.text);
    // "Hit A" and "Strings in" share beat 4; the one in the earlier track comes first.
    EXPECT_EQ(texts, (std::vector<std::string>{"Swell", "Hit A", "Strings in", "Hit B", "Tag"}));
    // The tempo halves at beat 6, which is 3 s. "Hit B" is two beats later at 5 s and "Tag"
    // fourteen beats later at 17 s.
    EXPECT_EQ(times(parser.textMarkers()), (std::vector<double>{1, 2, 2, 5, 17}));
    EXPECT_EQ(parser.textMarkers()[3].barBeat, (BarBeatPosition{3, 1}));
    // The conductor data around them is read as before.
    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 120, 0}, {6, 60, 3}}));
    EXPECT_EQ(parser.timeSignatures(), (std::vector<TimeSignatureEvent>{{0, 4, 4, 1}}));
    // Like every marker of an ordinary track, the last one ends the cue on its bar line.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 17);
}

TEST(MIDIParser, FormatZeroKeepsTextAsMarkersAndTempoAsTempo)
{
    MidiBuilder midi(0);
    // All events share the one track of a format 0 file, so they must be told apart by type and
    // not by track.
    midi.tempo(60).timeSignature(3, 4).text("Start", 0).marker("Cue", 3).note(60, 0, 5);
    const MIDIParser parser = parse(midi);
    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 60, 0}}));
    EXPECT_EQ(parser.timeSignatures(), (std::vector<TimeSignatureEvent>{{0, 3, 4, 1}}));
    EXPECT_EQ(times(parser.textMarkers()), (std::vector<double>{0, 3}));
    // The note ends at beat 5, inside the second 3/4 bar, which closes at beat 6. At 60 BPM that
    // is also 6 s.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 6);
}

TEST(MIDIParser, FramesTimedFileReadsAtFixedTempo)
{
    MidiBuilder midi;
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second.
    midi.division(std::int16_t(-25 * 256 + 40));
    // A tempo of 1,000,000 microseconds, 60 BPM in a file timed in beats. Here ticks are already
    // fixed fractions of a second, so it must not change the tempo.
    midi.rawEventAtTick(0, std::string("\xFF\x51\x03\x0F\x42\x40", 6));
    midi.track(1).rawEventAtTick(0, "\x90\x3C\x64").rawEventAtTick(3000, "\x80\x3C\x40");
    const MIDIParser parser = parse(midi);
    EXPECT_EQ(parser.tempoEvents(), (std::vector<TempoEvent>{{0, 120, 0}}));
    // The note ends at 3 s (beat 6), so the cue ends at bar line 8 = 4 s.
    EXPECT_DOUBLE_EQ(parser.trueDurationInSeconds(), 4);
}

TEST(MIDIParser, RefusesBytesThatAreNotAMIDIFile)
{
    // Explicit lengths keep the zero bytes in the strings. The last one starts like a MIDI file
    // but stops inside its header.
    for (const std::string& bytes : {std::string(), std::string("RIFF\0\0\0\0", 8), std::string("MThd\0\0\0\6\0\1", 10)}) {
        try {
            MIDIParser::fromData(bytes);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const MIDIParserError& error) {
            EXPECT_EQ(error.kind, MIDIParserError::Kind::fileLoadFailed);
            EXPECT_NE(error.status, 0);
            EXPECT_NE(std::string(error.what()).find("try again"), std::string::npos);
        }
    }
}

TEST(MIDIParser, ReadsFilesAndRefusesWhatIsNotARegularFile)
{
    TempDir dir;
    MidiBuilder midi;
    midi.tempo(90).track(1).marker("A", 1);
    midi.write(dir.file("cue.mid"));
    const MIDIParser parser(dir.file("cue.mid"));
    // The parser keeps the bytes it read, so the source can be copied later without going back to
    // the path.
    EXPECT_EQ(parser.sourceData(), midi.bytes());
    EXPECT_EQ(parser.textMarkers().size(), 1u);

    // The parser is a value: the state object keeps it behind a shared pointer.
    const auto shared = std::make_shared<const MIDIParser>(parser);
    EXPECT_EQ(shared->tempoEvents(), parser.tempoEvents());

    const auto codeOf = [](const std::filesystem::path& path) {
        return velmora::test::errorCode([&] { MIDIParser refused(path); });
    };
    EXPECT_EQ(codeOf(dir.file("missing.mid")), Error::FileCode::noSuchFile);
    EXPECT_EQ(codeOf(dir.path()), Error::FileCode::readUnknown);
    // Opening a pipe that has no writer can block forever, so it must be refused without waiting
    // for data.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mid").c_str(), 0600), 0);
    EXPECT_EQ(codeOf(dir.file("pipe.mid")), Error::FileCode::readUnknown);
    // A sparse file one byte over the cap is refused before anything is read.
    { std::ofstream(dir.file("huge.mid")); }
    ASSERT_EQ(::truncate(dir.file("huge.mid").c_str(), off_t(MIDIParser::maxFileBytes + 1)), 0);
    EXPECT_EQ(codeOf(dir.file("huge.mid")), Error::FileCode::readTooLarge);
}

TEST(MIDIParser, MeterTextsSplitAtTheSlashWithoutEmptyParts)
{
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(MIDIParser::signatureParts("6/8"), (Parts{"6", "8"}));
    EXPECT_EQ(MIDIParser::signatureParts("3//4/"), (Parts{"3", "4"}));
    // An empty part is dropped without leaving a gap, so "/4" and "4" give the same result, and a
    // caller must check the number of parts before using them.
    EXPECT_EQ(MIDIParser::signatureParts("/4"), (Parts{"4"}));
    EXPECT_EQ(MIDIParser::signatureParts("12"), (Parts{"12"}));
    EXPECT_TRUE(MIDIParser::signatureParts("").empty());
    EXPECT_TRUE(MIDIParser::signatureParts("/").empty());
}
