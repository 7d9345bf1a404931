#pragma once

#include <QColor>

#include <cstdint>
#include <string_view>

// The colour texts of overlay text styles ("#RRGGBB"), read strictly.
namespace ShowOverlayRenderer {

// The 24-bit value of a colour text: "#" trimmed from both ends, the rest an unsigned 32-bit
// hexadecimal number (optional "+"); an empty or unreadable text gives 0xFFFFFF (white).
std::uint32_t rgbValue(std::string_view text);
// The opaque sRGB colour of a colour text.
QColor color(std::string_view text);

} // namespace ShowOverlayRenderer
