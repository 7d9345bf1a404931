#pragma once

#include "State/AppState.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A parsed cue from a builder, shared the way the state holds it.
inline AppState::ParserRef parsedCue(const MidiBuilder& midi)
{
    return std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
}

// A cue at `bpm` in numerator/denominator whose music lasts `quarterNotes` (whole bars).
inline AppState::ParserRef plainCue(double bpm = 120, int numerator = 4, int denominator = 4, double quarterNotes = 16)
{
    return parsedCue(
        plainCueMidi({.quarterNotes = quarterNotes, .bpm = bpm, .numerator = numerator, .denominator = denominator}));
}

inline StreamerConfig streamerAt(double punchTime, double duration)
{
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = punchTime;
    streamer.duration = duration;
    return streamer;
}

inline PunchConfig punchAt(double time)
{
    PunchConfig punch;
    punch.id = Uuid::random();
    punch.punchTime = time;
    return punch;
}

inline FlutterConfig flutterAt(double time, std::int64_t flashes, double interval)
{
    FlutterConfig flutter;
    flutter.id = Uuid::random();
    flutter.flutterTime = time;
    flutter.numFlashes = flashes;
    flutter.interval = interval;
    return flutter;
}

// A state that never touches the user's environment.
class CueTimingTest : public ::testing::Test {
protected:
    AppState app{false};
};

} // namespace velmora::test
