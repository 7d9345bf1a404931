#pragma once

#include "Click/ClickBeat.h"
#include "Click/ClickPulse.h"
#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MIDIParser;

// One click event of a cue: a click-out, a click-in or a pulse change at a bar and beat of the
// cue's MIDI file (bar 1 is the file's first bar).
struct ClickEvent {
    enum class Kind { clickOut, clickIn, pulse };

    ClickEvent() = default;
    // A new event (with a fresh identifier) at a bar and beat.
    ClickEvent(std::int64_t bar, std::int64_t beat, Kind kind, std::optional<ClickPulse> pulse = std::nullopt)
        : bar(bar), beat(beat), kind(kind), pulse(pulse)
    {
    }

    Uuid id = Uuid::random();
    std::int64_t bar = 1;
    std::int64_t beat = 1;
    Kind kind = Kind::clickOut;
    std::optional<ClickPulse> pulse; // a pulse change without one clicks the automatic pulse

    bool isGate() const { return kind != Kind::pulse; }

    // Stored inside the cue project: "id", "bar", "beat", "kind" and, when present, "pulse".
    // Reading throws DecodingError on a missing key or an unknown text; nothing is repaired.
    Json toJSON() const;
    static ClickEvent fromJSON(const Json& json);
    // The label in lists and on the timeline: the kind, or the pulse of a pulse change.
    std::string_view title() const;

    bool operator==(const ClickEvent&) const = default;
};

template <>
struct EnumTexts<ClickEvent::Kind> {
    static constexpr std::array cases{std::pair{ClickEvent::Kind::clickOut, std::string_view("clickOut")},
                                      std::pair{ClickEvent::Kind::clickIn, std::string_view("clickIn")},
                                      std::pair{ClickEvent::Kind::pulse, std::string_view("pulse")}};
};

std::string_view title(ClickEvent::Kind kind);

// The rules every consumer of stored click events goes through.
namespace ClickAutomation {

// Identifies the click-out made from a legacy project's click-out setting.
extern const Uuid legacyID;

// At most one gate and one pulse change per bar and beat (the latest stored wins), unique
// identifiers, positions within 1 ... 1,000,000, in time order with the gate first.
std::vector<ClickEvent> normalized(const std::vector<ClickEvent>& events);

// Seconds of an event's bar and beat, limited to the music.
double time(const ClickEvent& event, const MIDIParser& parser);

// The beats (ascending) that the click-in/click-out gates and the stop time let through.
std::vector<ClickBeat> applying(const std::vector<ClickBeat>& beats, const std::vector<ClickEvent>& events,
                                const MIDIParser& parser, std::optional<double> stopAt);

} // namespace ClickAutomation
