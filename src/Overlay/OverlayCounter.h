#pragma once

#include "CueModel/CueCounter.h"
#include "CueModel/PaletteColor.h"
#include "Overlay/OverlayTextRenderer.h"

#include <QColor>

#include <string>
#include <vector>

// The counter text layer of the overlay, built the same way for the screen and for every export frame.
namespace OverlayCounter {

// The end label's colour: the palette's first entry named red (any letter case), read leniently;
// without one, red 1, green 0.15, blue 0.
QColor endColor(const std::vector<PaletteColor>& palette);

// The counter line in the counter style: the lead in `leadColor` and " | ", then the bar and beat in
// the style's own colour; from the music's end on only the end label (one line) in `endColor`.
OverlayTextLayer layer(const CueCounter::Reading& reading, const ShowOverlayStyle& style, const QColor& leadColor,
                       const QColor& endColor, const std::string& endLabel);

} // namespace OverlayCounter
