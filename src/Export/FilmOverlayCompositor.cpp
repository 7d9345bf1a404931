#include "Export/FilmOverlayCompositor.h"

#include "Export/ExportError.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Premultiplied 8-bit sRGB numbers to Rec.709 YUV at video levels, in units of 1/65536. Luma and chroma are
// linear in the colour, so blending premultiplied YUV gives what blending in RGB and converting gives.
constexpr double kr = 0.2126;
constexpr double kb = 0.0722;
constexpr double kg = 1 - kr - kb;
constexpr int fixed(double value) { return static_cast<int>(value * 65536 + (value < 0 ? -0.5 : 0.5)); }
constexpr int yR = fixed(219.0 / 255 * kr);
constexpr int yG = fixed(219.0 / 255 * kg);
constexpr int yB = fixed(219.0 / 255 * kb);
constexpr int uR = fixed(224.0 / 255 * -kr / (2 * (1 - kb)));
constexpr int uG = fixed(224.0 / 255 * -kg / (2 * (1 - kb)));
constexpr int uB = fixed(224.0 / 255 * 0.5);
constexpr int vR = fixed(224.0 / 255 * 0.5);
constexpr int vG = fixed(224.0 / 255 * -kg / (2 * (1 - kr)));
constexpr int vB = fixed(224.0 / 255 * -kb / (2 * (1 - kr)));
constexpr int lumaFloor = fixed(16.0 / 255); // black's luma, for each step of coverage
constexpr int chromaMid = fixed(128.0 / 255);
constexpr int step = fixed(1.0 / 255);       // one step of coverage

std::uint8_t clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The YUV of an opaque colour, the same for each of the four pixels of a chroma sample.
struct SolidYUV {
    std::uint8_t y = 0, u = 0, v = 0;
};

SolidYUV solidYUV(std::uint32_t solid)
{
    const int r = static_cast<int>(solid >> 16 & 0xFF);
    const int g = static_cast<int>(solid >> 8 & 0xFF);
    const int b = static_cast<int>(solid & 0xFF);
    return {clamped((yR * r + yG * g + yB * b + lumaFloor * 255 + 32768) >> 16),
            clamped((4 * (uR * r + uG * g + uB * b) + chromaMid * 1020 + (1 << 17)) >> 18),
            clamped((4 * (vR * r + vG * g + vB * b) + chromaMid * 1020 + (1 << 17)) >> 18)};
}

// The one opaque colour of every pixel of two overlay rows (a letterbox bar), or zero. A row that is not
// such is told from its first pixel, or from its first run of pixels that differ.
std::uint32_t solidRows(const std::uint32_t* top, const std::uint32_t* bottom, int width)
{
    const std::uint32_t solid = top[0];
    if (solid < 0xFF000000u)
        return 0;
    constexpr int run = 64;
    for (int x = 0; x < width; x += run) {
        const int end = std::min(width, x + run);
        std::uint32_t differ = 0;
        for (int i = x; i < end; ++i)
            differ |= (top[i] ^ solid) | (bottom[i] ^ solid);
        if (differ != 0)
            return 0;
    }
    return solid;
}

