/*
 * Turns a colour word into a palette entry and hands it, with the playhead's position, to the
 * state, which makes the streamer.
 */
#include "Workspace/StreamerColorKeys.h"

#include "State/AppState.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace StreamerColorKeys {

std::optional<PaletteColor> paletteColorNamed(const std::vector<PaletteColor>& palette, std::string_view word)
{
    for (const PaletteColor& color : palette) {
        std::string name = color.name;
        // Just the palette's name is lower-cased: "Red" matches the word "red", while a word given
        // as "Red" matches nothing.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == word)
            return color;
    }
    return std::nullopt;
}

void addStreamerNamed(AppState& state, std::string_view word)
{
    state.addNewStreamer(state.playheadPosition(), paletteColorNamed(state.colorPalette(), word));
}

} // namespace StreamerColorKeys
