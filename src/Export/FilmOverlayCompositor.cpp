#include "Export/FilmOverlayCompositor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QRectF FilmOverlayCompositor::pictureRect(const FilmPictureGeometry& geometry, QSize target)
{
    if (geometry.width <= 0 || geometry.height <= 0 || target.isEmpty())
        return {};
    const double aspect = std::isfinite(geometry.pixelAspect) && geometry.pixelAspect > 0 ? geometry.pixelAspect : 1;
    double shownWidth = geometry.width * aspect;
    double shownHeight = geometry.height;
    if (geometry.rotation == 90 || geometry.rotation == 270)
        std::swap(shownWidth, shownHeight);
    const double scale = std::min(target.width() / shownWidth, target.height() / shownHeight);
    const double width = shownWidth * scale;
    const double height = shownHeight * scale;
    return {(target.width() - width) / 2, (target.height() - height) / 2, width, height};
}

const QImage& FilmOverlayCompositor::compose(const QImage* film, const FilmPictureGeometry& geometry, QSize target,
                                             double seconds, const Render& render)
{
    if (!render)
        return compose(film, geometry, target, nullptr);
    if (overlay_.size() != target)
        overlay_ = QImage(target, QImage::Format_ARGB32_Premultiplied);
    overlay_.fill(Qt::transparent);
    render(seconds, overlay_);
    return compose(film, geometry, target, &overlay_);
}

const QImage& FilmOverlayCompositor::compose(const QImage* film, const FilmPictureGeometry& geometry, QSize target,
                                             const QImage* overlay)
{
    if (canvas_.size() != target)
        canvas_ = QImage(target, QImage::Format_ARGB32_Premultiplied);
    canvas_.fill(Qt::black);
    QPainter painter(&canvas_);
    if (film && !film->isNull()) {
        const QRectF shown = pictureRect(geometry, target);
        // Film pictures are opaque: copied, not blended.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (geometry.rotation == 0 && shown.size() == QSizeF(film->size()) && shown.topLeft() == shown.topLeft().toPoint()) {
            painter.drawImage(shown.topLeft().toPoint(), *film);
            film = nullptr;
        }
    }
    if (film && !film->isNull()) {
        const QRectF shown = pictureRect(geometry, target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(shown.center());
        painter.rotate(geometry.rotation);
        // In the turned coordinates the picture's own width runs along the shown height at 90 and 270 degrees.
        const bool sideways = geometry.rotation == 90 || geometry.rotation == 270;
        const double width = sideways ? shown.height() : shown.width();
        const double height = sideways ? shown.width() : shown.height();
        painter.drawImage(QRectF(-width / 2, -height / 2, width, height), *film);
        painter.resetTransform();
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (overlay)
        painter.drawImage(0, 0, *overlay);
    return canvas_;
}
