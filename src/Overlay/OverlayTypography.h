#pragma once

#include <QFont>

#include <cstdint>
#include <string>

// The fonts of the overlay texts: one cache for the screen and the export threads (thread-safe).
namespace OverlayTypography {

// A finite size held to 4...250; NaN or infinity gives 52.
double clampedSize(double size);
// "<characters in name>:<name>:<size>:<bold>:<italic>:<scale>", numbers in their shortest form
// with ".0" for whole values: "5:Arial:52.0:false:false:1.0".
std::string cacheKey(const std::string& name, double clampedSize, bool bold, bool italic, double scale);
// The family (an empty name means "Arial") at the clamped size times `scale` in pixels, with the
// traits asked for. A family that is not installed gives the system font, which is never cached.
QFont font(const std::string& name, double size, bool bold, bool italic, double scale = 1);
// Whether the family (or "Arial" for an empty name) is installed, aliases such as Arial's
// metric-compatible face counting as installed.
bool isAvailable(const std::string& name);
// The face the family is drawn with when it is not installed itself but its metric-compatible
// stand-in is ("Liberation Sans" for "Arial"); empty otherwise.
QString standInFace(const std::string& name);
// How many fonts were made rather than taken from the cache; tests read it.
std::uint64_t fontsBuilt();

} // namespace OverlayTypography
