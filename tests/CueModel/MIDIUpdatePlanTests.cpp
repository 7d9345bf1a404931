/*
 * Checks the planning of a cue's change to a new MIDI file, and the temporary file that holds the
 * new version. A plan starts from the old and new parser plus the cue's events: make() first tests
 * that events still fit the new meter, throwing LiveFailure for the first that does not, then
 * moves music-locked events to the time of the same beat in the new tempo. Moves above a small
 * tolerance are also listed as changes. The revision file tests run with a temporary folder of
 * their own, because they count what is left in it.
 */
#include "CueModel/MIDIUpdatePlan.h"
#include "Platform/Error.h"
#include "Show/LiveFailure.h"
#include "Support/DiskFaults.h"
#include "CueModel/LockedEvents.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

using velmora::test::lockedFlutter;
using velmora::test::lockedPunch;
using velmora::test::lockedStreamer;
using velmora::test::MidiBuilder;

namespace {

using ParserRef = std::shared_ptr<const MIDIParser>;
// Events locked to music keep their beat and may change their time; those locked to picture keep
// their time. An event without a lock behaves like a picture-locked one in these tests.
constexpr auto music = VisualTimingLock::music;
constexpr auto picture = VisualTimingLock::picture;

// A cue of `bars` bars at `bpm`: 4/4, then `numerator`/4 from bar `meterBar` on.
ParserRef cue(double bpm, int numerator = 4, int meterBar = 1, int bars = 16)
{
    MidiBuilder midi;
    midi.tempo(bpm).timeSignature(4, 4);
    // The bars before the change have four beats, so bar 5 starts at beat 16. A change at bar 1
    // shares beat 0 with the 4/4 above, and the later one wins.
    if (numerator != 4 || meterBar != 1)
        midi.timeSignature(numerator, 4, (meterBar - 1) * 4.0);
    // The length counts four beats a bar whatever the new meter is, so 16 bars are always 64
    // beats.
    midi.track(1).note(60, 0, bars * 4.0);
    return std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
}

MIDIUpdatePlan::Inputs inputs(ParserRef oldParser, ParserRef newParser)
{
    MIDIUpdatePlan::Inputs in;
    in.generation = Uuid::random();
    in.url = "/music/new cue.mid";
    // The data has to be taken before newParser is moved from below; afterwards the pointer is
    // null.
    in.data = newParser->sourceData();
    in.oldParser = std::move(oldParser);
    in.newParser = std::move(newParser);
    return in;
}

// The message of the LiveFailure that planning throws; empty when it plans.
std::string refusal(const MIDIUpdatePlan::Inputs& in)
{
    // Only LiveFailure is caught. Any other exception ends the test as a failure and cannot pass
    // for a refusal or for a successful plan.
    try {
        MIDIUpdatePlan::make(in);
    } catch (const LiveFailure& failure) {
        return failure.localizedDescription();
    }
    return {};
}

} // namespace

