#include "Timeline/TimelinePainting.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace TimelinePainting {

namespace {

constexpr double rectBand = 64; // one span a line
constexpr double pathBand = 16; // up to three spans a line at antialiased edges

} // namespace

void fillRect(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (double top = rect.top(); top < rect.bottom(); top += rectBand)
        painter.fillRect(QRectF(rect.left(), top, rect.width(), std::min(rectBand, rect.bottom() - top)), color);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& brush)
{
    const QRectF bounds = path.boundingRect();
    if (bounds.height() <= pathBand) {
        painter.fillPath(path, brush);
        return;
    }
    // Bands on whole lines, so no line is covered twice where two bands meet.
    for (double top = std::floor(bounds.top()); top < bounds.bottom(); top += pathBand) {
        painter.save();
        painter.setClipRect(QRectF(bounds.left() - 1, top, bounds.width() + 2, pathBand), Qt::IntersectClip);
        painter.fillPath(path, brush);
        painter.restore();
    }
}

namespace {

// Runs `draw` clipped to the rows top ... bottom.
template <class Draw>
void withinRows(QPainter& painter, const QRectF& bounds, double top, double bottom, Draw draw)
{
    if (bottom <= top)
        return;
    painter.save();
    painter.setClipRect(QRectF(bounds.left() - 1, top, bounds.width() + 2, bottom - top), Qt::IntersectClip);
    draw();
    painter.restore();
}

// The rows of the rounded ends, on whole pixels so the pieces never overlap: [top, upper) and
// [lower, bottom). False when the shape is short enough to fill whole.
bool splitRows(const QRectF& rect, double radius, double& upper, double& lower)
{
    const double cap = std::ceil(radius) + 1;
    upper = std::floor(rect.top() + cap);
    lower = std::ceil(rect.bottom() - cap);
    return lower - upper > pathBand;
}

// The same shape cut short: over the rows of one rounded end it covers exactly what the whole
// shape covers there (its other end starts below them), and it is far cheaper to fill.
QRectF topEnd(const QRectF& rect, double radius, double upper)
{
    return QRectF(rect.left(), rect.top(), rect.width(), std::min(rect.height(), upper - rect.top() + radius + 2));
}

QRectF bottomEnd(const QRectF& rect, double radius, double lower)
{
    const double height = std::min(rect.height(), rect.bottom() - lower + radius + 2);
    return QRectF(rect.left(), rect.bottom() - height, rect.width(), height);
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    double upper = 0, lower = 0;
    if (!splitRows(rect, radius, upper, lower)) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        fillPath(painter, path, color);
        return;
    }
    const QRectF top = topEnd(rect, radius, upper), bottom = bottomEnd(rect, radius, lower);
    withinRows(painter, rect, std::floor(rect.top()), upper, [&] { painter.fillPath(roundedRect(top, radius), color); });
    withinRows(painter, rect, lower, std::ceil(rect.bottom()),
               [&] { painter.fillPath(roundedRect(bottom, radius), color); });
    fillRect(painter, QRectF(rect.left(), upper, rect.width(), lower - upper), color);
}

void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, double lineWidth,
                             const QColor& color)
{
    const double innerRadius = std::max(radius - lineWidth, 0.0);
    const auto ring = [&](const QRectF& outer) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRoundedRect(outer, radius, radius);
        path.addRoundedRect(outer.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth), innerRadius, innerRadius);
        return path;
    };
    double upper = 0, lower = 0;
    if (!splitRows(rect, radius, upper, lower)) {
        fillPath(painter, ring(rect), color);
        return;
    }
    const QRectF top = topEnd(rect, radius, upper), bottom = bottomEnd(rect, radius, lower);
    withinRows(painter, rect, std::floor(rect.top()), upper, [&] { painter.fillPath(ring(top), color); });
    withinRows(painter, rect, lower, std::ceil(rect.bottom()), [&] { painter.fillPath(ring(bottom), color); });
    fillRect(painter, QRectF(rect.left(), upper, lineWidth, lower - upper), color);
    fillRect(painter, QRectF(rect.right() - lineWidth, upper, lineWidth, lower - upper), color);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen)
{
    QPainterPathStroker stroker(pen);
    fillPath(painter, stroker.createStroke(path), pen.brush());
}

} // namespace TimelinePainting