// Blends two rows of the overlay into two luma rows and the chroma row they share; a chroma sample takes
// the mean of its four pixels. Pixels that are all zero are passed over, eight at a time where they can be.
// Clearing, it also sets the pixels it blended back to zero.
template <bool clear>
void blendRows(std::conditional_t<clear, std::uint32_t, const std::uint32_t>* top,
               std::conditional_t<clear, std::uint32_t, const std::uint32_t>* bottom, int width, std::uint8_t* lumaTop,
               std::uint8_t* lumaBottom, std::uint8_t* u, std::uint8_t* v)
{
    const auto luma = [](std::uint32_t pixel, std::uint8_t& y) {
        const int a = static_cast<int>(pixel >> 24);
        const int r = static_cast<int>(pixel >> 16 & 0xFF);
        const int g = static_cast<int>(pixel >> 8 & 0xFF);
        const int b = static_cast<int>(pixel & 0xFF);
        y = clamped((yR * r + yG * g + yB * b + lumaFloor * a + step * (255 - a) * y + 32768) >> 16);
    };
    constexpr int run = 8;
    // Solid areas (bars, boxes, streamers) repeat one opaque colour: its YUV is worked out once.
    std::uint32_t solid = 0;
    std::uint8_t solidY = 0, solidU = 0, solidV = 0;
    for (int x = 0; x < width;) {
        if (x + run <= width) {
            std::uint32_t any = 0;
            for (int i = 0; i < run; ++i)
                any |= top[x + i] | bottom[x + i];
            if (any == 0) {
                x += run;
                continue;
            }
        }
        const std::uint32_t p[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
        if (p[0] >= 0xFF000000u && p[0] == p[1] && p[0] == p[2] && p[0] == p[3]) {
            if (p[0] != solid) {
                solid = p[0];
                const SolidYUV yuv = solidYUV(solid);
                solidY = yuv.y;
                solidU = yuv.u;
                solidV = yuv.v;
            }
            lumaTop[x] = lumaTop[x + 1] = lumaBottom[x] = lumaBottom[x + 1] = solidY;
            u[x / 2] = solidU;
            v[x / 2] = solidV;
            if constexpr (clear)
                top[x] = top[x + 1] = bottom[x] = bottom[x + 1] = 0;
        } else if ((p[0] | p[1] | p[2] | p[3]) != 0) {
            luma(p[0], lumaTop[x]);
            luma(p[1], lumaTop[x + 1]);
            luma(p[2], lumaBottom[x]);
            luma(p[3], lumaBottom[x + 1]);
            int a = 0, r = 0, g = 0, b = 0;
            for (std::uint32_t pixel : p) {
                a += static_cast<int>(pixel >> 24);
                r += static_cast<int>(pixel >> 16 & 0xFF);
                g += static_cast<int>(pixel >> 8 & 0xFF);
                b += static_cast<int>(pixel & 0xFF);
            }
            std::uint8_t& cb = u[x / 2];
            std::uint8_t& cr = v[x / 2];
            cb = clamped((uR * r + uG * g + uB * b + chromaMid * a + step * (1020 - a) * cb + (1 << 17)) >> 18);
            cr = clamped((vR * r + vG * g + vB * b + chromaMid * a + step * (1020 - a) * cr + (1 << 17)) >> 18);
            if constexpr (clear)
                top[x] = top[x + 1] = bottom[x] = bottom[x + 1] = 0;
        }
        x += 2;
    }
}

} // namespace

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

bool FilmOverlayCompositor::fillsAsItIs(const AVFrame& picture, const FilmPictureGeometry& geometry, QSize target)
{
    if (picture.format != AV_PIX_FMT_YUV420P || target.width() % 2 != 0 || target.height() % 2 != 0
        || picture.width != target.width() || picture.height != target.height()
        || geometry.width != target.width() || geometry.height != target.height() || geometry.rotation != 0
        || std::abs(geometry.pixelAspect - 1) > 1e-9 || picture.color_range == AVCOL_RANGE_JPEG
        || picture.color_trc == AVCOL_TRC_SMPTE2084 || picture.color_trc == AVCOL_TRC_ARIB_STD_B67)
        return false;
    // An untagged picture is taken as Rec.709 from 720 lines up, as the film layer shows it.
    return picture.colorspace == AVCOL_SPC_BT709 || (picture.colorspace == AVCOL_SPC_UNSPECIFIED && picture.height >= 720);
}

const AVFrame& FilmOverlayCompositor::compose(const AVFrame* film, QSize target, const QImage* overlay)
{
    return composeYUV(film, target, overlay, nullptr);
}

const AVFrame& FilmOverlayCompositor::composeClearing(const AVFrame* film, QSize target, QImage& overlay)
{
    return composeYUV(film, target, &overlay, &overlay);
}

