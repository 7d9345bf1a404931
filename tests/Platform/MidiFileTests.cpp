/*
 * Checks the MIDI reader on bytes made by hand, through header and trackChunk, where exact or
 * broken bytes matter, and by MidiBuilder elsewhere. MidiFile::parse splits each file track into a
 * list for events without a channel and one for each channel used, pairs note strikes with
 * releases, and gathers tempo and similar events in tempoTrack. Two lighter readings,
 * Keep::withoutChannelEvents and parseConductor, are held against fuller ones over the same files
 * from readingShapes. Times and lengths are in quarter notes.
 */
#include "Platform/MidiFile.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>

using velmora::test::MidiBuilder;
using Kind = MidiFile::Event::Kind;
using Reason = MidiFileError::Reason;

namespace {

// Builds the 14-byte header chunk, with each number as two bytes, high byte first: a division of
// 96 becomes 00 60. The string is given its length of 8 because the literal holds zero bytes, at
// the first of which a plain C string would end.
std::string header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    return std::string("MThd\0\0\0\6", 8) + char(format >> 8) + char(format) + char(tracks >> 8) + char(tracks)
        + char(division >> 8) + char(division);
}

// Writes the true length of events as four bytes, high byte first; each cast to char keeps just
// the low eight bits. A case whose event is cut short therefore runs out at the end of its track,
// not because of a wrong chunk length.
std::string trackChunk(const std::string& events)
{
    const auto n = std::uint32_t(events.size());
    return std::string("MTrk") + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + events;
}

// Delta time 0, then the end-of-track meta event FF 2F with length 0. The explicit 4 is needed,
// since the text starts with a zero byte.
const std::string endOfTrack("\x00\xFF\x2F\x00", 4);

struct NoteSummary {
    double time, duration;
    int note, velocity, releaseVelocity;
    bool operator==(const NoteSummary&) const = default;
};

std::vector<NoteSummary> notes(const MidiFile::Track& track)
{
    std::vector<NoteSummary> result;
    for (const auto& e : track.events)
        if (e.kind == Kind::note)
            result.push_back({e.time, e.duration(), e.note(), e.velocity(), e.releaseVelocity()});
    return result;
}

// Any event of a channel track: a note's duration, 0 for other messages.
struct EventSummary {
    double time;
    int status, data1, data2;
    double duration;
    bool operator==(const EventSummary&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EventSummary& e)
{
    // The status prints in hex, where 0xC1 reads as program change on channel 1; std::dec must
    // come back before the data bytes, because the stream keeps its base.
    return out << e.time << ": " << std::hex << e.status << std::dec << " " << e.data1 << " " << e.data2 << " for "
               << e.duration;
}

} // namespace

