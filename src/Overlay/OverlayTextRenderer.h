#pragma once

#ifndef Q_MOC_RUN
#include "Show/ShowOverlayStyle.h"
#endif

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

// How a run of overlay text is drawn: font (underline included), colour with the style's opacity
// as alpha, and the paragraph alignment. A line too long for its frame ends in an ellipsis.
struct OverlayTextAttributes {
    QFont font;
    QColor color;
    bool underline = false;
    Qt::Alignment alignment = Qt::AlignHCenter;
};

// One stretch of a layer's text in one colour.
struct OverlayTextRun {
    QString text;
    QColor color;
};

// One overlay text: a single line in one font, made of runs that differ only in colour, and the
// style it was made from. A plain value: export threads lay out and draw copies of it.
struct OverlayTextLayer {
    std::vector<OverlayTextRun> runs;
    QFont font;
    Qt::Alignment alignment = Qt::AlignHCenter;
    ShowOverlayStyle style;

    QString text() const;
};

// Lays out and draws the overlay texts on the 1920 x 1080 reference canvas, identically for every
// surface and every export frame. Pure functions apart from the font cache; any thread.
namespace OverlayTextRenderer {

using Layer = OverlayTextLayer;
using Attributes = OverlayTextAttributes;

// The style's attributes; a given colour takes the place of the style's colour, and either way
// the alpha is the style's opacity.
Attributes attributes(const ShowOverlayStyle& style, std::optional<QColor> color = std::nullopt);
// Every line-break character becomes one space (a CR LF pair two).
QString oneLine(const QString& text);
// A one-line layer in the style's own colour.
Layer layer(const std::string& text, const ShowOverlayStyle& style);
// A layer of runs, each already one line, in the style's font.
Layer layer(std::vector<OverlayTextRun> runs, const ShowOverlayStyle& style);

// The natural one-line size of a layer's text.
QSizeF textSize(const Layer& layer);
// The layer's frame on the reference canvas for a text of the given size (padding 24 x 12).
QRectF frame(const QSizeF& textSize, const ShowOverlayStyle& style);
QRectF frame(const Layer& layer);

// Draws the layers in order (later ones over earlier ones) onto a surface of `surfaceSize`,
// scaling the reference canvas to it. A disabled style or an empty text draws nothing.
void draw(QPainter& painter, const QSizeF& surfaceSize, const std::vector<Layer>& layers);

} // namespace OverlayTextRenderer
