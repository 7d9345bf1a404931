#pragma once

#include "Export/FilmExportCodec.h"
#include "Export/FilmOverlayCompositor.h"
#include "Platform/Error.h"
#include "Platform/MediaTimeReference.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Writes the reference film as a QuickTime movie with the overlay burnt in: the picture fitted to the
// chosen size, one chosen audio track and the start timecode.
namespace FilmExporter {

struct Request {
    std::filesystem::path film;
    std::filesystem::path destination;
    int width = 1920;
    int height = 1080;
    double frameRate = 24;
    FilmExportCodec codec = FilmExportCodec::h264;
    int audioTrackIndex = -1; // an index of the film's audio tracks; negative for a silent movie
    // The start the movie's timecode track states; without one, the film's own timecode (if any).
    std::optional<MediaTimeReference> timeReference;
    // H.264 and HEVC quality and speed.
    int crf = 18;
    std::string preset = "medium";
};

// The fraction done: 0 to 0.9 while encoding, then to 1.0 while the timecode is checked (or at
// once without a timecode). Called on the exporting thread.
using Progress = std::function<void(double fraction)>;
// Asked before every frame; true stops the export, which then throws ExportError::cancelled.
using Cancelled = std::function<bool()>;

// Writes on the calling thread into a hidden file beside the destination that takes the destination's
// place only once complete: a failure or a cancellation leaves the destination as it was and nothing
// else behind. Throws Error.
void exportFilm(const Request& request, const FilmOverlayCompositor::Render& render, const Progress& progress = {},
                const Cancelled& cancelled = {});

// Refuses a destination that is the film itself, by name or through a link.
void protectSource(const std::filesystem::path& film, const std::filesystem::path& destination);

// An error of this exporter's domain with the given text.
Error failure(const std::string& message);

} // namespace FilmExporter
