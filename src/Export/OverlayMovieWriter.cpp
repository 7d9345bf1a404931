#include "Export/OverlayMovieWriter.h"

#include "Export/ExportError.h"
#include "Export/MovieWriter.h"
#include "Export/VideoFrameTiming.h"
#include "Platform/SerialQueue.h"

#include <future>
#include <memory>

namespace OverlayMovieWriter {

void writeVideo(const Request& request, const Render& render, const Progress& progress, const Cancelled& cancelled)
{
    const auto timing = VideoFrameTiming::make(request.frameRate);
    const auto frames = timing ? timing->frameCount(request.duration) : std::nullopt;
    if (!frames)
        throw ExportErrors::make(ExportError::invalidFrameRate);
    if (request.width <= 0 || request.height <= 0)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    if (request.codec == AlphaCodec::hevcWithAlpha)
        throw Error(Error::Domain::exportEngine, static_cast<int>(ExportError::assetWriterInitializationFailed),
                    hevcWithAlphaRefusal);
    std::optional<MovieTimecode::Sample> timecode;
    if (request.timeReference)
        timecode = MovieTimecode::sample(*request.timeReference, timing->frameTime(*frames));

    MovieVideoSettings settings;
    settings.codec = MovieVideoCodec::proRes4444;
    settings.width = request.width;
    settings.height = request.height;
    settings.timing = *timing;
    settings.heldBesides = 2 * 4.0 * request.width * request.height; // the two buffers drawn into, below
    MovieWriter writer(request.output, settings, std::nullopt, timecode);

    // Frames are drawn here, one after the other, with the cancel test between them; each drawn frame is
    // then converted and encoded on the encoding thread while the next one is drawn. Two buffers take
    // turns: a buffer is drawn into again only once its frame has been encoded. The conversion leaves the
    // buffer transparent again, so it is cleared here only the first time.
    QImage buffers[2];
    for (QImage& buffer : buffers) {
        buffer = QImage(request.width, request.height, QImage::Format_ARGB32_Premultiplied);
        if (buffer.isNull())
            throw ExportErrors::make(ExportError::pixelBufferAllocationFailed);
        buffer.fill(Qt::transparent);
    }
    const std::int64_t total = *frames;
    const auto report = [&](std::int64_t done) {
        if (progress && (done % 60 == 0 || done == total - 1))
            progress(static_cast<double>(done) / static_cast<double>(total));
    };
    std::future<void> encoding; // the frame before, while it is encoded
    // Last, so it is joined (finishing a frame under way) before the buffers and the writer go.
    SerialQueue encoder("com.qorvane.Velmora.overlay-encoder");
    const auto encoded = [&](std::int64_t done) {
        if (!encoding.valid())
            return;
        auto finished = std::move(encoding);
        finished.get();
        report(done);
    };
    for (std::int64_t i = 0; i < total; ++i) {
        if (cancelled && cancelled())
            throw ExportErrors::make(ExportError::cancelled);
        QImage& buffer = buffers[i % 2];
        render(timing->frameTime(i), buffer);
        encoded(i);
        auto done = std::make_shared<std::promise<void>>();
        encoding = done->get_future();
        encoder.async([&writer, &buffer, i, done] {
            try {
                writer.writePictureClearing(buffer, i);
            } catch (...) {
                done->set_exception(std::current_exception());
                return;
            }
            done->set_value();
        });
    }
    encoded(total);
    writer.finish();
    if (progress)
        progress(1.0);
}

} // namespace OverlayMovieWriter