TEST(MIDIUpdatePlan, ClickEventsMustFitTheNewMeterOfTheirBar)
{
    const std::string tail = " is outside the new meter. Move that click event before updating MIDI.";
    struct Case {
        ClickEvent event;
        // The number shown for the file's first bar. It affects the message only: bar 9 with a
        // starting bar of 3 is reported as bar 11.
        int startingBar;
        ParserRef newParser;
        std::string expected;
    };
    // The 3/4 meter begins at bar 5, so beat 4 still fits in bar 4 and not in bar 5. The message
    // names the event by its kind or, for a pulse, by the pulse chosen. A beat of 0 is not refused
    // even in a bar of one beat.
    const Case cases[] = {
        {ClickEvent(5, 4, ClickEvent::Kind::clickIn), 1, cue(120, 3, 5), "Click In at bar 5, beat 4" + tail},
        {ClickEvent(5, 3, ClickEvent::Kind::clickIn), 1, cue(120, 3, 5), ""},
        {ClickEvent(4, 4, ClickEvent::Kind::clickOut), 1, cue(120, 3, 5), ""},
        {ClickEvent(9, 4, ClickEvent::Kind::clickOut), 3, cue(120, 3, 5), "Click Out at bar 11, beat 4" + tail},
        // Bar 0 is measured against bar 1 and shown as it stands.
        {ClickEvent(0, 4, ClickEvent::Kind::clickIn), 1, cue(120, 3, 1), "Click In at bar 0, beat 4" + tail},
        {ClickEvent(5, 4, ClickEvent::Kind::pulse), 1, cue(120, 3, 5), "Auto (Meter) at bar 5, beat 4" + tail},
        {ClickEvent(5, 4, ClickEvent::Kind::pulse, ClickPulse::dottedQuarter), 1, cue(120, 3, 5),
         "Dotted Quarter at bar 5, beat 4" + tail},
        {ClickEvent(5, 0, ClickEvent::Kind::clickIn), 1, cue(120, 1, 1), ""},
    };
    for (const Case& c : cases) {
        auto in = inputs(cue(120), c.newParser);
        in.clickEvents = {c.event};
        in.startingBar = c.startingBar;
        EXPECT_EQ(refusal(in), c.expected) << c.event.bar << "." << c.event.beat;
    }
}

TEST(MIDIUpdatePlan, OnlyTheFirstOffendingEventIsReported)
{
    auto in = inputs(cue(120), cue(120, 3, 1));
    // Both clicks are too late for a 3/4 bar; the message must name the first in list order.
    in.clickEvents = {ClickEvent(2, 4, ClickEvent::Kind::clickOut), ClickEvent(3, 4, ClickEvent::Kind::clickIn)};
    in.streamers = {lockedStreamer(2.5, music)}; // bar 2, beat 2: fits, but clicks are checked first
    in.punches = {lockedPunch(3.5, music)};     // bar 2, beat 4: would not fit
    EXPECT_EQ(refusal(in), "Click Out at bar 2, beat 4 is outside the new meter. Move that click event before "
                           "updating MIDI.");
    // With the clicks gone the check reaches the visual events. The streamer fits, so the punch is
    // the one reported.
    in.clickEvents.clear();
    EXPECT_EQ(refusal(in), "An event at bar 2, beat 4 is outside the new meter. Move it or lock it to Picture "
                           "before updating MIDI.");
}

TEST(MIDIUpdatePlan, MusicLockedEventsMustKeepTheirBeatInTheNewBar)
{
    // 120 BPM in 4/4: bar b, beat k lies at ((b - 1) * 4 + k - 1) / 2 seconds.
    const auto at = [](int bar, double beat) { return ((bar - 1) * 4 + beat - 1) / 2; };
    const std::string tail = " is outside the new meter. Move it or lock it to Picture before updating MIDI.";
    struct Case {
        double time;
        std::optional<VisualTimingLock> lock;
        int startingBar;
        std::string expected;
    };
    // The old meter gives the bar and beat, and the new one decides whether they fit. Beat 3.99
    // still lies inside a three-beat bar; beat 4.5 does not and is reported as whole beat 4. With
    // a starting bar of 3, bar 2 is shown as bar 4. Times before the music or that are not finite
    // have no bar to compare and pass.
    const Case cases[] = {
        {at(2, 4.5), music, 3, "An event at bar 4, beat 4" + tail},
        {at(2, 3.99), music, 1, ""},
        {at(2, 4), music, 1, "An event at bar 2, beat 4" + tail},
        {at(2, 3.9995), music, 1, "An event at bar 2, beat 4" + tail}, // read as beat 4
        {at(2, 4), picture, 1, ""},
        {at(2, 4), std::nullopt, 1, ""},
        {-0.25, music, 1, ""},
        {std::numeric_limits<double>::quiet_NaN(), music, 1, ""},
        {std::numeric_limits<double>::infinity(), music, 1, ""},
    };
    for (const Case& c : cases) {
        // Streamers, punches and flutters go through the same check, so each case runs once with
        // each of them.
        for (int kind = 0; kind < 3; ++kind) {
            auto in = inputs(cue(120), cue(120, 3, 1));
            if (kind == 0)
                in.streamers = {lockedStreamer(c.time, c.lock)};
            else if (kind == 1)
                in.punches = {lockedPunch(c.time, c.lock)};
            else
                in.flutters = {lockedFlutter(c.time, c.lock)};
            in.startingBar = c.startingBar;
            EXPECT_EQ(refusal(in), c.expected) << c.time << " kind " << kind;
        }
    }
}

