#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The chevron the controls draw themselves, the same with or without an icon theme: two strokes
// with round caps and joins meeting at a point, laid out on a 10 × 10 grid scaled to the box.
struct ChevronSymbol {
    enum class Direction { left, right, down };

    ChevronSymbol() = delete;

    static void paint(QPainter& painter, const QRectF& box, Direction direction, const QColor& color);
    // An icon that draws the chevron at any size: in `color`, or `disabledColor` for a disabled control.
    static QIcon icon(Direction direction, const QColor& color, const QColor& disabledColor);
};
