/*
 * Works out by hand how travels become seconds and how events move when one tempo and meter map
 * replaces another. Small MIDI files are built in memory and parsed, and the old and new parsers
 * go to the retime functions. A music-locked time is turned into a bar and beat in the old map and
 * back into a time in the new one, while other items stay where they are. A streamer's travel is
 * measured in the new map, backwards from its punch time.
 */
#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velmora::test::MidiBuilder;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A cue with one note so the file lasts a while; conductor events are added by the caller.
MIDIParser analyse(MidiBuilder& midi)
{
    // Adds to the caller's builder itself, so tempo and meter events must be in place before the
    // call and a builder should be passed only once.
    midi.track(1).note(60, 0, 64);
    return MIDIParser::fromData(midi.bytes());
}

MIDIParser constantTempo(double bpm, int numerator = 4, int denominator = 4)
{
    // At 120 in 4/4 a quarter lasts 0.5 s and a bar 2 s; at 60 they last 1 s and 4 s. Most
    // expected values below rest on these figures.
    MidiBuilder midi;
    midi.tempo(bpm).timeSignature(numerator, denominator);
    return analyse(midi);
}

StreamerConfig streamerAt(double punchTime, std::optional<VisualTimingLock> lock = std::nullopt,
                          std::optional<StreamerTravel> travel = std::nullopt)
{
    // The stored 1.5 s differs from the travels measured below, so a test can tell a kept duration
    // from a recalculated one.
    return StreamerConfig{.id = Uuid::random(), .punchTime = punchTime, .duration = 1.5, .widthProportion = 0.02,
                          .color = PaletteColor("White", "#FFFFFF"), .opacity = 1, .timingLock = lock,
                          .travel = travel};
}

using Unit = StreamerTravel::Unit;

} // namespace

TEST(StreamerTravel, UnusableValuesAndSecondsIgnoreTheTempoMap)
{
    // Two far-apart tempos must give the same answers, which shows that the map plays no part
    // here.
    MIDIParser slow = constantTempo(60);
    MIDIParser fast = constantTempo(180);
    for (const MIDIParser* parser : {&slow, &fast}) {
        EXPECT_EQ((StreamerTravel{Unit::seconds, 3}.duration(10, *parser)), 3);
        // Seconds are capped at 60, but they have no lower limit of a millisecond as the musical
        // units do: 0.0001 stays as it is.
        EXPECT_EQ((StreamerTravel{Unit::seconds, 90}.duration(10, *parser)), 60);
        EXPECT_EQ((StreamerTravel{Unit::seconds, 0.0001}.duration(10, *parser)), 0.0001);
        // Zero, negative and non-finite values fall back to 2.5 s in every unit.
        for (Unit unit : allCases<Unit>())
            for (double value : {0.0, -1.0, infinity, -infinity, notANumber})
                EXPECT_EQ((StreamerTravel{unit, value}.duration(10, *parser)), 2.5)
                    << toString(unit) << " " << value;
    }
}

TEST(StreamerTravel, MusicalTravelsFollowTempoAndMeters)
{
    MIDIParser common = constantTempo(120);

    MidiBuilder changing;
    // Two bars of 3/4 fill beats 0 to 6, then 4/4 begins. At 120, 5 s is beat 10, the end of the
    // first 4/4 bar, so two bars back are 4 + 3 = 7 beats, or 3.5 s.
    changing.tempo(120).timeSignature(3, 4).timeSignature(4, 4, 6);
    MIDIParser threeThenFour = analyse(changing);

    MidiBuilder tempoChange;
    // The first four beats take 4 s, later ones 0.5 s each. 6 s is therefore beat 8, and six
    // quarters back is beat 2 at 2 s, a travel of 4 s.
    tempoChange.tempo(60).tempo(120, 4).timeSignature(4, 4);
    MIDIParser slowThenFast = analyse(tempoChange);

    struct Case {
        const char* name;
        const MIDIParser* parser;
        StreamerTravel travel;
        double end;
        double expected;
    };
    // Music is taken to go on before time zero at the first tempo and meter. With the end at 10 s,
    // 20 of the 256 quarters fit after zero and the other 236 take 118 s more. An end at 1 s is
    // half a bar in, so the remaining one and a half bars add 3 s.
    const Case cases[] = {
        {"4 quarters at 120", &common, {Unit::quarters, 4}, 10, 2},
        {"300 quarters count as 256, before the start", &common, {Unit::quarters, 300}, 10, 10 + 236 * 0.5},
        {"2 bars of 4/4 at 120", &common, {Unit::bars, 2}, 10, 4},
        {"1.5 bars", &common, {Unit::bars, 1.5}, 10, 3},
        {"100 bars count as 64", &common, {Unit::bars, 100}, 200, 128},
        {"a bar of 4 then a bar of 3", &threeThenFour, {Unit::bars, 2}, 5, 3.5},
        {"half a bar, then past the start", &common, {Unit::bars, 2}, 1, 4},
        {"quarters across a tempo change", &slowThenFast, {Unit::quarters, 6}, 6, 4},
        {"bars across a tempo change", &slowThenFast, {Unit::bars, 1}, 5, 3},
        {"never shorter than a millisecond", &common, {Unit::quarters, 1e-9}, 10, 0.001},
        {"a tiny bar travel", &common, {Unit::bars, 1e-12}, 10, 0.001},
        {"an end that is not a number", &common, {Unit::bars, 2}, notANumber, 0.001},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.travel.duration(c.end, *c.parser), c.expected, 1e-9) << c.name;
}

