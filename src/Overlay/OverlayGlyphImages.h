#pragma once

class QColor;
class QFont;
class QPainter;
class QPointF;
class QString;

// Overlay text drawn from glyph images made once. Qt fills every glyph of more than 64 pixels from
// its outline on each draw, which at export sizes costs more than the rest of the frame; here each
// glyph is filled once for its font, scale, colour and quarter-pixel position, then copied onto the
// surface. Thread-safe: the export threads and the screen share the images.
namespace OverlayGlyphImages {

// Draws one line of `text` in `font` and `color` with its baseline starting at `origin` (painter
// units), shaped as QPainter::drawText shapes it (kerning, fallback fonts, the font's underline).
// A painter that rotates, shears or mirrors draws with drawText itself.
void drawText(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font, const QColor& color);

} // namespace OverlayGlyphImages
