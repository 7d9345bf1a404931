#pragma once

#include "Overlay/AppearanceElement.h"
#include "Platform/Uuid.h"
#include "Show/ShowCueTiming.h"

#include <string>
#include <variant>
#include <vector>

// What carries a font: an overlay text of the appearance settings, or a card of the live run list.
struct OverlayFontTarget {
    enum class Kind { overlay, card };
    std::variant<AppearanceElement, Uuid> payload;

    static OverlayFontTarget overlay(AppearanceElement element) { return {element}; }
    static OverlayFontTarget card(const Uuid& id) { return {id}; }
    Kind kind() const { return payload.index() == 0 ? Kind::overlay : Kind::card; }
    const AppearanceElement* element() const { return std::get_if<AppearanceElement>(&payload); }
    const Uuid* cardID() const { return std::get_if<Uuid>(&payload); }

    bool operator==(const OverlayFontTarget&) const = default;
};

// One drawn text whose font family is not installed.
struct OverlayFontIssue {
    OverlayFontTarget target;
    std::string name; // as the user knows the text: "Counter", "Cue Name", ...
    std::string font; // the family that was looked for

    // "font-overlay-<element>" or "font-card-<UUID>".
    std::string id() const;

    bool operator==(const OverlayFontIssue&) const = default;
};

// Whether the cue texts and the upcoming-cue texts of a show are on screen within an exported span
// of the act's film timeline.
namespace OverlayFontAudit {

// Some enabled cue is shown (lead-in to end plus post-roll) somewhere strictly inside [start, end).
bool includesCueText(const std::vector<ShowCueTiming>& timings, double start, double end);

// Some later cue exists to announce within the span; with `onlyInGaps` only at a moment when no
// cue is on screen.
bool includesUpcomingText(const std::vector<ShowCueTiming>& timings, double start, double end, bool onlyInGaps);

} // namespace OverlayFontAudit
