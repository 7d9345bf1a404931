#pragma once

#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "Platform/Uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A reviewed replacement of the open cue's MIDI file: the new analysis and every event as it will
// be afterwards. It carries the document generation it was made under and applies to nothing else.
struct MIDIUpdatePlan {
    // One event whose time the update changes.
    struct Change {
        Uuid id;
        std::string name;
        double before = 0;
        double after = 0;
        bool operator==(const Change&) const = default;
    };

    Uuid id;
    Uuid generation;
    std::optional<Uuid> cueID;
    std::filesystem::path url;
    std::string data; // the chosen file's bytes as read during planning
    std::shared_ptr<const MIDIParser> parser;
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
    std::vector<Change> changes;
};

// Owns one temporary file of MIDI bytes kept by an update; removes it when released.
class MIDIRevisionFile;