TEST(MidiFile, RefusesMalformedFiles)
{
    const std::string h = header(1, 1, 96);
    struct Case {
        const char* what;
        std::string bytes;
        Reason reason;
    };
    // The high byte of 0xE928 is -23 as a signed byte, a frame rate that is refused, while 0xE700
    // has a rate of 25 but 0 ticks a frame. Delta times take at most four bytes, so 81 81 81 81 01
    // is one too long. The sysex length 8F 7F is 15 * 128 + 127 = 2047, with three bytes left. A
    // size that runs past its container counts as truncated; a byte that cannot stand where it is
    // found is a badEvent.
    const std::vector<Case> cases{
        {"empty", "", Reason::empty},
        {"other magic", "RIFF" + h.substr(4) + trackChunk(endOfTrack), Reason::notMidi},
        {"shorter than a header", "MThd", Reason::notMidi},
        {"header length 5", std::string("MThd\0\0\0\5", 8) + h.substr(8, 5), Reason::notMidi},
        {"header cut short", h.substr(0, 12), Reason::truncated},
        {"header length past the end", std::string("MThd\xFF\xFF\xFF\xFF", 8) + h.substr(8), Reason::truncated},
        {"format 3", header(3, 1, 96) + trackChunk(endOfTrack), Reason::unsupportedFormat},
        {"no tracks", header(1, 0, 96), Reason::noTracks},
        {"division 0", header(1, 1, 0) + trackChunk(endOfTrack), Reason::badDivision},
        {"frames division of 23 fps", header(1, 1, 0xE928) + trackChunk(endOfTrack), Reason::badDivision},
        {"frames division without ticks", header(1, 1, 0xE700) + trackChunk(endOfTrack), Reason::badDivision},
        {"fewer tracks than declared", header(1, 3, 96) + trackChunk(endOfTrack), Reason::truncated},
        {"absurd track count", header(1, 65535, 96) + trackChunk(endOfTrack), Reason::truncated},
        {"chunk longer than the file", h + "MTrk\xFF\xFF\xFF\xF0" + endOfTrack, Reason::truncated},
        {"chunk length cut short", h + "MTrk\0\0", Reason::truncated},
        {"five-byte number", h + trackChunk(std::string("\x81\x81\x81\x81\x01\x90\x3C\x40", 8) + endOfTrack),
         Reason::badEvent},
        {"number cut short", h + trackChunk("\x81\x81"), Reason::truncated},
        {"data without status", h + trackChunk(std::string("\x00\x3C\x40", 3) + endOfTrack), Reason::badEvent},
        {"meta longer than the track", h + trackChunk(std::string("\x00\xFF\x01\x7F" "abc", 7)), Reason::truncated},
        {"sysex longer than the track", h + trackChunk(std::string("\x00\xF0\x8F\x7F" "abc", 7)), Reason::truncated},
        {"message cut short", h + trackChunk(std::string("\x00\x90\x3C", 3)), Reason::truncated},
        {"meta type cut short", h + trackChunk(std::string("\x00\xFF", 2)), Reason::truncated},
        {"system common message", h + trackChunk(std::string("\x00\xF2\x00\x00", 4) + endOfTrack), Reason::badEvent},
        {"status byte as data", h + trackChunk(std::string("\x00\x90\x3C\x90", 4) + endOfTrack), Reason::badEvent},
    };
    // The lighter reading checks every event just as the full one does.
    for (const MidiFile::Keep keep : {MidiFile::Keep::everything, MidiFile::Keep::withoutChannelEvents}) {
        for (const Case& c : cases) {
            try {
                MidiFile::parse(c.bytes, keep);
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const MidiFileError& error) {
                EXPECT_EQ(error.reason, c.reason) << c.what << ": " << error.what();
                EXPECT_GT(std::string(error.what()).size(), 10u) << c.what;
            }
        }
    }
    for (const Case& c : cases) {
        try {
            MidiFile::parseConductor(c.bytes, [](double, std::string_view) {});
            ADD_FAILURE() << c.what << ": accepted by the conductor reading";
        } catch (const MidiFileError& error) {
            EXPECT_EQ(error.reason, c.reason) << c.what << ": " << error.what();
        }
    }
}

TEST(MidiFile, PairsNotesFirstInFirstOut)
{
    // The release at 2 ends the strike from 0 and the one at 3 the strike from 1, hence two
    // lengths of 2; last in, first out would give 3 and 1. The release at 3 is sent with true and
    // reports release velocity 0, where the other reports 64. The note on key 64 lasts until the
    // track's end at 8, so its length is 4.
    MidiBuilder midi(1, 96);
    midi.noteOn(60, 0).noteOn(60, 1, 0, 90).noteOff(60, 2).noteOff(60, 3, 0, true); // two overlapping Cs
    midi.noteOff(62, 3.5);                                                            // nothing sounding: dropped
    midi.noteOn(64, 4, 0, 70).endOfTrack(8);                                          // never released
    midi.format(0);
    const MidiFile file = MidiFile::parse(midi.bytes());

    ASSERT_EQ(file.tracks().size(), 1u);
    EXPECT_EQ(notes(file.tracks()[0]),
              (std::vector<NoteSummary>{{0, 2, 60, 100, 64}, {1, 2, 60, 90, 0}, {4, 4, 64, 70, 0}}));
    EXPECT_EQ(file.tracks()[0].events.size(), 3u);
}