TEST(VisualEventRetime, MusicLockedStreamersKeepTheirBarAndBeat)
{
    MIDIParser old = constantTempo(120);
    MIDIParser slower = constantTempo(60);

    MidiBuilder threeFour;
    threeFour.tempo(60).timeSignature(4, 4).timeSignature(3, 4, 4);
    MIDIParser barTwoInThree = analyse(threeFour);

    MidiBuilder sixEight;
    sixEight.tempo(120).timeSignature(4, 4).timeSignature(6, 8, 4);
    MIDIParser barTwoInSixEight = analyse(sixEight);

    struct Case {
        const char* name;
        double time;
        const MIDIParser* parser;
        double expected;
    };
    // At 120, 3.5 s is beat 7, which is bar 2 beat 4. In 3/4 at 60 bar 2 starts at 4 s and has no
    // fourth beat, so the position runs on to 7 s. In 6/8 beats are counted in eighths of 0.25 s,
    // so three of them after 2 s give 2.75 s.
    const Case cases[] = {
        {"bar 5 beat 1 at half the tempo", 8, &slower, 16},
        {"before the start scales by the first tempos", -1, &slower, -2},
        {"bar 2 beat 4 becomes bar 3 beat 1 in 3/4", 3.5, &barTwoInThree, 7},
        {"bar 2 beat 4 is the fourth eighth of a 6/8 bar", 3.5, &barTwoInSixEight, 2.75},
        {"past the end extends the last tempo", 1000, &slower, 2000},
    };
    // The bare time function and the streamer version must agree on each row.
    for (const auto& c : cases) {
        EXPECT_NEAR(VisualEventRetime::musicLockedTime(c.time, old, *c.parser), c.expected, 1e-9) << c.name;
        auto moved = VisualEventRetime::streamers({streamerAt(c.time, VisualTimingLock::music)}, old, *c.parser);
        EXPECT_NEAR(moved.at(0).punchTime, c.expected, 1e-9) << c.name;
    }
    // Reading the positions back confirms the bars and beats that the row names promise.
    EXPECT_EQ(barTwoInThree.position(7), (BarBeatPosition{3, 1}));
    EXPECT_EQ(barTwoInSixEight.position(2.75), (BarBeatPosition{2, 4}));

    // Times without a musical position come back as they were.
    EXPECT_TRUE(std::isnan(VisualEventRetime::musicLockedTime(notANumber, old, slower)));
    EXPECT_EQ(VisualEventRetime::musicLockedTime(infinity, old, slower), infinity);
}

TEST(VisualEventRetime, MusicLockedStreamerAcrossATempoChange)
{
    MIDIParser old = constantTempo(120);
    MidiBuilder midi;
    // Beat 16 opens bar 5 in 4/4, and both maps reach it at 8 s, so only what follows is
    // stretched.
    midi.tempo(120).tempo(60, 16).timeSignature(4, 4);
    MIDIParser halvedAtBarFive = analyse(midi);

    // Bar 9 beat 1 (beat 32) is 16 s in the old file; in the new one 8 s + 16 beats at 60 = 24 s.
    auto moved = VisualEventRetime::streamers(
        {streamerAt(16, VisualTimingLock::music, StreamerTravel{Unit::bars, 2})}, old, halvedAtBarFive);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(moved[0].punchTime, 24, 1e-9);
    EXPECT_EQ(halvedAtBarFive.position(moved[0].punchTime), (BarBeatPosition{9, 1}));
    // Its two bars (beats 24...32) now lie wholly at 60 BPM.
    EXPECT_NEAR(moved[0].duration, 8, 1e-9);
}

