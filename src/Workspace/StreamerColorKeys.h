#pragma once

#include "CueModel/PaletteColor.h"

#include <optional>
#include <string_view>
#include <vector>

class AppState;

// The streamer colour words of the W, Y, G and R keys, the Edit menu and the "addstreamer" command.
namespace StreamerColorKeys {

// The first palette colour whose name, lower-cased, is `word` (itself lower case); none when no name matches.
std::optional<PaletteColor> paletteColorNamed(const std::vector<PaletteColor>& palette, std::string_view word);

// A new streamer at the playhead in the palette colour named `word`, or in the default colour
// when the palette has none of that name.
void addStreamerNamed(AppState& state, std::string_view word);

} // namespace StreamerColorKeys
