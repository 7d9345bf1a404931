#include "Timeline/TimelinePainting.h"

#include <QPainter>
#include <QImage>
#include <QPainterPathStroker>
#include <QRgba64>

#include <cstring>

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

void Columns::add(QPainter& painter, const QRectF& column, const QColor& color)
{
    const QTransform& world = painter.worldTransform();
    // The device transform holds the device's pixel ratio too (asking a widget for it is costly): a
    // translation alone means one pixel a point.
    const bool gathers = painter.deviceTransform().type() <= QTransform::TxTranslate && painter.opacity() == 1 &&
                         painter.compositionMode() == QPainter::CompositionMode_SourceOver && column.width() == 1 &&
                         column.height() > 0;
    if (!gathers) {
        flush(painter);
        fillRect(painter, column, color);
        return;
    }
    // The pixels a fill without antialiasing covers: the rounded edges in device pixels.
    const int left = qRound(column.left() + world.dx());
    const int right = qRound(column.right() + world.dx());
    const int top = qRound(column.top() + world.dy());
    const int bottom = qRound(column.bottom() + world.dy());
    const QRgb premultiplied = qPremultiply(color.rgba64()).toArgb32();
    if (!pixels_.empty() && (top != top_ || bottom != bottom_ || premultiplied != color_))
        flush(painter);
    top_ = top;
    bottom_ = bottom;
    color_ = premultiplied;
    for (int x = left; x < right; ++x)
        pixels_.push_back(x);
}

void Columns::flush(QPainter& painter)
{
    if (pixels_.empty())
        return;
    std::sort(pixels_.begin(), pixels_.end());
    const int first = pixels_.front();
    const int width = pixels_.back() - first + 1;
    const int height = bottom_ - top_;
    if (height > 0) {
        // One row of the colour where a column stands, repeated down the rows. A pixel column covered
        // twice is blended twice: by a second pass of the columns covered more than once, and so on.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(0));
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(QTransform());
        std::vector<int> again;
        while (!pixels_.empty()) {
            std::fill(row, row + width, 0u);
            again.clear();
            for (std::size_t i = 0; i < pixels_.size(); ++i) {
                if (i > 0 && pixels_[i] == pixels_[i - 1])
                    again.push_back(pixels_[i]);
                else
                    row[pixels_[i] - first] = color_;
            }
            for (int y = 1; y < height; ++y)
                std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * sizeof(QRgb));
            painter.drawImage(QPoint(first, top_), image);
            pixels_.swap(again);
        }
        painter.setWorldTransform(world);
    }
    pixels_.clear();
}

bool Blocks::gathers(const QPainter& painter)
{
    const QTransform& device = painter.deviceTransform();
    return device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
}

std::pair<int, int> Blocks::deviceColumns(const QTransform& device, const QRectF& block)
{
    // The edges mapped as the transform maps a rectangle (the left edge, then the width added), rounded.
    const double mappedLeft = device.m11() * block.left() + device.dx();
    return {qRound(mappedLeft), qRound(mappedLeft + device.m11() * block.width())};
}

bool Blocks::joins(const QTransform& device, const QRectF& block)
{
    if (columns_.empty()) {
        top_ = block.top();
        height_ = block.height();
        scale_ = device.m11();
        dx_ = device.dx();
        scaleY_ = device.m22();
        dy_ = device.dy();
        return true;
    }
    return block.top() == top_ && block.height() == height_ && device.m11() == scale_ && device.dx() == dx_ &&
           device.m22() == scaleY_ && device.dy() == dy_;
}

bool Blocks::add(QPainter& painter, const QRectF& block, const QColor& color)
{
    // Only a translation or an upright scale keeps a block's edges on the columns worked out here.
    if (!gathers(painter) || !joins(painter.deviceTransform(), block))
        return false;
    const auto [left, right] = deviceColumns(painter.deviceTransform(), block);
    if (right <= left)
        return true;
    const quint64 rgba = color.rgba64();
    if (columns_.empty()) {
        first_ = left;
    } else if (left < first_) {
        columns_.insert(columns_.begin(), std::size_t(first_ - left), quint64(0));
        first_ = left;
    }
    if (std::size_t(right - first_) > columns_.size())
        columns_.resize(std::size_t(right - first_), quint64(0));
    const auto from = columns_.begin() + (left - first_), to = columns_.begin() + (right - first_);
    if (color.alpha() != 255 && std::any_of(from, to, [](quint64 c) { return c != 0; }))
        return false;
    std::fill(from, to, rgba);
    return true;
}

void Blocks::addBeneath(QPainter& painter, const QRectF& block, const QColor& color)
{
    joins(painter.deviceTransform(), block);
    const auto [left, right] = deviceColumns(painter.deviceTransform(), block);
    if (right <= left)
        return;
    if (columns_.empty()) {
        first_ = left;
    } else if (left < first_) {
        // Coming from the back, blocks go on leftwards: room for as many columns again is made at once.
        const std::size_t room = std::max(std::size_t(first_ - left), columns_.size());
        columns_.insert(columns_.begin(), room, quint64(0));
        first_ -= int(room);
    }
    if (std::size_t(right - first_) > columns_.size())
        columns_.resize(std::size_t(right - first_), quint64(0));
    const quint64 rgba = color.rgba64();
    for (auto c = columns_.begin() + (left - first_), end = columns_.begin() + (right - first_); c != end; ++c)
        if (*c == 0)
            *c = rgba;
}

void Blocks::flush(QPainter& painter)
{
    // Each run goes back through the painter's transform: its whole-pixel edges map back within a
    // rounding error of themselves, so the fill covers exactly the run's columns.
    for (std::size_t at = 0; at < columns_.size();) {
        const quint64 color = columns_[at];
        std::size_t end = at + 1;
        while (end < columns_.size() && columns_[end] == color)
            ++end;
        if (color != 0) {
            const double left = (double(first_) + double(at) - dx_) / scale_;
            const double right = (double(first_) + double(end) - dx_) / scale_;
            fillRect(painter, QRectF(left, top_, right - left, height_), QColor::fromRgba64(QRgba64::fromRgba64(color)));
        }
        at = end;
    }
    columns_.clear();
}

} // namespace TimelinePainting
