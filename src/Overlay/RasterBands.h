#pragma once

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// Large fills of the overlay are made in bands of a few device lines: Qt hands a fill of more than
// about a hundred spans to its worker threads, and on a busy machine their wake-ups cost far more
// than the fill itself. Unsmoothed rectangles are one span a line; smoothed shapes up to three.
namespace RasterBands {

inline constexpr int rectLines = 64;
inline constexpr int smoothLines = 30;

// Calls `fill(bandTop, bandBottom)` for bands of `lines` device lines covering top...bottom
// (in the painter's units), each band's edges on whole device lines.
template <class Fill>
void forBands(QPainter& painter, double top, double bottom, int lines, Fill&& fill)
{
    const double scale = painter.worldTransform().m22();
    const double offset = painter.worldTransform().dy();
    if (!(scale > 0)) {
        fill(top, bottom);
        return;
    }
    const int first = static_cast<int>(std::floor(top * scale + offset));
    const int last = static_cast<int>(std::ceil(bottom * scale + offset));
    for (int y = first; y < last; y += lines) {
        const double bandTop = std::max(top, (y - offset) / scale);
        const double bandBottom = std::min(bottom, (std::min(y + lines, last) - offset) / scale);
        fill(bandTop, bandBottom);
    }
}

// A smoothed path filled band by band, each band clipped to its lines.
inline void fillPath(QPainter& painter, const QPainterPath& path, const QColor& color)
{
    const QRectF bounds = path.boundingRect();
    forBands(painter, bounds.top(), bounds.bottom(), smoothLines, [&](double top, double bottom) {
        painter.save();
        painter.setClipRect(QRectF(bounds.left() - 1, top, bounds.width() + 2, bottom - top), Qt::IntersectClip);
        painter.fillPath(path, color);
        painter.restore();
    });
}

} // namespace RasterBands
