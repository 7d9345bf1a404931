#include "Timeline/TimelinePainting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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
    fillColor_ = color;
    for (int x = left; x < right; ++x)
        pixels_.push_back(x);
}

void Columns::flush(QPainter& painter)
{
    if (pixels_.empty())
        return;
    std::sort(pixels_.begin(), pixels_.end());
    const int height = bottom_ - top_;
    if (height > 0) {
        // A pixel column covered twice is blended twice: by a second pass of the columns covered more
        // than once, and so on. Each pass blends the colour once over every column it holds, either as
        // a fill of each run of neighbouring columns or, where the runs are many, as one image holding
        // the colour where a column stands: both blend as a fill of each column would.
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(QTransform());
        std::vector<int> again;
        std::vector<std::pair<int, int>> runs;
        QImage image;
        while (!pixels_.empty()) {
            again.clear();
            runs.clear();
            for (std::size_t at = 0; at < pixels_.size();) {
                const int left = pixels_[at];
                int right = left + 1;
                for (++at; at < pixels_.size() && pixels_[at] <= right; ++at) {
                    if (pixels_[at] == right)
                        ++right;
                    else
                        again.push_back(pixels_[at]);
                }
                runs.emplace_back(left, right);
            }
            const int first = runs.front().first;
            const int width = runs.back().second - first;
            // A fill costs about as much as blending a thousand pixels of the image (bands of rows each).
            const double fills = double(runs.size()) * std::ceil(height / rectBand);
            if (fills * 1000 < double(width) * height) {
                for (const auto& [left, right] : runs)
                    fillRect(painter, QRectF(left, top_, right - left, height), fillColor_);
            } else {
                if (image.isNull())
                    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(0));
                std::fill(row, row + image.width(), 0u);
                for (const auto& [left, right] : runs)
                    std::fill(row + (left - first), row + (right - first), color_);
                for (int y = 1; y < height; ++y)
                    std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * sizeof(QRgb));
                painter.drawImage(QPoint(first, top_), image, QRect(0, 0, width, height));
            }
            pixels_.swap(again);
        }
        painter.setWorldTransform(world);
    }
    pixels_.clear();
}

namespace {

// The raster engine's product of a premultiplied colour and a coverage, channel by channel.
QRgb coverageTimes(QRgb color, int coverage)
{
    QRgb result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const quint32 product = ((color >> shift) & 0xff) * quint32(coverage);
        result |= ((product + (product >> 8) + 0x80) >> 8) << shift;
    }
    return result;
}

// Whether the engine covers a sample of rectangles (fractional and whole edges, a pixel wide and
// wider, low and tall, under fractional translations) exactly as `spans` works it out: each drawn
// alone in opaque white over transparent pixels, where every pixel's alpha is its coverage.
bool engineCoversAsWorkedOut()
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    std::vector<AntialiasedColumns::Span> spans;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 160; ++i) {
        const double quarter = i % 4 == 0 ? 0.25 * std::floor(next() * 4) : next();
        const QRectF rect(6 + std::floor(next() * 8) + quarter, 4 + next() * 6, i % 3 == 0 ? 1 : 1 + next() * 3,
                          i % 5 == 0 ? 5 : 0.5 + next() * 30);
        QTransform device;
        device.translate(i % 2 ? next() * 10 : 0, i % 6 == 1 ? next() * 4 : 0);
        spans.clear();
        if (!AntialiasedColumns::spans(device, rect, spans))
            return false;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(device);
        painter.fillRect(rect, Qt::white);
        painter.end();
        QImage expected(image.size(), image.format());
        expected.fill(Qt::transparent);
        for (const auto& span : spans)
            for (int x = span.x; x < span.x + span.length; ++x)
                expected.setPixel(x, span.y, coverageTimes(0xffffffffu, span.coverage));
        if (expected != image)
            return false;
    }
    return true;
}

} // namespace

bool AntialiasedColumns::footprint(const QTransform& device, const QRectF& rect, Footprint& out)
{
    if (device.type() > QTransform::TxTranslate || !(rect.width() >= 1) || !(rect.height() >= 0.25))
        return false;
    // The engine fills the rectangle as a line along its middle, from its left edge to its right, a
    // height-to-width ratio thick; a level line it turns into an upright one of the reciprocal ratio.
    const QPointF a = device.map((rect.topLeft() + rect.bottomLeft()) * 0.5);
    const QPointF b = device.map((rect.topRight() + rect.bottomRight()) * 0.5);
    if (a == b)
        return false;
    const double ratio = rect.height() / rect.width();
    const double middleX = (a.x() + b.x()) * 0.5;
    const double halfLength = std::abs(b.x() - a.x()) * 0.5;
    const double top = a.y() - ratio * halfLength, bottom = a.y() + ratio * halfLength;
    const double halfWidth = 0.5 * (1 / ratio) * (bottom - top);
    const double left = middleX - halfWidth, right = middleX + halfWidth;
    if (!(left >= 0) || !(top >= 0) || right > 1e6 || bottom > 1e6)
        return false;
    // Edges in 1/65536 pixel (cut towards zero); a pixel's coverage is its share of them, times 255.
    const auto fixed = [](double v) { return qint64(v * 65536.); };
    const int leftColumn = int(left), rightColumn = int(right);
    if (leftColumn == rightColumn)
        return false;
    const qint64 leftShare = (leftColumn + 1) * one - fixed(left);
    const qint64 rightShare = fixed(right) - rightColumn * one;
    out.runCount = 0;
    out.runs[out.runCount++] = {leftColumn, leftShare == one ? rightColumn - leftColumn : 1, leftShare * 255};
    if (leftShare != one && rightColumn - leftColumn > 1)
        out.runs[out.runCount++] = {leftColumn + 1, rightColumn - leftColumn - 1, one * 255};
    if (rightShare != 0)
        out.runs[out.runCount++] = {rightColumn, 1, rightShare * 255};
    out.firstRow = int(top);
    out.lastRow = int(bottom);
    out.top = fixed(top);
    out.bottom = fixed(bottom);
    return true;
}

