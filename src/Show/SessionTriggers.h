#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <string_view>
#include <utility>

// Which kind of visual event an incoming MIDI trigger makes.
enum class SessionTriggerKind { streamer, punch, flutter };

template <>
struct EnumTexts<SessionTriggerKind> {
    using E = SessionTriggerKind;
    static constexpr std::array cases{std::pair{E::streamer, std::string_view("Streamer")},
                                      std::pair{E::punch, std::string_view("Punch")},
                                      std::pair{E::flutter, std::string_view("Flutter")}};
};

// One MIDI note or controller that triggers a kind of visual event.
struct SessionTriggerMapping {
    SessionTriggerKind kind = SessionTriggerKind::streamer;
    int channel = 0;
    int number = 0;
    bool isControl = false; // a controller rather than a note

    // "kind", "channel", "number" and "isControl", all required.
    Json toJSON() const;
    static SessionTriggerMapping fromJSON(const Json& json);

    bool operator==(const SessionTriggerMapping&) const = default;
};
