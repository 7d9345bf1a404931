#pragma once

#include "Platform/MediaTimeReference.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>

// Writes a transparent overlay movie: a render function's pictures, frame by frame, over a fully
// transparent background, with an optional timecode track.
namespace OverlayMovieWriter {

enum class AlphaCodec { proRes4444, hevcWithAlpha };

// Draws the overlay at a time (seconds) into a cleared, fully transparent premultiplied ARGB32 image.
using Render = std::function<void(double seconds, QImage& buffer)>;
// The fraction written, 0 to 1; called on the writing thread (after frame 60, 120, ... and the
// second-to-last frame), then 1.0 once the file is complete.
using Progress = std::function<void(double fraction)>;
// Asked before every frame; true stops the export.
using Cancelled = std::function<bool()>;

struct Request {
    std::filesystem::path output; // nothing may exist here yet
    double frameRate = 24;
    int width = 1920;
    int height = 1080;
    double duration = 0; // seconds of picture to cover
    AlphaCodec codec = AlphaCodec::proRes4444;
    std::optional<MediaTimeReference> timeReference;
};

// Writes the movie, returning once it is complete: `render`, `cancelled` and `progress` are called on the
// calling thread, while the frame drawn before is encoded on a thread of the writer's own. Throws Error: ExportError::invalidFrameRate or
// assetWriterInitializationFailed before anything exists at `output`; any later failure, a
// cancellation included (ExportError::cancelled), removes what was written.
void writeVideo(const Request& request, const Render& render, const Progress& progress = {},
                const Cancelled& cancelled = {});

// The sentence that refuses HEVC with alpha.
constexpr const char* hevcWithAlphaRefusal =
    "HEVC with alpha cannot be written on this system; choose ProRes 4444 for a transparent overlay movie.";

} // namespace OverlayMovieWriter
