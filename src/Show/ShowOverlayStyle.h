#pragma once

#include "CueModel/StoredFormat.h"

#include <optional>
#include <string>

// The complete style of one overlay text, placed on the 1920 x 1080 reference canvas.
struct ShowOverlayStyle {
    bool enabled = true;
    std::string fontName = "Arial";
    double fontSize = 52;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string colorHex = "#FFFFFF";
    double opacity = 1.0;
    double x = 0.5; // centre as a fraction of the canvas width, used when alignH is absent
    double y = 0.94;
    std::optional<std::string> alignH; // "Left", "Center" or "Right"
    std::optional<std::string> alignV; // "Top", "Center" or "Bottom"
    std::optional<double> offsetX;     // points from the aligned position; absent counts as 0
    std::optional<double> offsetY;     // positive moves up
    bool backgroundEnabled = false;
    std::string backgroundHex = "#000000";
    double backgroundOpacity = 0.65;

    // Every key required except the two alignments and two offsets, which are written only when present.
    Json toJSON() const;
    static ShowOverlayStyle fromJSON(const Json& json);

    bool operator==(const ShowOverlayStyle&) const = default;
};
