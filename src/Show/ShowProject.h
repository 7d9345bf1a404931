#pragma once

#include "Platform/Uuid.h"
#include "Project/RecordingSettings.h"

#include <cstddef>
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

    // Position of the active act: the one named by selectedActID, else the first (0 with no acts).
    std::size_t activeIndex() const
    {
        for (std::size_t i = 0; selectedActID && i < acts.size(); ++i)
            if (acts[i].id == *selectedActID)
                return i;
        return 0;
    }
    // The active act; none for a show without acts.
    const ShowAct* activeAct() const { return acts.empty() ? nullptr : &acts[activeIndex()]; }

    // The act whose cues hold the cue; none when no act does.
    std::optional<Uuid> actID(const Uuid& containingCue) const
    {
        for (const ShowAct& act : acts)
            for (const ShowCue& cue : act.cues)
                if (cue.id == containingCue)
                    return act.id;
        return std::nullopt;
    }

    bool operator==(const ShowProject&) const = default;
};
