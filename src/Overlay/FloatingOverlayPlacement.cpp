/*
 * Converts overlay positions between global screen coordinates and offsets from a display's
 * corner, keeps requested frames on the display, and turns the remembered positions into stored
 * bytes and back. Nothing here clamps on its own: `of`, `frame`, `record` and the loaders take
 * numbers as they come, so a caller that needs a frame on the display passes it through `fitted`.
 * Reading JSON throws on bad data; `load` and `encoded` turn those exceptions into absent values.
 */
#include "Overlay/FloatingOverlayPlacement.h"

#include <algorithm>
#include <cmath>

FloatingOverlayRect FloatingOverlayPlacement::frame(const FloatingOverlayRect& display) const
{
    return {display.x + x, display.y + y, width, height()};
}

// The inverse of `frame`. The frame's height is dropped, so a frame that is not 16:9 comes back
// from `frame` with a different height.
FloatingOverlayPlacement FloatingOverlayPlacement::of(const FloatingOverlayRect& frame, const std::string& id,
                                                      const FloatingOverlayRect& display)
{
    return {id, frame.x - display.x, frame.y - display.y, frame.width};
}

double FloatingOverlayPlacement::largestWidth(const FloatingOverlayRect& display)
{
    // The tighter of height and width decides: 2560 by 1080 gives 1920 from the height, 1920 by
    // 1200 gives 1920 from the width. The floor of 1 keeps the width positive for an empty
    // display.
    return std::max(std::min(display.height * 16.0 / 9.0, display.width), 1.0);
}

FloatingOverlayRect FloatingOverlayPlacement::fitted(const FloatingOverlayRect& requested, const FloatingOverlayRect& display)
{
    const double maximum = largestWidth(display);
    // Lowering the minimum to the maximum keeps the bounds from crossing: a display 200 wide and
    // 200 high gets 200 for both, not a minimum of 240.
    const double minimum = std::min(maximum, minimumWidth);
    const double wanted = std::isfinite(requested.width) ? requested.width : defaultWidth;
    const double w = std::min(std::max(wanted, minimum), maximum);
    const double h = 9.0 * w * 0.0625;
    const double left = std::isfinite(requested.x) ? requested.x : display.x;
    // Without a usable origin the panel starts at the display's bottom edge.
    const double top = std::isfinite(requested.y) ? requested.y : display.bottom() - h;
    // The size must be settled first, since the far limit depends on it. With a display from 0 to
    // 1920 and a width of 960, a requested x of 1500 becomes 960.
    const double x = std::min(std::max(left, display.x), display.right() - w);
    const double y = std::min(std::max(top, display.y), display.bottom() - h);
    return {x, y, w, h};
}

Json FloatingOverlayPlacement::toJSON() const
{
    Json json = Json::object();
    json["displayID"] = displayID;
    json["x"] = StoredFormat::encode(x);
    json["y"] = StoredFormat::encode(y);
    json["width"] = StoredFormat::encode(width);
    return json;
}

FloatingOverlayPlacement FloatingOverlayPlacement::fromJSON(const Json& json)
{
    FloatingOverlayPlacement placement;
    placement.displayID = StoredFormat::required<std::string>(json, "displayID");
    placement.x = StoredFormat::required<double>(json, "x");
    placement.y = StoredFormat::required<double>(json, "y");
    placement.width = StoredFormat::required<double>(json, "width");
    return placement;
}

Json FloatingOverlayPlacements::toJSON() const
{
    Json json = Json::object();
    json["selectedDisplayID"] = selectedDisplayID;
    Json entries = Json::object();
    for (const auto& [id, placement] : displays)
        entries[id] = placement.toJSON();
    json["displays"] = std::move(entries);
    return json;
}

FloatingOverlayPlacements FloatingOverlayPlacements::fromJSON(const Json& json)
{
    FloatingOverlayPlacements placements;
    placements.selectedDisplayID = StoredFormat::required<std::string>(json, "selectedDisplayID");
    const Json* entries = StoredFormat::find(json, "displays");
    if (!entries)
        throw DecodingError(DecodingError::Kind::keyNotFound, "displays", "required");
    if (!entries->is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, "displays", "expected an object");
    // One unreadable entry fails the whole set. The error gains the entry's id and then
    // "displays", innermost first, so it names the place that failed.
    for (const auto& [id, value] : entries->items()) {
        try {
            placements.displays[id] = StoredFormat::decode<FloatingOverlayPlacement>(value);
        } catch (const DecodingError& error) {
            throw error.within(id).within("displays");
        }
    }
    return placements;
}

FloatingOverlayPlacement FloatingOverlayPlacements::placementFor(const std::string& displayID,
                                                                 const FloatingOverlayPlacement& current) const
{
    // The current placement is tested first because it may differ from the one last recorded for
    // the same display.
    if (current.displayID == displayID)
        return current;
    if (auto found = displays.find(displayID); found != displays.end())
        return found->second;
    FloatingOverlayPlacement placement;
    placement.displayID = displayID;
    return placement;
}

void FloatingOverlayPlacements::record(const FloatingOverlayPlacement& placement)
{
    if (placement.displayID.empty())
        return;
    selectedDisplayID = placement.displayID;
    displays[placement.displayID] = placement;
}

namespace {

template <class T>
std::optional<T> decoded(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return std::nullopt;
    try {
        return StoredFormat::decode<T>(StoredFormat::parse(*bytes));
    } catch (const std::exception&) {
        return std::nullopt; // unreadable data counts as none
    }
}

} // namespace

FloatingOverlayPlacements::Loaded FloatingOverlayPlacements::load(const std::optional<std::string>& stored,
                                                                   const std::optional<std::string>& legacy)
{
    Loaded loaded;
    if (auto placements = decoded<FloatingOverlayPlacements>(stored)) {
        loaded.remembered = std::move(*placements);
        // A selected id with no entry leaves the default placement, whose display is empty. The
        // legacy value is still not consulted, because the set itself was readable.
        if (auto found = loaded.remembered.displays.find(loaded.remembered.selectedDisplayID);
            found != loaded.remembered.displays.end())
            loaded.placement = found->second;
        return loaded;
    }
    if (auto placement = decoded<FloatingOverlayPlacement>(legacy)) {
        loaded.placement = *placement;
        // Recording puts the old placement into the set, so the next `encoded` includes it. With
        // an empty display id it becomes the current placement but the set stays empty.
        loaded.remembered.record(*placement);
    }
    return loaded;
}

std::optional<std::string> FloatingOverlayPlacements::encoded() const
{
    try {
        return StoredFormat::dump(toJSON());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