// Notes struck again before their release wait in line; the slots of released ones are taken again.
TEST(MidiFile, NotesStruckOverThemselvesPairInOrderWhileOtherKeysInterleave)
{
    MidiBuilder midi(0, 96);
    midi.noteOn(60, 0).noteOn(60, 1).noteOn(62, 1.5).noteOn(60, 2).noteOn(62, 2.25).noteOff(60, 3).noteOff(62, 3.25);
    midi.noteOff(60, 4).noteOn(60, 5).noteOn(62, 5.5).noteOff(60, 6).noteOff(62, 6.5).noteOff(60, 7);
    midi.noteOff(62, 7.5).noteOn(60, 8).endOfTrack(9); // the last C is never released
    const MidiFile file = MidiFile::parse(midi.bytes());

    ASSERT_EQ(file.tracks().size(), 1u);
    // For key 60 the strikes at 0, 1, 2, 5 meet the releases at 3, 4, 6, 7 in that order, so the
    // strike at 2 is still sounding when 5 is struck and takes the release at 6. Key 62 pairs on
    // its own: 1.5 with 3.25, 2.25 with 6.5, 5.5 with 7.5.
    std::vector<std::pair<double, double>> spans; // start, end
    for (const NoteSummary& n : notes(file.tracks()[0]))
        spans.push_back({n.time, n.time + n.duration});
    EXPECT_EQ(spans, (std::vector<std::pair<double, double>>{
                         {0, 3}, {1, 4}, {1.5, 3.25}, {2, 6}, {2.25, 6.5}, {5, 7}, {5.5, 7.5}, {8, 9}}));
    EXPECT_EQ(file.lastEventEnd(), 9);
}

// The MIDI analysis reads without keeping note and channel events: everything else it reads, and the end of the
// last event to the bit, must be what the full reading gives.
namespace {

// Files of every shape the lighter readings must read as the full one does: notes that are not exact in binary,
// notes struck over themselves and left sounding, controllers, sysex, texts and markers in conductor and ordinary
// tracks, formats 0, 1 and 2, a frames-timed division.
std::vector<std::pair<const char*, std::string>> readingShapes()
{
    std::vector<std::pair<const char*, std::string>> files;
    {
        // Odd ticks at 480 a quarter note: starts and ends that are not exact in binary, short and long notes,
        // notes struck over themselves, a release with nothing sounding and notes the track ends.
        MidiBuilder midi(1, 480);
        midi.tempo(97).timeSignature(7, 8).text("conductor text").marker("Top", 0.001).smpteOffset({0x61, 0, 0, 0, 0});
        midi.track(1).meta(0x03, "Strings").runningStatus();
        // Key and channel repeat together every 21 notes, about 7.96 quarter notes apart, and from
        // the tenth note on a note lasts longer than that, so notes overlap themselves. Velocities
        // run from 1 to 120 and never reach 0, which would turn a strike into a release.
        for (int i = 0; i < 200; ++i)
            midi.note(40 + i % 7, i * 0.3791, 0.0021 + i * 0.917, i % 3, 1 + i % 120);
        midi.noteOff(90, 100).controlChange(64, 127, 151.77, 2).noteOn(70, 150.01, 4).noteOn(70, 150.02, 4);
        midi.track(2).sysex(std::string("\x7E\x7F\x09\x01\xF7", 5), 0.5).marker("Late hit", 170.3333);
        midi.programChange(3, 180.1234, 9).channelPressure(20, 180.4321, 9);
        files.push_back({"format 1 with notes, controllers and markers", midi.bytes()});
    }
    {
        MidiBuilder midi(0, 96);
        // The note struck at 2.5 is the last to begin, and the track's end at 5 closes it, so even
        // a reading that keeps no notes must follow sounding ones to find the last end.
        midi.tempo(60).text("Start").note(60, 0, 2).noteOn(61, 1).noteOff(61, 3, 0, true).noteOn(64, 2.5).endOfTrack(5);
        files.push_back({"format 0", midi.bytes()});
    }
    {
        // 7/480 + (29/480 - 7/480) is not 29/480 in binary: the end is the start plus the length, as for a kept note.
        MidiBuilder midi(0, 480);
        midi.noteOn(60, 7 / 480.0).noteOff(60, 29 / 480.0);
        files.push_back({"an end that is not exact", midi.bytes()});
    }
    {
        // The long note of the first track outlasts the second track's note, which is over at 4,
        // so the last end has to be the greatest over all tracks and not that of the last one.
        MidiBuilder midi(2, 7);
        midi.tempo(90).note(60, 0, 1000.3).track(1).tempo(120).text("Second pattern").note(62, 3, 1);
        files.push_back({"format 2", midi.bytes()});
    }
    {
        MidiBuilder midi(1, 96);
        // 0xE250 means 30 frames a second, stored as -30, with 80 ticks each: 2400 ticks a second,
        // or 1200 a quarter note at 120 BPM. The controller at tick 10009 comes two ticks after
        // the release, so the last end is set by a channel event that the lighter readings do not
        // keep.
        midi.division(std::int16_t(0xE250)).track(1).rawEventAtTick(7, std::string("\x90\x3C\x40", 3));
        midi.rawEventAtTick(10007, std::string("\x80\x3C\x40", 3)).rawEventAtTick(10009, "\xB0\x07\x10");
        files.push_back({"frames-timed division", midi.bytes()});
    }

    return files;
}

} // namespace

