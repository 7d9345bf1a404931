#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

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

// One-point-wide columns of one colour over the same rows (marker lines, glyph stems), gathered and
// filled together: zoomed far out a paint has thousands, and filling each walks its rows one span at
// a time. The picture is the same as filling each in turn with fillRect: every pixel column blends the
// colour as many times as the columns gathered cover it. Painters that scale, rotate or antialias
// their fills, or devices with more than one pixel a point, get each column filled at once.
class Columns {
public:
    // Fills `column` (1 wide) with `color`, now or at the next flush; a column of other rows or another
    // colour flushes what was gathered first.
    void add(QPainter& painter, const QRectF& column, const QColor& color);
    // Fills what was gathered; to be called before anything that may overlap it is drawn.
    void flush(QPainter& painter);

private:
    std::vector<int> pixels_; // the device pixel column of every column gathered
    int top_ = 0;
    int bottom_ = 0;
    QRgb color_ = 0;          // premultiplied, as the raster engine fills it
    QColor fillColor_;        // the colour as given, of the same premultiplied value
};

// Thin antialiased rectangles of one colour (the click lane's ticks and stems, a point wide and one a
// pixel column zoomed out), gathered and blended together: filling each walks its rows two pixels at
// a time, which costs far more than the pixels. What the raster engine's antialiased fill of a
// rectangle covers is worked out here the way it works it out (its edges in 1/65536 pixel, the
// coverage of each pixel from its share of them), and each pixel blends the colour at that coverage
// as many times, in the same order, as the rectangles gathered cover it: the same picture as filling
// each with QPainter::fillRect. Painters without antialiasing, that scale or turn, that clip oddly,
// rectangles narrower than a pixel or near the clip's edge, and an engine found to cover a sample of
// rectangles differently get each rectangle filled at once.
class AntialiasedColumns {
public:
    // Fills `rect` with `color`, now or at the next flush; another colour flushes what was gathered first.
    void add(QPainter& painter, const QRectF& rect, const QColor& color);
    // Blends what was gathered; to be called before anything that may overlap it is drawn.
    void flush(QPainter& painter);

    // One pixel run of a rectangle's rows and the coverage (0 ... 255) the engine gives it.
    struct Span {
        int x = 0, length = 0, y = 0, coverage = 0;
    };
    // The spans the engine's antialiased fill of `rect` under the translation `device` makes, in its
    // order; false when `rect` is too narrow or too low to be worked out here.
    static bool spans(const QTransform& device, const QRectF& rect, std::vector<Span>& out);

private:
    static constexpr qint64 one = 65536; // a pixel, in the engine's fixed point
    // A rectangle's pixels: up to three runs of columns over rows firstRow ... lastRow; the first and
    // the last row may be covered in part (top and bottom edges in fixed point), the others whole.
    struct Footprint {
        struct Run {
            int x = 0, length = 0;
            qint64 coverage = 0; // 255 times the share of the columns covered, in fixed point
        };
        Run runs[3];
        int runCount = 0;
        int firstRow = 0, lastRow = 0;
        qint64 top = 0, bottom = 0;
        int coverage(int run, int row) const
        {
            const qint64 height = std::min(qint64(row + 1) * one, bottom) - std::max(qint64(row) * one, top);
            return int(((height * runs[run].coverage) >> 16) >> 16);
        }
    };
    static bool footprint(const QTransform& device, const QRectF& rect, Footprint& out);
    bool gathers(QPainter& painter, const QRectF& rect);

    std::vector<Footprint> gathered_; // in turn
    std::vector<int> covered_;        // while flushing: how many rectangles cover each column so far
    QRgb color_ = 0;  // premultiplied, as the raster engine fills it
    QRect clip_;      // the device pixels a gathered rectangle must lie in, well inside the clip
    bool clipKnown_ = false;
};

// Blocks of one band of rows, drawn as if filled one after another without antialiasing, where far
// more blocks than pixel columns may come (thin streamer bars zoomed out, the click lane's band).
// Each device pixel column keeps the colour it would end up showing, and each run of one colour is
// filled once: the same pixels, for a cost per column instead of per block. An opaque block covers
// what came before it; a translucent one joins only where nothing was gathered yet, as it would
// otherwise blend over what is below it.
class Blocks {
public:
    // False when the block cannot join the others (translucent over gathered columns, another band
    // of rows, or a painter that turns or mirrors it or changed its transform since the first block):
    // flush, then fill it directly.
    bool add(QPainter& painter, const QRectF& block, const QColor& color);
    // Blocks gathered from the last back: `block` goes beneath every block gathered so far, so only the
    // columns none of them covers take its colour. For opaque colours of one band of rows, on a painter
    // that `gathers`; what is filled is the same as adding the blocks in their own order.
    void addBeneath(QPainter& painter, const QRectF& block, const QColor& color);
    void flush(QPainter& painter);

    // Whether the painter's transform keeps blocks on whole device columns (a translation or an
    // upright scale).
    static bool gathers(const QPainter& painter);
    // The device pixel columns [first, second) a fill of `block` without antialiasing covers.
    static std::pair<int, int> deviceColumns(const QTransform& device, const QRectF& block);
    // Of edges at x(0) ... x(count - 1), never decreasing, the last from `place` on in the same device
    // column as x(place): the blocks between those edges cover no column. An edge near a column's
    // rounding edge counts as in a column of its own, so the answer holds whatever the rounding.
    template <class X>
    static std::size_t lastInColumn(const QTransform& device, std::size_t place, std::size_t count, X x);

private:
    // Takes the band and the transform from the first block; false when `block` or `device` differs.
    bool joins(const QTransform& device, const QRectF& block);

    std::vector<quint64> columns_; // the colour (QRgba64) over each device pixel column from first_ on; 0: none
    int first_ = 0;
    double top_ = 0;
    double height_ = 0;
    double scale_ = 1, dx_ = 0, scaleY_ = 1, dy_ = 0; // the painter's device transform, from the first block
};

template <class X>
std::size_t Blocks::lastInColumn(const QTransform& device, std::size_t place, std::size_t count, X x)
{
    // The column of an edge well inside it (away from the rounding edge by more than any rounding of
    // a block's width), else none.
    const auto column = [&](std::size_t at) {
        const double mapped = device.m11() * x(at) + device.dx();
        const double nearest = std::round(mapped);
        return std::abs(mapped - nearest) < 0.5 - 1e-6 ? nearest : std::numeric_limits<double>::quiet_NaN();
    };
    const double own = column(place);
    if (std::isnan(own))
        return place;
    // Gallop, then bisect.
    std::size_t inside = place, step = 1;
    while (step < count - inside && column(inside + step) == own) {
        inside += step;
        step *= 2;
    }
    std::size_t outside = std::min(inside + step, count);
    while (outside - inside > 1) {
        const std::size_t middle = inside + (outside - inside) / 2;
        (column(middle) == own ? inside : outside) = middle;
    }
    return inside;
}

} // namespace TimelinePainting
