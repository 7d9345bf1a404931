#pragma once

#include "Platform/Uuid.h"

#include <string>
#include <vector>

// The timing row of one cue of an act, in seconds from the act origin.
struct ShowCueTiming {
    Uuid id;
    std::string name;
    double start = 0;
    double duration = 0;
    double leadIn = 0;     // before `start`, the cue is already shown
    bool enabled = true;
    double postRoll = 0;   // after its end, the cue stays presented
    bool operator==(const ShowCueTiming&) const = default;
};

// The moment at which `cue` becomes the current cue.
struct ShowCueEntrance {
    ShowCueTiming cue;
    double time = 0;
    bool operator==(const ShowCueEntrance&) const = default;
};

// Two enabled cues of which `earlier` still runs just after `later` starts.
struct ShowCueOverlap {
    ShowCueTiming earlier;
    ShowCueTiming later;
    // The identifiers of both cues, joined without a separator.
    std::string id() const { return earlier.id.toString() + later.id.toString(); }
    bool operator==(const ShowCueOverlap&) const = default;
};

// Enabled cues that run into each other, in time order: each cue after the first starts while an
// earlier one of them still runs. Every overlapping pair lies within one group.
struct ShowCueOverlapGroup {
    std::vector<ShowCueTiming> cues;
    // How long two or more of the cues run at once, in seconds.
    double overlapLength = 0;
    bool operator==(const ShowCueOverlapGroup&) const = default;
};