TEST(MIDIUpdatePlan, MovesMusicLockedEventsAndListsWhatMoves)
{
    // From 120 to 80 BPM: a music-locked event at 1 s (beat 3) moves to 1.5 s.
    auto in = inputs(cue(120), cue(80));
    in.streamers = {lockedStreamer(1, music), lockedStreamer(1, music, "Door"), lockedStreamer(1, picture), lockedStreamer(-1, music)};
    in.punches = {lockedPunch(1, music, "Hit"), lockedPunch(2, std::nullopt)};
    in.flutters = {lockedFlutter(1, music)};
    in.cueID = Uuid::random();

    const MIDIUpdatePlan plan = MIDIUpdatePlan::make(in);

    EXPECT_EQ(plan.generation, in.generation);
    EXPECT_EQ(plan.cueID, in.cueID);
    EXPECT_EQ(plan.url, in.url);
    // The plan carries the bytes it was made from, so applying it later does not depend on the
    // file the user chose.
    EXPECT_EQ(plan.data, in.data);
    EXPECT_EQ(plan.parser, in.newParser);
    ASSERT_EQ(plan.streamers.size(), 4u);
    EXPECT_DOUBLE_EQ(plan.streamers[0].punchTime, 1.5);
    EXPECT_EQ(plan.streamers[2].punchTime, 1);
    // Before the music a locked event is scaled by the first tempos.
    EXPECT_DOUBLE_EQ(plan.streamers[3].punchTime, -1.5);
    // Planned events keep their place and identity, also where the time changes.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(plan.streamers[i].id, in.streamers[i].id);
    EXPECT_EQ(plan.punches[1], in.punches[1]);

    // The changes come in the order streamers, punches, flutters. A streamer appears under its own
    // name if it has one, but a punch is listed as "Punch" even when it is named "Hit". Events
    // that stay put are missing.
    const std::vector<std::pair<std::string, double>> expected = {
        {"Streamer", 1}, {"Door", 1}, {"Streamer", -1}, {"Punch", 1}, {"Flutter", 1}};
    ASSERT_EQ(plan.changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.changes[i].name, expected[i].first);
        EXPECT_EQ(plan.changes[i].before, expected[i].second);
        // 120 / 80 = 1.5, and the factor holds for the negative time as well.
        EXPECT_DOUBLE_EQ(plan.changes[i].after, expected[i].second * 1.5);
    }
    EXPECT_EQ(plan.changes[1].id, in.streamers[1].id);
    EXPECT_EQ(plan.changes[3].id, in.punches[0].id);
    EXPECT_EQ(plan.changes[4].id, in.flutters[0].id);
}

TEST(MIDIUpdatePlan, TheSameMusicMovesNothing)
{
    // Two separate parsers of equal content, so the result cannot depend on both being the same
    // object.
    auto in = inputs(cue(120), cue(120));
    in.streamers = {lockedStreamer(1.1, music)};
    in.punches = {lockedPunch(7.3, music)};
    in.flutters = {lockedFlutter(3.7, music)};
    const MIDIUpdatePlan plan = MIDIUpdatePlan::make(in);
    EXPECT_TRUE(plan.changes.empty());
    // The time goes to beats and back, which may change its last digits. The tolerance keeps such
    // a difference out of the list of changes.
    EXPECT_NEAR(plan.punches[0].punchTime, 7.3, MIDIUpdatePlan::changeTolerance);
}

