#pragma once

#include "CueModel/StoredFormat.h"

#include <optional>
#include <string>

// The export choices an act remembers for its show and batch exports; the texts are the choices'
// stored texts, checked only when the choices are applied.
struct ShowExportSettings {
    bool matchSource = true;
    double frameRate = 24;
    std::string resolution = "4K (UHD)";
    std::string codec = "proRes4444";
    std::string clickPreset = "preset48_24_stereo";
    std::optional<std::string> filmCodec;
    std::optional<int> filmAudioTrack;

    // Five required keys; the film codec and audio track only when present.
    Json toJSON() const;
    static ShowExportSettings fromJSON(const Json& json);

    bool operator==(const ShowExportSettings&) const = default;
};
