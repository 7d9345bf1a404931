#pragma once

#include "CueModel/StoredFormat.h"

#include <map>
#include <optional>
#include <string>

// A rectangle in global screen coordinates (points, y growing downwards, as the window system
// gives them).
struct FloatingOverlayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool contains(double px, double py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    bool operator==(const FloatingOverlayRect&) const = default;
};

// Where the floating overlay sits on one display: its top-left corner measured from the display's
// top-left corner, and its width; the height always follows at 16:9.
struct FloatingOverlayPlacement {
    std::string displayID; // the display's identifier; empty when none has been chosen yet
    double x = 80;
    double y = 80;
    double width = 960;

    static constexpr double minimumWidth = 240;
    static constexpr double defaultWidth = 960;

    bool operator==(const FloatingOverlayPlacement&) const = default;

    double height() const { return width * 9.0 / 16.0; }
    // The panel's frame on a display with frame `display`.
    FloatingOverlayRect frame(const FloatingOverlayRect& display) const;
    // The placement of `frame` on display `id` with frame `display`.
    static FloatingOverlayPlacement of(const FloatingOverlayRect& frame, const std::string& id,
                                       const FloatingOverlayRect& display);
    // Keeps a requested frame wholly on the display at 16:9, between 240 points wide (or the
    // display's largest 16:9 width when that is smaller) and the largest 16:9 frame the display
    // holds. A non-finite width asks for 960; a non-finite origin starts at the display's
    // bottom-left corner.
    static FloatingOverlayRect fitted(const FloatingOverlayRect& requested, const FloatingOverlayRect& display);
    // The largest 16:9 width the display holds (at least 1).
    static double largestWidth(const FloatingOverlayRect& display);

    // All four keys are required.
    Json toJSON() const;
    static FloatingOverlayPlacement fromJSON(const Json& json);
};

// The last placement used on each display, and which display was saved last.
struct FloatingOverlayPlacements {
    std::string selectedDisplayID;
    std::map<std::string, FloatingOverlayPlacement> displays;

    static constexpr const char* storageKey = "floatingOverlayPlacements.v2";
    static constexpr const char* legacyStorageKey = "floatingOverlayPlacement.v1";

    bool operator==(const FloatingOverlayPlacements&) const = default;

    Json toJSON() const;
    static FloatingOverlayPlacements fromJSON(const Json& json);

    // The placement a display gets when the overlay is put on it: the current one when it is
    // already there, else the one remembered for it, else the default on that display.
    FloatingOverlayPlacement placementFor(const std::string& displayID, const FloatingOverlayPlacement& current) const;
    // Records `placement` for its display and selects it; a placement with no display changes nothing.
    void record(const FloatingOverlayPlacement& placement);

    // What was stored: the remembered set and the current placement. The set under the current
    // key wins when it reads; otherwise the single placement of older versions is taken over;
    // unreadable data counts as none.
    struct Loaded;
    static Loaded load(const std::optional<std::string>& stored, const std::optional<std::string>& legacy);
    // The bytes to store, or nothing when the set cannot be written.
    std::optional<std::string> encoded() const;
};

struct FloatingOverlayPlacements::Loaded {
    FloatingOverlayPlacements remembered;
    FloatingOverlayPlacement placement;
};
