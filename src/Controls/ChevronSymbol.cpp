/*
 * Draws a chevron with two antialiased strokes and wraps the same drawing in an icon engine, so
 * code that paints by hand and code that takes a QIcon share one shape. The engine's paint picks a
 * colour by mode and passes a square box to ChevronSymbol::paint; its pixmap runs that same paint
 * on an offscreen image. The engine holds plain values only, so an icon does not depend on the
 * widget that asked for it.
 */
#include "Controls/ChevronSymbol.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double grid = 10;
constexpr double strokeWidth = 1.8;

class ChevronIconEngine final : public QIconEngine {
public:
    ChevronIconEngine(ChevronSymbol::Direction direction, QColor color, QColor disabledColor)
        : direction_(direction), color_(color), disabledColor_(disabledColor)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // A square box centred in the rectangle keeps the chevron's proportions.
        const double side = std::min(rect.width(), rect.height());
        // In a 30 by 20 rectangle the side is 20 and the box starts 5 in from the left.
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        ChevronSymbol::paint(*painter, box, direction_, mode == QIcon::Disabled ? disabledColor_ : color_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, so it must be cleared before the strokes go on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ChevronIconEngine(direction_, color_, disabledColor_); }

private:
    ChevronSymbol::Direction direction_;
    QColor color_;
    QColor disabledColor_;
};

} // namespace

void ChevronSymbol::paint(QPainter& painter, const QRectF& box, Direction direction, const QColor& color)
{
    // A box of side 20 gives a scale of 2 and a pen 3.6 wide. The grid starts at the box's top
    // left, so callers centre the box themselves.
    const double scale = std::min(box.width(), box.height()) / grid;
    const auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * scale, y * scale); };
    QPainterPath path;
    switch (direction) {
    case Direction::down:
        path.moveTo(at(1.5, 3.0));
        path.lineTo(at(5.0, 6.5));
        path.lineTo(at(8.5, 3.0));
        break;
    case Direction::right:
        path.moveTo(at(3.0, 1.5));
        path.lineTo(at(6.5, 5.0));
        path.lineTo(at(3.0, 8.5));
        break;
    case Direction::left:
        path.moveTo(at(7.0, 1.5));
        path.lineTo(at(3.5, 5.0));
        path.lineTo(at(7.0, 8.5));
        break;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth * scale);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

QIcon ChevronSymbol::icon(Direction direction, const QColor& color, const QColor& disabledColor)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new ChevronIconEngine(direction, color, disabledColor));
}
