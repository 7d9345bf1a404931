#include "Export/OverlayMovieWriter.h"

#include "Export/ExportError.h"
#include "Export/MovieWriter.h"
#include "Export/VideoFrameTiming.h"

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
    MovieWriter writer(request.output, settings, std::nullopt, timecode);

    QImage buffer(request.width, request.height, QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull())
        throw ExportErrors::make(ExportError::pixelBufferAllocationFailed);
    const std::int64_t total = *frames;
    for (std::int64_t i = 0; i < total; ++i) {
        if (cancelled && cancelled())
            throw ExportErrors::make(ExportError::cancelled);
        buffer.fill(Qt::transparent);
        render(timing->frameTime(i), buffer);
        writer.writePicture(buffer, i);
        const std::int64_t done = i + 1;
        if (progress && (done % 60 == 0 || done == total - 1))
            progress(static_cast<double>(done) / static_cast<double>(total));
    }
    writer.finish();
    if (progress)
        progress(1.0);
}

} // namespace OverlayMovieWriter
