#pragma once

#include "Platform/Error.h"

#include <filesystem>
#include <string>

// The framing image: a transparent PNG of the export size with opaque black bars at top and bottom, so a
// picture of the chosen letterbox aspect ratio shows between them.
namespace FramingOverlayExporter {

// The largest side accepted; the exports pass at most 3840 x 2160.
inline constexpr int maxSide = 16384;

// The error of this writer for a code (1 to 4) and its message.
Error exportError(int code, std::string message);

// The height of each bar: half of what a picture of that ratio leaves of the height, rounded up; 0 when
// the picture fills the height (a ratio at or below the image's own, 0 or not a number).
int barHeight(int width, int height, double letterboxAspectRatio);

// Writes the PNG at `to` (an existing file stays whole until the new one is complete). Throws code 1 for
// a size below 1 or above maxSide, 3 or 4 when the PNG cannot be encoded, or the file's own Error.
void exportOverlay(const std::filesystem::path& to, int width, int height, double letterboxAspectRatio);

} // namespace FramingOverlayExporter