TEST(VisualEventRetime, OtherStreamersKeepTheirTimeAndFieldsInOrder)
{
    MIDIParser old = constantTempo(120);
    MIDIParser slower = constantTempo(60);
    std::vector<StreamerConfig> given{
        streamerAt(10, VisualTimingLock::picture, StreamerTravel{Unit::bars, 2}),
        streamerAt(10),
        streamerAt(4, VisualTimingLock::music),
        streamerAt(6, std::nullopt, StreamerTravel{Unit::seconds, 3}),
    };
    // Fills optional fields as well, so the comparison of the whole streamer below covers them.
    given[1].label = "plain";
    given[1].sourceID = "R2";

    auto moved = VisualEventRetime::streamers(given, old, slower);
    // Stops here on a wrong size, since the loop indexes both lists.
    ASSERT_EQ(moved.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i)
        EXPECT_EQ(moved[i].id, given[i].id);

    // Picture-locked: the time stays, the travel is measured with the new tempo (8 quarters at 60).
    EXPECT_EQ(moved[0].punchTime, 10);
    EXPECT_NEAR(moved[0].duration, 8, 1e-9);
    // No lock and no travel: unchanged in every field.
    EXPECT_EQ(moved[1], given[1]);
    // Music-locked without a travel: moves, keeps its duration.
    EXPECT_NEAR(moved[2].punchTime, 8, 1e-9);
    // Exact equality: without a travel the duration is carried over, not calculated.
    EXPECT_EQ(moved[2].duration, given[2].duration);
    // A seconds travel keeps its seconds.
    EXPECT_EQ(moved[3].punchTime, 6);
    // The stored 1.5 s gives way to 3 although no lock is set, so it is the travel, not the lock,
    // that decides whether the duration is measured again.
    EXPECT_EQ(moved[3].duration, 3);
}

TEST(VisualEventRetime, MusicLockedPunchesAndFluttersMoveLikeStreamers)
{
    MIDIParser old = constantTempo(120);
    MIDIParser slower = constantTempo(60);
    std::vector<PunchConfig> punches{
        PunchConfig{.label = "locked", .id = Uuid::random(), .punchTime = 8, .timingLock = VisualTimingLock::music},
        PunchConfig{.id = Uuid::random(), .punchTime = 8, .timingLock = VisualTimingLock::picture},
        PunchConfig{.id = Uuid::random(), .punchTime = 8}};
    auto movedPunches = VisualEventRetime::punches(punches, old, slower);
    ASSERT_EQ(movedPunches.size(), 3u);
    EXPECT_NEAR(movedPunches[0].punchTime, 16, 1e-9);
    EXPECT_EQ(movedPunches[0].label, "locked");
    // A picture lock and no lock at all have the same effect: the punch stays equal in every
    // field.
    EXPECT_EQ(movedPunches[1], punches[1]);
    EXPECT_EQ(movedPunches[2], punches[2]);

    std::vector<FlutterConfig> flutters{
        FlutterConfig{.id = Uuid::random(), .flutterTime = -1, .numFlashes = 4, .interval = 0.08,
                      .timingLock = VisualTimingLock::music},
        FlutterConfig{.id = Uuid::random(), .flutterTime = 4, .numFlashes = 4, .interval = 0.08}};
    auto movedFlutters = VisualEventRetime::flutters(flutters, old, slower);
    ASSERT_EQ(movedFlutters.size(), 2u);
    // A time before zero scales by the first tempos: -1 s is two beats early at 120, which is -2 s
    // at 60.
    EXPECT_NEAR(movedFlutters[0].flutterTime, -2, 1e-9);
    EXPECT_EQ(movedFlutters[0].interval, 0.08); // the spacing is kept in seconds
    EXPECT_EQ(movedFlutters[1], flutters[1]);
}