bool AntialiasedColumns::spans(const QTransform& device, const QRectF& rect, std::vector<Span>& out)
{
    Footprint footprint;
    if (!AntialiasedColumns::footprint(device, rect, footprint))
        return false;
    for (int row = footprint.firstRow; row <= footprint.lastRow; ++row)
        for (int i = 0; i < footprint.runCount; ++i)
            if (const int coverage = footprint.coverage(i, row); coverage > 0)
                out.push_back({footprint.runs[i].x, footprint.runs[i].length, row, coverage});
    return true;
}

bool AntialiasedColumns::gathers(QPainter& painter, const QRectF& rect)
{
    static const bool engineMatches = engineCoversAsWorkedOut();
    if (!engineMatches || !painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.deviceTransform().type() > QTransform::TxTranslate)
        return false;
    if (!clipKnown_) {
        // The engine clips the line it fills to the bounds of its clip before working out the edges:
        // rectangles well inside them are filled as worked out here. Device pixels are reached with
        // the world transform reset, which must leave a whole-pixel translation.
        clipKnown_ = true;
        clip_ = QRect();
        QPaintEngine* engine = painter.paintEngine();
        if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice())
            return false;
        QRect bounds(0, 0, engine->paintDevice()->width(), engine->paintDevice()->height());
        const QRegion system = engine->systemClip();
        if (!system.isEmpty()) {
            if (system.rectCount() > 1)
                return false;
            bounds &= system.boundingRect();
        }
        if (painter.hasClipping()) {
            if (painter.clipRegion().rectCount() > 1)
                return false;
            const QRectF clip = painter.deviceTransform().mapRect(painter.clipBoundingRect());
            bounds &= QRect(QPoint(int(std::ceil(clip.left())), int(std::ceil(clip.top()))),
                            QPoint(int(std::floor(clip.right())) - 1, int(std::floor(clip.bottom())) - 1));
        }
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(QTransform());
        const QTransform redirection = painter.deviceTransform();
        painter.setWorldTransform(world);
        if (redirection.type() > QTransform::TxTranslate || redirection.dx() != std::round(redirection.dx()) ||
            redirection.dy() != std::round(redirection.dy()))
            return false;
        clip_ = bounds.adjusted(2, 2, -2, -2);
    }
    if (clip_.isEmpty())
        return false;
    const QRectF mapped = painter.deviceTransform().mapRect(rect);
    return mapped.left() >= clip_.left() && mapped.right() <= clip_.right() + 1 && mapped.top() >= clip_.top() &&
           mapped.bottom() <= clip_.bottom() + 1;
}

void AntialiasedColumns::add(QPainter& painter, const QRectF& rect, const QColor& color)
{
    Footprint added;
    if (!gathers(painter, rect) || !footprint(painter.deviceTransform(), rect, added)) {
        flush(painter);
        painter.fillRect(rect, color);
        return;
    }
    const QRgb premultiplied = qPremultiply(color.rgba64()).toArgb32();
    if (!gathered_.empty() && premultiplied != color_)
        flush(painter);
    color_ = premultiplied;
    gathered_.push_back(added);
}

void AntialiasedColumns::flush(QPainter& painter)
{
    clipKnown_ = false;
    if (gathered_.empty())
        return;
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (const Footprint& footprint : gathered_) {
        left = std::min(left, footprint.runs[0].x);
        const Footprint::Run& last = footprint.runs[footprint.runCount - 1];
        right = std::max(right, last.x + last.length);
        top = std::min(top, footprint.firstRow);
        bottom = std::max(bottom, footprint.lastRow + 1);
    }
    // The n-th rectangle over a pixel column blends its colour in the n-th picture: the pictures,
    // copied in turn, blend each pixel as often and in the order the fills would.
    const int width = right - left, height = bottom - top;
    covered_.assign(std::size_t(width), 0);
    std::vector<QImage> pictures;
    for (const Footprint& footprint : gathered_) {
        for (int i = 0; i < footprint.runCount; ++i) {
            const Footprint::Run& run = footprint.runs[i];
            // The rows between the first and the last are covered whole.
            const QRgb whole = coverageTimes(color_, footprint.coverage(i, footprint.firstRow + 1));
            for (int x = run.x - left; x < run.x - left + run.length; ++x) {
                const auto picture = std::size_t(covered_[std::size_t(x)]++);
                if (picture == pictures.size()) {
                    pictures.emplace_back(width, height, QImage::Format_ARGB32_Premultiplied);
                    pictures.back().fill(0u);
                }
                QImage& into = pictures[picture];
                const qsizetype stride = into.bytesPerLine() / qsizetype(sizeof(QRgb));
                QRgb* pixel = reinterpret_cast<QRgb*>(into.bits()) + (footprint.firstRow - top) * stride + x;
                for (int row = footprint.firstRow; row <= footprint.lastRow; ++row, pixel += stride) {
                    const bool edge = row == footprint.firstRow || row == footprint.lastRow;
                    *pixel = edge ? coverageTimes(color_, footprint.coverage(i, row)) : whole;
                }
            }
        }
    }
    gathered_.clear();
    // The pictures stand on device pixels: the world transform is reset, leaving the whole-pixel
    // translation to the device.
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    const QTransform redirection = painter.deviceTransform();
    const QPoint at(left - int(redirection.dx()), top - int(redirection.dy()));
    for (const QImage& picture : pictures)
        painter.drawImage(at, picture);
    painter.setWorldTransform(world);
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
