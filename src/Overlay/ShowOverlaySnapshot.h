#pragma once

#include "Show/ShowCueTiming.h"
#include "Show/ShowOverlayStyle.h"

#include <string>
#include <utility>
#include <vector>

struct OverlayTextLayer;

// A value copy of everything the show texts (timecode, next cue, countdown) need, filled by the
// show model for the active act. Being a plain value, an export thread may draw from it.
struct ShowOverlaySnapshot {
    ShowOverlayStyle timecode;
    ShowOverlayStyle nextCue;
    ShowOverlayStyle countdown;
    std::vector<ShowCueTiming> cues;                // to tell whether a cue is presented at a time
    std::vector<ShowCueEntrance> scheduledEntrances; // in time order
    double origin = 0;                               // the act's start timecode in seconds
    double cueStart = 0;                             // start of the selected cue on the act's film
    double frameRate = 24;
    bool dropFrame = false;
    bool onlyInGaps = false; // the next-cue and countdown texts only while no cue is presented
    std::string prefix = "Next Cue:";
    std::string countdownPrefix;

    // The texts at a show time: the timecode, then, when a later entrance exists and is allowed,
    // the next cue and the countdown to it.
    std::vector<std::pair<std::string, ShowOverlayStyle>> labels(double at) const;
    // The same labels as one-line text layers (defined with the text renderer).
    std::vector<OverlayTextLayer> textLayers(double at) const;

    bool operator==(const ShowOverlaySnapshot&) const = default;
};