const AVFrame& FilmOverlayCompositor::composeYUV(const AVFrame* film, QSize target, const QImage* overlay,
                                                 QImage* clearing)
{
    // 4:2:0 pictures have whole chroma samples only.
    if (target.isEmpty() || target.width() % 2 != 0 || target.height() % 2 != 0)
        throw ExportErrors::make(ExportError::pixelBufferAllocationFailed);
    AVFrame* picture = picture_.get();
    if (picture->width != target.width() || picture->height != target.height()) {
        av_frame_unref(picture);
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = target.width();
        picture->height = target.height();
        if (av_frame_get_buffer(picture, 0) < 0)
            throw ExportErrors::make(ExportError::pixelBufferAllocationFailed);
    }
    // The encoder may still hold the last frame.
    if (av_frame_make_writable(picture) < 0)
        throw ExportErrors::make(ExportError::pixelBufferAllocationFailed);
    const int width = target.width();
    const int height = target.height();
    if (overlay && overlay->size() != target)
        overlay = clearing = nullptr;
    std::uint8_t* const* planes = picture->data;
    const int* strides = picture->linesize;
    const auto chromaWidth = static_cast<std::size_t>(width / 2);
    // Row pair by row pair, so the overlay is blended into rows just written.
    for (int y = 0; y < height; y += 2) {
        std::uint8_t* lumaTop = planes[0] + y * strides[0];
        std::uint8_t* lumaBottom = lumaTop + strides[0];
        std::uint8_t* u = planes[1] + y / 2 * strides[1];
        std::uint8_t* v = planes[2] + y / 2 * strides[2];
        if (overlay) {
            // Rows the overlay covers in one opaque colour show nothing of the film: they are that colour.
            auto* top = reinterpret_cast<const std::uint32_t*>(overlay->constScanLine(y));
            auto* bottom = reinterpret_cast<const std::uint32_t*>(overlay->constScanLine(y + 1));
            if (const std::uint32_t solid = solidRows(top, bottom, width)) {
                const SolidYUV yuv = solidYUV(solid);
                std::memset(lumaTop, yuv.y, static_cast<std::size_t>(width));
                std::memset(lumaBottom, yuv.y, static_cast<std::size_t>(width));
                std::memset(u, yuv.u, chromaWidth);
                std::memset(v, yuv.v, chromaWidth);
                if (clearing) {
                    std::memset(clearing->scanLine(y), 0, static_cast<std::size_t>(width) * 4);
                    std::memset(clearing->scanLine(y + 1), 0, static_cast<std::size_t>(width) * 4);
                }
                continue;
            }
        }
        if (film) {
            std::memcpy(lumaTop, film->data[0] + y * film->linesize[0], static_cast<std::size_t>(width));
            std::memcpy(lumaBottom, film->data[0] + (y + 1) * film->linesize[0], static_cast<std::size_t>(width));
            std::memcpy(u, film->data[1] + y / 2 * film->linesize[1], chromaWidth);
            std::memcpy(v, film->data[2] + y / 2 * film->linesize[2], chromaWidth);
        } else {
            std::memset(lumaTop, 16, static_cast<std::size_t>(width));
            std::memset(lumaBottom, 16, static_cast<std::size_t>(width));
            std::memset(u, 128, chromaWidth);
            std::memset(v, 128, chromaWidth);
        }
        if (clearing)
            blendRows<true>(reinterpret_cast<std::uint32_t*>(clearing->scanLine(y)),
                            reinterpret_cast<std::uint32_t*>(clearing->scanLine(y + 1)), width, lumaTop, lumaBottom, u,
                            v);
        else if (overlay)
            blendRows<false>(reinterpret_cast<const std::uint32_t*>(overlay->constScanLine(y)),
                             reinterpret_cast<const std::uint32_t*>(overlay->constScanLine(y + 1)), width, lumaTop,
                             lumaBottom, u, v);
    }
    return *picture;
}