TEST(MidiFile, ReadingWithoutChannelEventsKeepsTheRestAndTheLastEnd)
{
    const std::vector<std::pair<const char*, std::string>> files = readingShapes();

    const auto metaEvents = [](const MidiFile& file, const MidiFile::Track& track) {
        std::vector<std::tuple<double, int, int, double, std::string>> events;
        for (const auto& e : track.events)
            events.push_back({e.time, int(e.kind), e.status, e.value, std::string(file.data(e))});
        return events;
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        const MidiFile full = MidiFile::parse(bytes);
        const MidiFile light = MidiFile::parse(bytes, MidiFile::Keep::withoutChannelEvents);
        EXPECT_EQ(light.format(), full.format());
        EXPECT_EQ(light.division(), full.division());
        EXPECT_EQ(metaEvents(light, light.tempoTrack()), metaEvents(full, full.tempoTrack()));
        // Rules out two readings that agree merely because both report 0.
        EXPECT_GT(full.lastEventEnd(), 0);
        EXPECT_EQ(light.lastEventEnd(), full.lastEventEnd()); // bit for bit

        // The lighter reading drops the channel tracks and keeps the rest in their order, so this
        // list is matched index by index with light.tracks().
        std::vector<const MidiFile::Track*> others;
        for (const auto& track : full.tracks())
            if (!track.channel)
                others.push_back(&track);
        ASSERT_EQ(light.tracks().size(), others.size());
        for (std::size_t i = 0; i < others.size(); ++i) {
            EXPECT_FALSE(light.tracks()[i].channel);
            EXPECT_EQ(light.tracks()[i].fileTrack, others[i]->fileTrack);
            EXPECT_EQ(metaEvents(light, light.tracks()[i]), metaEvents(full, *others[i]));
        }
    }
}

// The analysis reads the conductor and is handed the texts: the same tempo track and last end as the lighter
// reading, and exactly the text and marker events of its ordinary tracks, in their order, viewing the bytes read.
TEST(MidiFile, TheConductorReadingHandsOverTheTextsAndKeepsNoTrack)
{
    for (const auto& [what, bytes] : readingShapes()) {
        SCOPED_TRACE(what);
        const MidiFile light = MidiFile::parse(bytes, MidiFile::Keep::withoutChannelEvents);
        // Type 0x01 is a text and 0x06 a marker; names and other meta events must not reach the
        // callback.
        std::vector<std::pair<double, std::string>> expected;
        for (const auto& track : light.tracks())
            for (const auto& e : track.events)
                if (e.kind == Kind::meta && (e.metaType() == 0x01 || e.metaType() == 0x06))
                    expected.push_back({e.time, std::string(light.data(e))});

        std::vector<std::pair<double, std::string>> handed;
        const MidiFile conductor = MidiFile::parseConductor(bytes, [&](double time, std::string_view data) {
            // An empty view may point anywhere; any other must lie wholly inside bytes, which
            // shows that the text was not copied before it was handed over.
            EXPECT_TRUE(data.empty() || (data.data() >= bytes.data() && data.data() + data.size() <= bytes.data() + bytes.size()));
            handed.push_back({time, std::string(data)});
        });
        EXPECT_EQ(handed, expected);
        EXPECT_TRUE(conductor.tracks().empty());
        EXPECT_EQ(conductor.lastEventEnd(), light.lastEventEnd()); // bit for bit
        ASSERT_EQ(conductor.tempoTrack().events.size(), light.tempoTrack().events.size());
        for (std::size_t i = 0; i < light.tempoTrack().events.size(); ++i) {
            const auto& a = conductor.tempoTrack().events[i];
            const auto& b = light.tempoTrack().events[i];
            EXPECT_EQ(std::tuple(a.time, int(a.kind), a.status, a.value, std::string(conductor.data(a))),
                      std::tuple(b.time, int(b.kind), b.status, b.value, std::string(light.data(b))));
        }
    }
}

