#pragma once

#include "Matroska/FilmMediaAsset.h"
#include "Platform/MediaTimeReference.h"

#include <optional>

// Reads a movie's start timecode straight from its first QuickTime timecode track ('tmcd' 32-bit or
// 'tc64' 64-bit frame numbers), walking the boxes over the film's bytes.
namespace QuickTimeTimecode {

// Nothing when the movie has no timecode track (or is not a QuickTime or MP4 movie); throws Error
// when a timecode track exists but its first sample cannot be read.
std::optional<MediaTimeReference> readStart(FilmByteSource& source);

} // namespace QuickTimeTimecode
