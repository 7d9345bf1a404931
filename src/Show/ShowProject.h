#pragma once

#include "Platform/Uuid.h"
#include "Project/RecordingSettings.h"

#include <optional>
#include <string>
#include <vector>

// One cue of an act.
struct ShowCue {
    Uuid id;
    std::string name;
    bool enabled = true;
    std::optional<Uuid> midiRevision; // names the cue's MIDI file in the package when present

    bool operator==(const ShowCue&) const = default;
};

// One act: its film's start timecode and frame rate, and its cues.
struct ShowAct {
    Uuid id;
    std::string name;
    std::string origin = "01:00:00:00"; // ";" before the frames marks drop frame
    double frameRate = 24;
    std::vector<ShowCue> cues;
    std::optional<Uuid> selectedCueID;

    bool operator==(const ShowAct&) const = default;
};

// The open show: its acts and the one being worked on.
struct ShowProject {
    std::string name;
    std::vector<ShowAct> acts;
    std::optional<Uuid> selectedActID;
    std::optional<RecordingSettings> recordingSettings;

    bool operator==(const ShowProject&) const = default;
};
