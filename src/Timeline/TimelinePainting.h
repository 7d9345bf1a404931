#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

class QPainter;

// Fills for the timeline's tall, numerous shapes. Qt's raster engine hands a fill of more than
// about a hundred spans to its thread pool and waits for it; a timeline paint makes hundreds of
// such fills, and the hand-offs cost far more than the fills. These helpers fill in horizontal
// bands small enough to stay on the painting thread; what is drawn is the same.
namespace TimelinePainting {

// A rectangle, without antialiasing.
void fillRect(QPainter& painter, const QRectF& rect, const QColor& color);
// A path with the painter's antialiasing.
void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush);
// A path's outline with a pen, filled as a path.
void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen);

// A rounded rectangle's area, and the ring of `lineWidth` just inside its outline: antialiased
// corners, the long straight middle filled as plain rectangles.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color);
void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth,
                             const QColor& color);

} // namespace TimelinePainting
