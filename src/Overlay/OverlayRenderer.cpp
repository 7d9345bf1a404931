/*
 * Paints one overlay frame in layers and prepares the shared event lists it reads. The background
 * and oversized bars are filled in view units; then the painter is scaled to the reference canvas
 * for the picture band, the events and the exact bars, and scaled back before the texts. Events
 * are chosen by comparing the given time with their punch or start times, so frames can be drawn
 * in any order. The state kept between calls is one disc image per thread.
 */
#include "Overlay/OverlayScene.h"

#include "CueModel/PaletteColorQt.h"
#include "Overlay/RasterBands.h"
#include "Overlay/RenderingConstants.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double W = RenderingConstants::referenceWidth;
constexpr double H = RenderingConstants::referenceHeight;

// Scales the colour's own alpha instead of replacing it: alpha 0.5 at opacity 0.5 gives 0.25. An
// opacity that is not finite counts as 1.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0) * color.alphaF());
    return color;
}

// Runs from 0 at the streamer's start to 1 at its punch: with punch 10, duration 2 and t 9 it is
// 0.5. Without a positive duration nothing is divided and the value jumps from 0 to 1 at the
// punch.
double streamerProgress(const OverlayScene::Streamer& streamer, double t)
{
    if (streamer.duration > 0)
        return std::clamp((t - (streamer.punchTime - streamer.duration)) / streamer.duration, 0.0, 1.0);
    return t >= streamer.punchTime ? 1 : 0;
}

void fillRect(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    // Smoothing is off so that pieces sharing an edge do not blend with what lies behind them
    // there; the restore gives the caller its hint back.
    painter.setRenderHint(QPainter::Antialiasing, false);
    RasterBands::forBands(painter, rect.top(), rect.bottom(), RasterBands::rectLines, [&](double top, double bottom) {
        painter.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), color);
    });
    painter.restore();
}

// A smoothed disc of a device radius and colour, drawn once per thread and kept while it is asked
// for again: a flash is blitted, not filled edge by edge, on every frame it shows.
const QImage& disc(double radius, const QColor& color)
{
    struct Cached {
        double radius = -1;
        QRgb color = 0;
        QImage image;
    };
    thread_local Cached cached;
    // One slot is enough within a frame, since punches and flutters ask for the same radius and
    // colour. The returned reference shows a different disc after a call on this thread with other
    // values, so use it at once.
    if (cached.radius != radius || cached.color != color.rgba()) {
        // The two extra pixels leave at least one on each side for the smoothed edge: radius 10.3
        // gives side 23, with the disc starting 1.2 pixels in.
        const int side = static_cast<int>(std::ceil(2 * radius)) + 2;
        cached.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        cached.image.fill(Qt::transparent);
        QPainter painter(&cached.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
        cached.radius = radius;
        cached.color = color.rgba();
    }
    return cached.image;
}

void drawFlashes(QPainter& painter, const std::vector<double>& starts, const OverlayScene& scene, double t,
                 double radius, const QColor& color)
{
    for (double start : starts) {
        if (!RenderingConstants::flashVisible(start, scene.flashLength, t))
            continue;
        // In device pixels, so the blit is a plain copy with blending.
        const QTransform transform = painter.worldTransform();
        // The centre is mapped before the transform is reset, and the radius takes the vertical
        // scale alone, so the disc stays round even if the horizontal scale differs. The clip set
        // by drawEvents still holds after the reset.
        const QPointF centre = transform.map(QPointF(W / 2, H / 2));
        const QImage& image = disc(radius * transform.m22(), color);
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(centre.x() - image.width() / 2.0, centre.y() - image.height() / 2.0), image);
        painter.restore();
    }
}

// The strike zone, streamers and flashes in reference units, clipped to the picture band.
void drawEvents(QPainter& painter, const OverlayScene& scene, const RenderingConstants::Letterbox& box, double t)
{
    painter.save();
    // The rectangles below span the full canvas height and rely on this clip to end at the picture
    // band.
    painter.setClipRect(QRectF(0, (H - box.band) / 2, W, box.band));
    painter.setPen(Qt::NoPen);
    if (scene.showHitZone) {
        const double width = scene.hitZoneWidth * W;
        fillRect(painter, QRectF(W - width, 0, width, H), withOpacity(scene.hitZoneColor, scene.hitZoneOpacity));
    }
    if (scene.enableStreamers) {
        for (const OverlayScene::Streamer& streamer : *scene.streamers) {
            // Both ends count, so a streamer of duration 0 shows just at its punch time, where its
            // progress is 1.
            if (!(streamer.punchTime - streamer.duration <= t && t <= streamer.punchTime))
                continue;
            // The right edge leads: at progress 0 the bar lies wholly left of the canvas, and at 1
            // it is flush with the right edge, where the strike zone is.
            const double right = W * streamerProgress(streamer, t);
            const double width = W * streamer.widthProportion;
            fillRect(painter, QRectF(right - width, 0, width, H), withOpacity(streamer.color, streamer.opacity));
        }
    }
    // The size is a radius as a fraction of the picture height when bars are shown, otherwise of
    // the canvas height.
    const double radius = scene.punchSize * (scene.showBlackBars ? box.pictureHeight : H);
    const QColor flash = withOpacity(scene.punchColor, scene.punchOpacity);
    if (scene.enablePunches)
        drawFlashes(painter, *scene.punchTimes, scene, t, radius, flash);
    if (scene.enableFlutters)
        drawFlashes(painter, *scene.flutterTimes, scene, t, radius, flash);
    painter.restore();
}

} // namespace