TEST(MidiFile, RunningStatusReadsLikeFullMessages)
{
    MidiBuilder midi(1, 480);
    midi.tempo(100).track(1);
    for (int i = 0; i < 8; ++i)
        midi.note(60 + i, i * 0.5, 0.25, 2).controlChange(7, i, i * 0.5 + 0.1, 2);
    // The marker at 1 falls inside a run of channel messages; a meta event ends running status, so
    // a status byte has to be written again after it.
    midi.marker("mid-run", 1).note(70, 1, 1, 2);
    const std::string full = midi.bytes();
    const std::string compact = midi.runningStatus().bytes();
    // Shorter bytes show that running status was really written; without this the two files could
    // be equal and the test would prove nothing.
    ASSERT_LT(compact.size(), full.size());

    const MidiFile a = MidiFile::parse(full);
    const MidiFile b = MidiFile::parse(compact);
    ASSERT_EQ(a.tracks().size(), 2u);
    ASSERT_EQ(b.tracks().size(), 2u);
    EXPECT_EQ(notes(a.tracks()[1]), notes(b.tracks()[1]));
    EXPECT_EQ(notes(b.tracks()[1]).size(), 9u);
    // Nine notes and eight controllers make 17. The marker is not among them: it sits in
    // tracks()[0], the list without a channel.
    EXPECT_EQ(b.tracks()[1].events.size(), 17u);
}

TEST(MidiFile, OneDataByteMessagesKeepLaterEventsInPlace)
{
    // Program change and channel pressure carry one data byte; read as two, every later event would shift.
    const std::vector<EventSummary> expected{
        {0, 0xC1, 40, 0, 0},    {0.25, 0xC1, 41, 0, 0}, {0.5, 0x91, 60, 100, 1},
        {0.75, 0xD1, 30, 0, 0}, {1, 0xD1, 31, 0, 0},    {1.25, 0x91, 62, 100, 0.5},
        {2, 0x91, 64, 100, 1},
    };
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "running status" : "full status bytes");
        MidiBuilder midi(0, 96);
        // With running status the program change at 0.25 is a delta time and one data byte. A
        // reader taking two data bytes there would swallow the next delta time.
        midi.programChange(40, 0, 1).programChange(41, 0.25, 1).note(60, 0.5, 1, 1);
        midi.channelPressure(30, 0.75, 1).channelPressure(31, 1, 1).note(62, 1.25, 0.5, 1).note(64, 2, 1, 1);
        midi.runningStatus(running);
        std::vector<EventSummary> events;
        try {
            const MidiFile file = MidiFile::parse(midi.bytes());
            ASSERT_EQ(file.tracks().size(), 1u);
            EXPECT_EQ(file.tracks()[0].channel, 1);
            for (const auto& e : file.tracks()[0].events)
                events.push_back({e.time, e.status, e.data1, e.data2, e.kind == Kind::note ? e.duration() : 0});
        } catch (const MidiFileError& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(events, expected);
    }
}

