#pragma once

#include "CueModel/MIDIParser.h"
#include "Overlay/ShowOverlaySnapshot.h"
#include "Platform/Uuid.h"
#include "Project/VelmoraProject.h"
#include "Show/ShowProject.h"

#include <filesystem>
#include <optional>

#include <memory>
#include <string>

namespace CueBatchExporter {

// One cue of a cue batch, with everything its file is drawn or clicked from.
struct Item {
    Uuid id;
    std::string name;     // shown in the progress label
    std::string filename; // inside the batch folder
    double duration = 0;  // lead-in + cue + the project's additional video time
    double leadIn = 0;    // seconds of the file before the cue's start
    VelmoraProject project; // with the show's look written onto it
    std::shared_ptr<const MIDIParser> parser;
    ShowOverlaySnapshot overlays; // the show texts drawn in this cue's file
};

} // namespace CueBatchExporter

// One act of an act batch: a copy of the show with that act selected.
struct ActExportItem {
    ShowProject show;
    std::optional<std::filesystem::path> film;
    double frameRate = 24;
    std::string filename;
    double duration = 0;
};
