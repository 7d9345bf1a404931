#include "Overlay/OverlayGlyphImages.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int subpixelSteps = 4;        // positions a glyph is made for, across and down a pixel
constexpr double qtCachedGlyphPixels = 64; // up to this size Qt keeps glyph images of its own
constexpr qsizetype cacheBytes = 64 << 20;

struct GlyphKey {
    QString font; // the run's font: the requested font's key, then the face that draws the run
    quint32 glyph = 0;
    int subpixelX = 0;
    int subpixelY = 0;
    double scaleX = 1;
    double scaleY = 1;
    QRgb color = 0;

    bool operator==(const GlyphKey&) const = default;
};

size_t qHash(const GlyphKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.glyph, key.subpixelX, key.subpixelY, key.scaleX, key.scaleY, key.color);
}

// A glyph filled in its colour, premultiplied, and where its top left lies from the glyph's
// whole-pixel origin. A glyph with no outline but a visible box (a colour emoji) is Qt's to draw.
struct Glyph {
    QImage image;
    QPoint offset;
    bool drawnByQt = false;
};

struct GlyphCache {
    std::mutex lock;
    QCache<GlyphKey, Glyph> glyphs{cacheBytes};
};

GlyphCache& cache()
{
    static GlyphCache instance;
    return instance;
}

Glyph makeGlyph(const QRawFont& font, quint32 index, const GlyphKey& key, double pixelRatio)
{
    Glyph glyph;
    const QPainterPath outline = font.pathForGlyph(index);
    if (outline.isEmpty()) {
        glyph.drawnByQt = !font.boundingRect(index).isEmpty();
        return glyph;
    }
    QTransform place;
    place.translate(double(key.subpixelX) / subpixelSteps, double(key.subpixelY) / subpixelSteps);
    place.scale(key.scaleX, key.scaleY);
    const QPainterPath placed = place.map(outline);
    const QRect bounds = placed.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    glyph.image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    glyph.image.fill(Qt::transparent);
    QPainter painter(&glyph.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-bounds.topLeft());
    painter.fillPath(placed, QColor::fromRgba(key.color));
    painter.end();
    glyph.image.setDevicePixelRatio(pixelRatio);
    glyph.offset = bounds.topLeft();
    return glyph;
}

Glyph glyphFor(const QRawFont& font, quint32 index, const GlyphKey& key, double pixelRatio)
{
    {
        std::lock_guard guard(cache().lock);
        if (const Glyph* cached = cache().glyphs.object(key))
            return *cached;
    }
    Glyph made = makeGlyph(font, index, key, pixelRatio);
    std::lock_guard guard(cache().lock);
    cache().glyphs.insert(key, new Glyph(made), std::max<qsizetype>(1, made.image.sizeInBytes()));
    return made;
}

} // namespace

namespace OverlayGlyphImages {

void drawText(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font, const QColor& color)
{
    const QTransform world = painter.worldTransform();
    const double pixelRatio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const double devicePixels = font.pixelSize() * std::sqrt(std::abs(world.determinant())) * pixelRatio;
    if (devicePixels <= qtCachedGlyphPixels || world.type() > QTransform::TxScale || !(world.m11() > 0) ||
        !(world.m22() > 0)) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(origin, text);
        return;
    }
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;

    const QPointF start = origin - QPointF(0, line.ascent());
    GlyphKey key;
    key.scaleX = world.m11() * pixelRatio;
    key.scaleY = world.m22() * pixelRatio;
    key.color = color.rgba();
    const QString requested = font.key();
    painter.save();
    painter.resetTransform();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        key.font = requested + QLatin1Char('|') + raw.familyName() + QLatin1Char('|') + raw.styleName() +
                   QLatin1Char('|') + QString::number(raw.pixelSize());
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            // Device pixels: a whole-pixel origin and the quarter pixel the glyph is made for.
            const QPointF at = world.map(start + positions[i]) * pixelRatio;
            const double wholeX = std::floor(at.x());
            const double wholeY = std::floor(at.y());
            key.glyph = indexes[i];
            key.subpixelX = std::min(subpixelSteps - 1, int((at.x() - wholeX) * subpixelSteps));
            key.subpixelY = std::min(subpixelSteps - 1, int((at.y() - wholeY) * subpixelSteps));
            const Glyph glyph = glyphFor(raw, indexes[i], key, pixelRatio);
            if (glyph.drawnByQt) {
                QGlyphRun single = run;
                single.setGlyphIndexes({indexes[i]});
                single.setPositions({QPointF()});
                single.setUnderline(false); // the line's underline is drawn once, below
                painter.save();
                painter.setTransform(world);
                painter.setPen(color);
                painter.drawGlyphRun(start + positions[i], single);
                painter.restore();
            } else if (!glyph.image.isNull()) {
                const QPointF topLeft(wholeX + glyph.offset.x(), wholeY + glyph.offset.y());
                painter.drawImage(topLeft / pixelRatio, glyph.image);
            }
        }
    }
    painter.restore();

    if (font.underline()) {
        // The font's underline where the painter puts it: its offset rounded down the page but kept
        // within the descent, from whole pixel to whole pixel across the line.
        const QFontMetricsF metrics(font);
        const double thickness = metrics.lineWidth();
        double offset = std::ceil(metrics.underlinePos()) + 0.5;
        if (metrics.underlinePos() <= metrics.descent())
            offset = std::min(offset, metrics.descent() - 0.5);
        const double left = std::floor(origin.x());
        const double right = std::floor(origin.x() + line.naturalTextWidth());
        painter.fillRect(QRectF(left, origin.y() + offset - thickness / 2, right - left, thickness), color);
    }
}

} // namespace OverlayGlyphImages