TEST(MidiFile, SplitsChannelsIntoTracksAndGathersConductorEvents)
{
    MidiBuilder midi(1, 96);
    midi.tempo(120).timeSignature(3, 4).text("conductor text").meta(0x03, "Tempo track name").note(40, 0, 1, 3);
    midi.marker("Downbeat", 1).meta(0x59, std::string("\x02\x00", 2), 1);
    midi.track(1).meta(0x03, "Strings").note(60, 0, 1, 9).note(62, 1, 1, 0).tempo(90, 2).marker("Hit", 3)
        .smpteOffset({0x61, 0, 0, 0, 0});
    const MidiFile file = MidiFile::parse(midi.bytes());

    // The conductor track's texts and markers are named hits: they stay with its ordinary events.
    std::vector<std::uint8_t> tempoTrackMeta;
    for (const auto& e : file.tempoTrack().events)
        tempoTrackMeta.push_back(e.kind == Kind::tempo ? 0x51 : e.metaType());
    // Events of both file tracks are merged by time: tempo, time signature, name and the second
    // track's offset 0x54, then the key signature 0x59 at 1 and the second track's tempo at 2.
    EXPECT_EQ(tempoTrackMeta, (std::vector<std::uint8_t>{0x51, 0x58, 0x03, 0x54, 0x59, 0x51}));
    EXPECT_EQ(file.tempoTrack().events[5].time, 2);
    // The file stores whole microseconds a quarter note: 60,000,000 / 90 rounds to 666,667, so the
    // tempo read back is a little under 90.
    EXPECT_DOUBLE_EQ(file.tempoTrack().events[5].bpm(), 60'000'000.0 / 666'667);

    ASSERT_EQ(file.tracks().size(), 5u);
    struct Shape {
        int fileTrack;
        std::optional<int> channel;
        std::size_t events;
    };
    // Within a file track the list without a channel comes first and the channels follow in rising
    // order: channel 0 precedes 9 although 9 is struck first. The second track's name and marker
    // make its count of 2; its tempo and offset went to tempoTrack.
    const std::vector<Shape> shapes{{0, std::nullopt, 2}, {0, 3, 1}, {1, std::nullopt, 2}, {1, 0, 1}, {1, 9, 1}};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(file.tracks()[i].fileTrack, shapes[i].fileTrack) << i;
        EXPECT_EQ(file.tracks()[i].channel, shapes[i].channel) << i;
        EXPECT_EQ(file.tracks()[i].events.size(), shapes[i].events) << i;
    }
    EXPECT_EQ(file.data(file.tracks()[0].events[0]), "conductor text");
    EXPECT_EQ(file.tracks()[0].events[1].metaType(), 0x06);
    EXPECT_EQ(file.tracks()[0].events[1].time, 1);
    EXPECT_EQ(file.data(file.tracks()[2].events[1]), "Hit");
    EXPECT_EQ(file.tracks()[4].events[0].channel(), 9);
}

// Channels interleaved in one track come apart in file order, and a short track read after a long one holds only
// its own events.
TEST(MidiFile, InterleavedChannelsSplitInOrderAndTracksStayApart)
{
    MidiBuilder midi(1, 96);
    midi.tempo(120).track(1).runningStatus();
    for (int i = 0; i < 6; ++i)
        midi.note(60 + i, i * 0.5, 1.5, i % 2, 80 + i).controlChange(7, i, i * 0.5 + 0.25, i % 2);
    midi.marker("Late", 3);
    midi.track(2).note(50, 1, 0.5, 1, 99);
    const MidiFile file = MidiFile::parse(midi.bytes());

    ASSERT_EQ(file.tracks().size(), 4u);
    EXPECT_EQ(file.tracks()[0].events.size(), 1u);
    EXPECT_EQ(file.data(file.tracks()[0].events[0]), "Late");
    EXPECT_EQ(notes(file.tracks()[1]),
              (std::vector<NoteSummary>{{0, 1.5, 60, 80, 64}, {1, 1.5, 62, 82, 64}, {2, 1.5, 64, 84, 64}}));
    EXPECT_EQ(notes(file.tracks()[2]),
              (std::vector<NoteSummary>{{0.5, 1.5, 61, 81, 64}, {1.5, 1.5, 63, 83, 64}, {2.5, 1.5, 65, 85, 64}}));
    // Releases fall after later events of the same channel, so a list ordered by releases would
    // fail: on channel 0 the starts run 0, 0.25, 1, 1.25, 2, 2.25.
    for (const std::size_t list : {1u, 2u}) {
        const auto& events = file.tracks()[list].events;
        EXPECT_EQ(events.size(), 6u);
        EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                                   [](const auto& a, const auto& b) { return a.time < b.time; }));
    }
    EXPECT_EQ(file.tracks()[3].fileTrack, 2);
    EXPECT_EQ(file.tracks()[3].channel, 1);
    EXPECT_EQ(notes(file.tracks()[3]), (std::vector<NoteSummary>{{1, 0.5, 50, 99, 64}}));
    EXPECT_EQ(file.tracks()[3].events.size(), 1u);
    EXPECT_DOUBLE_EQ(file.lastEventEnd(), 4.0) << "the last note's end, after the later marker";
}

