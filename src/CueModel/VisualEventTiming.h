#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <utility>
#include <vector>

class MIDIParser;
// CueModel/StreamerConfig.h, which includes this header.
struct StreamerConfig;
struct PunchConfig;
struct FlutterConfig;

// What an event follows when the cue's MIDI file is replaced: its time in the picture or its
// bar and beat in the music. An absent lock behaves as `picture`.
enum class VisualTimingLock { picture, music };

template <>
struct EnumTexts<VisualTimingLock> {
    static constexpr std::array cases{std::pair{VisualTimingLock::picture, std::string_view("Picture")},
                                      std::pair{VisualTimingLock::music, std::string_view("Music")}};
};

// A streamer's travel length in seconds, quarter notes or bars, turned into seconds through the
// tempo map and meters of the cue's MIDI file.
struct StreamerTravel {
    enum class Unit { seconds, quarters, bars };

    Unit unit = Unit::seconds;
    double value = 0;

    // The largest value each unit counts (larger values count as this).
    static double cap(Unit unit);

    // The travel time in seconds of a streamer whose hit point is at `endingAt` (project time).
    // At least 0.001 s, except that a seconds travel gives its capped value; an unusable value
    // (zero, negative, not finite) gives 2.5 s.
    double duration(double endingAt, const MIDIParser& parser) const;

    Json toJSON() const;
    static StreamerTravel fromJSON(const Json& json);

    bool operator==(const StreamerTravel&) const = default;
};

template <>
struct EnumTexts<StreamerTravel::Unit> {
    static constexpr std::array cases{
        std::pair{StreamerTravel::Unit::seconds, std::string_view("Seconds")},
        std::pair{StreamerTravel::Unit::quarters, std::string_view("Quarter Notes")},
        std::pair{StreamerTravel::Unit::bars, std::string_view("Bars")}};
};

// Moving visual events from one analysis of a cue's MIDI file to another.
namespace VisualEventRetime {

// The streamers after the old analysis is replaced by the new one: music-locked streamers keep
// their bar and beat, the others their time; every travel-based duration is recomputed with the
// new analysis. Same order, number and identities.
std::vector<StreamerConfig> streamers(const std::vector<StreamerConfig>& streamers, const MIDIParser& oldParser,
                                      const MIDIParser& newParser);

// Music-locked punches and flutters move by the same rule; every other field stays.
std::vector<PunchConfig> punches(const std::vector<PunchConfig>& punches, const MIDIParser& oldParser,
                                 const MIDIParser& newParser);
std::vector<FlutterConfig> flutters(const std::vector<FlutterConfig>& flutters, const MIDIParser& oldParser,
                                    const MIDIParser& newParser);

// Where a music-locked event at `time` lands in the new file: the same bar and beat number
// (before 0 s, scaled by the ratio of the two first tempos). A time that is not finite stays.
double musicLockedTime(double time, const MIDIParser& oldParser, const MIDIParser& newParser);

} // namespace VisualEventRetime