TEST(MIDIUpdatePlan, MovesOfAMicrosecondOrLessAreNotListed)
{
    // One microsecond more per quarter note: beat 1.5 moves by 0.5 µs, bar 1 beat 3 by 2 µs.
    MidiBuilder slower;
    slower.tempoMicroseconds(500001).timeSignature(4, 4);
    slower.track(1).note(60, 0, 64);
    auto in = inputs(cue(120), std::make_shared<const MIDIParser>(MIDIParser::fromData(slower.bytes())));
    // At 0.25 s and 1 s the punches lie 0.5 and 2 beats into the cue, so one falls below the
    // tolerance and the other above it.
    in.punches = {lockedPunch(0.25, music), lockedPunch(1, music)};
    const MIDIUpdatePlan plan = MIDIUpdatePlan::make(in);
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].id, in.punches[1].id);
    EXPECT_NEAR(plan.changes[0].after - plan.changes[0].before, 0.000002, 1e-9);
    // The tolerance applies to the list only: the small move is still made in the planned punch.
    EXPECT_NE(plan.punches[0].punchTime, 0.25);
}

namespace {

// Points the temporary folder at a private one for one test.
class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TMPDIR");
        // Copied at once, because the pointer from getenv need not stay valid after setenv. An
        // unset variable is remembered as such, so that it is not restored as an empty one.
        previous_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        // mkdtemp writes the final name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/velmora-revisions-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        previous_ ? ::setenv("TMPDIR", previous_->c_str(), 1) : ::unsetenv("TMPDIR");
        std::filesystem::remove_all(folder_);
    }
    std::size_t fileCount() const
    {
        // Counts the direct entries only, so a revision's folder with its file inside counts as
        // one.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
    }

    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

} // namespace

TEST_F(TemporaryFolderTest, RevisionFileIsPrivateAndGoesWithItsOwner)
{
    // Declared outside the block, because the path is checked again after the revision has been
    // destroyed.
    std::filesystem::path url;
    {
        // Only the last part of the second argument is used for the name; the folder it points to
        // plays no part in where the file goes.
        MIDIRevisionFile revision("MThd bytes", "/Music/1M1 v2.mid");
        url = revision.url();
        // A private folder of its own holds the file under the user's own name.
        EXPECT_EQ(url.parent_path().parent_path(), folder_);
        EXPECT_EQ(url.filename(), "1M1 v2.mid");
        const std::string name = url.parent_path().filename().string();
        // The prefix has 13 characters and the text form of a UUID 36. Reading the UUID and
        // writing it again must give the same text.
        ASSERT_EQ(name.size(), std::string("Velmora-MIDI-").size() + 36);
        EXPECT_EQ(name.substr(0, 13), "Velmora-MIDI-");
        EXPECT_EQ(Uuid::fromString(name.substr(13, 36))->toString(), name.substr(13, 36));
        struct stat folder {};
        ASSERT_EQ(::stat(url.parent_path().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        std::ifstream in(url, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str(), "MThd bytes");
        struct stat info {};
        ASSERT_EQ(::stat(url.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Equal names do not collide, since each revision makes its own folder.
        MIDIRevisionFile second("other", "/Music/1M1 v2.mid");
        EXPECT_NE(second.url(), url);
    }
    EXPECT_FALSE(std::filesystem::exists(url));
    // The folder made for the file has to go as well, not just the file.
    EXPECT_EQ(fileCount(), 0u);

    // A file already gone is no fault when its owner goes.
    auto gone = std::make_unique<MIDIRevisionFile>("x", "x.mid");
    std::filesystem::remove(gone->url());
    EXPECT_NO_THROW(gone.reset());
}

TEST_F(TemporaryFolderTest, RevisionFileThatCannotBeWrittenThrowsAndLeavesNothing)
{
    // Makes writes fail as on a full disk until the end of the test. The constructor throws here,
    // so the object's destructor never runs, and the folder has to be removed by the constructor
    // itself.
    velmora::test::ScopedWriteFailure diskFull("write");
    try {
        MIDIRevisionFile revision("x", "x.mid");
        ADD_FAILURE() << "written to " << revision.url();
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::FileCode::writeOutOfSpace);
    }
    EXPECT_EQ(fileCount(), 0u);
}
