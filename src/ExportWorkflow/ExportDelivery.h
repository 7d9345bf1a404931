#pragma once

#include "Export/ClickTrackExporter.h"
#include "Export/FilmExportCodec.h"
#include "Export/OverlayMovieWriter.h"
#include "Export/ShowExportSettings.h"
#include "Export/VideoExporter.h"
#include "Platform/Error.h"
#include "Platform/MediaTimeReference.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ExportCancelFlag;
class MIDIParser;
struct VelmoraProject;

// How the stored export choices read when an export starts; every text that is not one of the
// choices reads as the default.
namespace ExportDelivery {

struct ClickFormat {
    std::int64_t sampleRate = 48000;
    int bitDepth = 24;
    std::int64_t channels = 2;
};

VideoExporter::Resolution resolution(const ShowExportSettings& settings);
OverlayMovieWriter::AlphaCodec alphaCodec(const ShowExportSettings& settings);
FilmExportCodec filmCodec(const ShowExportSettings& settings);
ClickFormat clickFormat(const ShowExportSettings& settings);
// None gives the first track; any negative index gives no film audio (-1).
int filmAudioTrack(const ShowExportSettings& settings);

// The start of a timecode track: nothing when the text does not read at the rate; ";" marks drop frame.
std::optional<MediaTimeReference> timeReference(const std::string& timecode, double fps);

// A cue's clicks in a file that starts `leadIn` seconds before the cue; downbeats only when accented.
std::vector<ClickTrackExporter::Event> cueClicks(const VelmoraProject& project, const MIDIParser& parser,
                                                 double extendedTo, std::optional<double> stopAt, double leadIn);

// A click track written through a temporary file beside `destination`: the schedule, then its time
// reference when given, and the file takes the destination's place only when the export was not
// cancelled meanwhile. Runs on the calling (export) thread.
void writeClickTrack(const std::vector<ClickTrackExporter::Event>& events, double duration, const ClickFormat& format,
                     std::optional<double> timeReference, const std::filesystem::path& destination,
                     const ClickTrackExporter::ProgressCallback& progress, const ExportCancelFlag& cancel);

// What an export thread threw, told in our words of the file or folder the user asked for: an
// Error as it is, but the computer out of memory (an encoder that could not open, an allocation)
// or without a thread to spare is said as such, naming `shown`.
Error failure(std::exception_ptr thrown, const std::filesystem::path& shown);

} // namespace ExportDelivery