std::shared_ptr<const std::vector<OverlayScene::Streamer>>
OverlayScene::streamersOf(const std::vector<StreamerConfig>& streamers, double overallOpacity)
{
    std::vector<QColor> colors;
    colors.reserve(streamers.size());
    for (const StreamerConfig& streamer : streamers)
        colors.push_back(toQColor(streamer.color));
    return streamersOf(streamers, colors, overallOpacity);
}

// Colours are matched to streamers by index, so `colors` must hold at least as many entries as
// `streamers`.
std::shared_ptr<const std::vector<OverlayScene::Streamer>>
OverlayScene::streamersOf(const std::vector<StreamerConfig>& streamers, const std::vector<QColor>& colors,
                          double overallOpacity)
{
    auto drawn = std::make_shared<std::vector<Streamer>>();
    drawn->reserve(streamers.size());
    for (std::size_t i = 0; i < streamers.size(); ++i) {
        const StreamerConfig& streamer = streamers[i];
        drawn->push_back({streamer.punchTime, streamer.duration, streamer.widthProportion, colors[i],
                          streamer.opacity * overallOpacity});
    }
    return drawn;
}

std::shared_ptr<const std::vector<double>> OverlayScene::startTimes(const std::vector<PunchConfig>& flashes)
{
    auto times = std::make_shared<std::vector<double>>();
    times->reserve(flashes.size());
    for (const PunchConfig& flash : flashes)
        times->push_back(flash.punchTime);
    return times;
}

namespace OverlayRenderer {

void draw(QPainter& painter, const QSizeF& viewSize, const OverlayScene& scene, double time,
          const std::vector<OverlayTextLayer>& texts)
{
    const QSizeF view(std::max(viewSize.width(), 1.0), std::max(viewSize.height(), 1.0));
    const RenderingConstants::Letterbox box = RenderingConstants::letterbox(scene.letterboxRatio, scene.showBlackBars);
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), view));
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!scene.transparentBackground)
        painter.fillRect(QRectF(QPointF(0, 0), view), Qt::black);
    // Bars in view pixels behind the canvas, a little oversized, so no seam shows at any scale.
    if (scene.showBlackBars && box.barHeight > 0) {
        // With an exact bar of 69 view pixels the height is 71; starting at -1 it ends at 70, one
        // pixel past the edge.
        const double height = std::ceil(view.height() * box.roundedBar / H) + 2;
        painter.fillRect(QRectF(-1, -1, view.width() + 2, height), Qt::black);
        painter.fillRect(QRectF(-1, view.height() - height + 1, view.width() + 2, height), Qt::black);
    }

    painter.save();
    painter.scale(view.width() / W, view.height() / H);
    if (!scene.transparentBackground)
        fillRect(painter, QRectF(0, (H - box.band) / 2, W, box.band), scene.previewBackgroundColor);
    if (scene.showCueLayers)
        drawEvents(painter, scene, box, time);
    // Painted after the events and before the texts, so texts may lie on top of the bars.
    if (scene.showBlackBars && box.roundedBar > 0) {
        fillRect(painter, QRectF(0, 0, W, box.roundedBar), Qt::black);
        fillRect(painter, QRectF(0, H - box.roundedBar, W, box.roundedBar), Qt::black);
    }
    painter.restore();

    // The reference scale is undone by now: the text renderer receives the view size and works
    // from that.
    OverlayTextRenderer::draw(painter, view, texts);
    painter.restore();
}

QImage image(const QSize& size, const OverlayScene& scene, double time, const std::vector<OverlayTextLayer>& texts)
{
    // At least one pixel each way, because a painter cannot open on an empty image; the fill
    // matters since new image memory is uninitialised.
    QImage result(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    draw(painter, result.size(), scene, time, texts);
    return result;
}

} // namespace OverlayRenderer