TEST(MidiFile, FormatZeroAndTwoKeepTextInOrdinaryTracks)
{
    for (int format : {0, 2}) {
        MidiBuilder midi(format, 96);
        midi.tempo(60).text("Start", 0).note(60, 0, 2);
        if (format == 2)
            midi.track(1).tempo(90).text("Second pattern", 0).note(62, 0, 1);
        const MidiFile file = MidiFile::parse(midi.bytes());
        EXPECT_EQ(file.format(), format);
        EXPECT_EQ(file.tempoTrack().events.size(), format == 0 ? 1u : 2u);
        // Format 0 has one file track, which gives a text list and a channel list; format 2 has
        // two such tracks here, so four lists, and the tempo events of both land in tempoTrack.
        const std::size_t trackCount = format == 0 ? 2u : 4u;
        ASSERT_EQ(file.tracks().size(), trackCount);
        EXPECT_EQ(file.data(file.tracks()[0].events[0]), "Start");
        EXPECT_EQ(notes(file.tracks()[1]), (std::vector<NoteSummary>{{0, 2, 60, 100, 64}}));
    }
}

TEST(MidiFile, SkipsSysexEscapesAndUnknownChunksAndStopsAtEndOfTrack)
{
    const std::string events = std::string("\x00\xF0\x05\x7E\x7F\x09\x01\xF7", 8)   // GM reset
        + std::string("\x10\xF7\x03\xF8\xFA\xFC", 6)                                 // escaped realtime bytes
        + std::string("\x10\x90\x3C\x40\x20\x3C\x00", 7)                             // note, running status off
        + endOfTrack + std::string("\x00\x90\x3E\x40", 4);                           // ignored after the end
    // At 16 ticks a quarter note, the two deltas of 0x10 put the escape at 1 and the note at 2.
    // The release follows 0x20 = 32 ticks later as bare data bytes 3C 00: same status, velocity 0,
    // so the length is 2 and the release velocity 0. The XFIH chunk is passed over by its length
    // of 3 and does not count as the one declared track.
    const std::string bytes = header(0, 1, 16) + "XFIH" + std::string("\0\0\0\3abc", 7) + trackChunk(events);
    const MidiFile file = MidiFile::parse(bytes);
    ASSERT_EQ(file.tracks().size(), 2u);
    EXPECT_EQ(file.tracks()[0].events.size(), 2u);
    EXPECT_EQ(file.tracks()[0].events[0].kind, Kind::sysex);
    EXPECT_EQ(file.tracks()[0].events[1].time, 1);
    EXPECT_EQ(notes(file.tracks()[1]), (std::vector<NoteSummary>{{2, 2, 60, 64, 0}}));
}

TEST(MidiFile, FramesTimedDivisionBecomesQuarterNotesAt120BPM)
{
    // 30 frames of 4 ticks: 120 ticks a second, two quarter notes.
    const std::string events = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) + std::string("\x00\x90\x3C\x40", 4)
        + std::string("\x81\x70\x80\x3C\x40", 5) + endOfTrack;
    // The delta 81 70 is 128 + 112 = 240 ticks, two seconds at 120 ticks a second and so 4 quarter
    // notes. The tempo event is read but not kept, since frames already fix the length of a tick.
    const MidiFile file = MidiFile::parse(header(0, 1, 0xE204) + trackChunk(events));
    EXPECT_TRUE(file.tempoTrack().events.empty());
    ASSERT_EQ(file.tracks().size(), 1u);
    EXPECT_EQ(notes(file.tracks()[0]), (std::vector<NoteSummary>{{0, 4, 60, 64, 64}}));
}
