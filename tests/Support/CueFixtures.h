#pragma once

#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "Show/ShowCueTiming.h"
#include "Show/ShowProject.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora::test {

// A parsed cue from a builder, shared the way the state holds it.
inline std::shared_ptr<const MIDIParser> parsedCue(const MidiBuilder& midi)
{
    return std::make_shared<const MIDIParser>(MIDIParser::fromData(midi.bytes()));
}

// Streamers, punches and flutters with a new id and only their timing set.
inline StreamerConfig streamerAt(double punchTime, double duration)
{
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = punchTime;
    streamer.duration = duration;
    return streamer;
}

// A streamer as one made in the app is drawn: 2% of the picture's width, in `colour` (white unless given).
inline StreamerConfig drawnStreamerAt(double punchTime, double duration, std::optional<PaletteColor> colour = std::nullopt)
{
    StreamerConfig streamer = streamerAt(punchTime, duration);
    streamer.widthProportion = 0.02;
    streamer.color = colour ? *colour : PaletteColor(Uuid::random(), "White", "#FFFFFF");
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

// A cue of a show with a new id, 4 s long, starting at the timecode `start`.
inline ShowCue showCueAt(const std::string& name, const std::string& start)
{
    ShowCue cue;
    cue.id = Uuid::random();
    cue.name = name;
    cue.project.smpteTimecode = start;
    cue.duration = 4;
    return cue;
}

// A show cue's timing with a new id.
inline ShowCueTiming showCueTiming(const std::string& name, double start, double duration, bool enabled = true,
                                   double leadIn = 0)
{
    ShowCueTiming timing;
    timing.id = Uuid::random();
    timing.name = name;
    timing.start = start;
    timing.duration = duration;
    timing.enabled = enabled;
    timing.leadIn = leadIn;
    return timing;
}

// A show of two acts and three cues: "1m1" at 01:00:10:00 and "1m2" at 01:01:00:00 in the first,
// "2m1" at 01:00:00:00 in "Act 2", which runs at 25 fps.
inline ShowProject twoActShowProject(const std::string& name)
{
    ShowProject show(name);
    show.acts[0].cues = {showCueAt("1m1", "01:00:10:00"), showCueAt("1m2", "01:01:00:00")};
    ShowAct second;
    second.id = Uuid::random();
    second.name = "Act 2";
    second.frameRate = 25;
    second.cues = {showCueAt("2m1", "01:00:00:00")};
    show.acts.push_back(second);
    return show;
}

// The id of the show's cue named `name`; when it has none, a test failure and a new id.
inline Uuid cueIDNamed(const ShowProject& show, const std::string& name)
{
    for (const ShowCue& cue : show.allCues())
        if (cue.name == name)
            return cue.id;
    ADD_FAILURE() << "no cue " << name;
    return {};
}

} // namespace velmora::test
