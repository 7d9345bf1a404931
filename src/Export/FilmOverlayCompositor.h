#pragma once

#include "Platform/FFmpegHandles.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>

// How a film's stored picture is shown: its pixel aspect and the rotation its display matrix asks for.
struct FilmPictureGeometry {
    int width = 0;           // stored pixels
    int height = 0;
    double pixelAspect = 1;  // shown width of one stored pixel over its height
    int rotation = 0;        // clockwise degrees to turn the picture upright: 0, 90, 180 or 270
};

// Draws one export frame: the film fitted into the frame on black (never cropped or stretched), then
// the overlay composited over it. Reuses its canvases between frames. Used from one thread at a time.
class FilmOverlayCompositor {
public:
    // Draws the overlay of a time into a cleared, transparent buffer (the overlay renderers' contract).
    using Render = std::function<void(double seconds, QImage& buffer)>;

    // Where the upright, aspect-corrected picture lands in a frame of `target`: as large as fits, centred.
    static QRectF pictureRect(const FilmPictureGeometry& geometry, QSize target);

    // The frame at `seconds`: `film` (null where the film has no picture: black) under the overlay.
    // The canvas is re-created when the size changes; the result stays valid until the next call.
    const QImage& compose(const QImage* film, const FilmPictureGeometry& geometry, QSize target, double seconds,
                          const Render& render);
    // The same with the overlay already drawn (null: none), premultiplied, of the target's size.
    const QImage& compose(const QImage* film, const FilmPictureGeometry& geometry, QSize target, const QImage* overlay);

    // Whether a decoded picture fills a frame of `target` as it is: of that size, upright, with square pixels,
    // 8-bit 4:2:0 with the Rec.709 matrix at video levels (what the H.264 and HEVC movies store), not HDR.
    // Such a picture is composited without leaving YUV: no conversion to RGB and back blurs or shifts it.
    static bool fillsAsItIs(const AVFrame& picture, const FilmPictureGeometry& geometry, QSize target);
    // The frame in 8-bit 4:2:0 Rec.709 YUV at video levels: `film` (null: black; otherwise a picture that
    // fillsAsItIs) under the overlay (null: none; premultiplied, of the target's size), blended as the RGB
    // composition would blend it. The result stays valid until the next call.
    const AVFrame& compose(const AVFrame* film, QSize target, const QImage* overlay);
    // The same, leaving the overlay transparent again for the next drawing: only the pixels drawn are
    // written back, where clearing would write the whole buffer.
    const AVFrame& composeClearing(const AVFrame* film, QSize target, QImage& overlay);

private:
    const AVFrame& composeYUV(const AVFrame* film, QSize target, const QImage* overlay, QImage* clearing);

    QImage canvas_;
    QImage overlay_;
    ffmpeg::Frame picture_ = ffmpeg::makeFrame();
};
