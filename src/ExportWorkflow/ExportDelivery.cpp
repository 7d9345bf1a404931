/*
 * Turns the stored text choices of an export into the values the writers take, builds and writes
 * the click track, and words what an export thread threw. The readers depend on nothing but the
 * settings passed in and compare whole texts, so a stored text changed in the panel's menus must
 * change here too. clickFormat() and cueClicks() give the format and events that writeClickTrack()
 * packs into one delivery. failure() turns an exception of the export into the message to show.
 */
#include "ExportWorkflow/ExportDelivery.h"

#include "CueModel/MIDIParser.h"
#include "ExportWorkflow/ExportCancelFlag.h"
#include "Project/VelmoraProject.h"
#include "Export/ExportError.h"
#include "Show/ShowTimecode.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace ExportDelivery {

VideoExporter::Resolution resolution(const ShowExportSettings& settings)
{
    // "4K (UHD)" has no test of its own; it gets 3840 by 2160 as the fallback.
    return settings.resolution == "1080p (HD)" ? VideoExporter::Resolution{1920, 1080}
                                               : VideoExporter::Resolution{3840, 2160};
}

OverlayMovieWriter::AlphaCodec alphaCodec(const ShowExportSettings& settings)
{
    return settings.codec == "hevcWithAlpha" ? OverlayMovieWriter::AlphaCodec::hevcWithAlpha
                                             : OverlayMovieWriter::AlphaCodec::proRes4444;
}

FilmExportCodec filmCodec(const ShowExportSettings& settings)
{
    // A codec that was never stored equals neither text, so it falls through to H.264.
    if (settings.filmCodec == "hevc")
        return FilmExportCodec::hevc;
    if (settings.filmCodec == "proRes422")
        return FilmExportCodec::proRes422;
    return FilmExportCodec::h264;
}

ClickFormat clickFormat(const ShowExportSettings& settings)
{
    if (settings.clickPreset == "preset44_16_stereo")
        return {44100, 16, 2};
    if (settings.clickPreset == "preset48_16_mono")
        return {48000, 16, 1};
    // The panel's "preset48_24_stereo" arrives here without a test of its own.
    return {48000, 24, 2};
}

int filmAudioTrack(const ShowExportSettings& settings)
{
    const int index = settings.filmAudioTrack.value_or(0);
    // A stored 2 stays 2, while -3 becomes -1, so callers have one value to test for silence.
    return index < 0 ? -1 : index;
}

std::optional<MediaTimeReference> timeReference(const std::string& timecode, double fps)
{
    const auto seconds = ShowTimecode::seconds(timecode, fps);
    if (!seconds)
        return std::nullopt;
    // "01:00:00;00" is marked drop frame, "01:00:00:00" is not.
    return MediaTimeReference{*seconds, ShowTimecode::rate(fps), timecode.find(';') != std::string::npos};
}

std::vector<ClickTrackExporter::Event> cueClicks(const VelmoraProject& project, const MIDIParser& parser,
                                                 double extendedTo, std::optional<double> stopAt, double leadIn)
{
    const bool accent = project.accentDownbeat.value_or(true);
    std::vector<ClickTrackExporter::Event> events;
    for (const ClickBeat& beat : project.clickSchedule(parser, extendedTo, stopAt)) {
        ClickTrackExporter::Event event;
        // Beat times count from the cue, event times from the file: with a lead-in of 4, a beat at
        // -2 lands at 2.
        event.time = beat.time + leadIn;
        event.isDownbeat = accent && beat.isDownbeat;
        event.gain = 1;
        // A beat without an end keeps none; the lead-in alone must not become its end.
        if (beat.endTime)
            event.endTime = *beat.endTime + leadIn;
        events.push_back(event);
    }
    return events;
}

void writeClickTrack(const std::vector<ClickTrackExporter::Event>& events, double duration, const ClickFormat& format,
                     std::optional<double> timeReference, const std::filesystem::path& destination,
                     const ClickTrackExporter::ProgressCallback& progress, const ExportCancelFlag& cancel)
{
    ClickTrackExporter::Delivery delivery;
    delivery.events = events;
    delivery.duration = duration;
    delivery.sampleRate = format.sampleRate;
    delivery.bitDepth = format.bitDepth;
    delivery.channels = format.channels;
    delivery.timeReference = timeReference;
    // The flag is read anew at each call, so a cancel set during the export is seen. It is
    // captured by reference and has to outlive the export.
    ClickTrackExporter::exportFile(delivery, destination, progress, [&cancel] { return cancel.value(); });
}

Error failure(std::exception_ptr thrown, const std::filesystem::path& shown)
{
    const auto outOfMemory = [&] {
        return Error(Error::Domain::posix, ENOMEM,
                     "The export " + Error::quotedName(shown)
                         + " could not be made because the computer ran out of memory. Quit some other apps, then "
                           "try again.");
    };
    try {
        // Throwing again lets the handlers sort by type, so `thrown` must not be null.
        // std::bad_alloc and std::system_error have to be caught before std::exception, their
        // base.
        std::rethrow_exception(thrown);
    } catch (const Error& error) {
        // A frame buffer that could not be had is memory too.
        const bool memory = ExportErrors::isOutOfMemory(error)
                         || ExportErrors::is(error, ExportError::pixelBufferAllocationFailed);
        return memory ? outOfMemory() : error;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::system_error& error) {
        // A thread the system would not start: the only std::system_error an export meets.
        if (error.code().value() == ENOMEM)
            return outOfMemory();
        // The system's own error code is kept beside the new wording.
        return Error(Error::Domain::posix, error.code().value(),
                     "The export " + Error::quotedName(shown)
                         + " could not start because the computer would not start another thread for it. Quit some "
                           "other apps or wait for other exports to finish, then try again.");
    } catch (const std::exception& error) {
        return Error(Error::Domain::file, Error::FileCode::writeUnknown, error.what());
    }
}

} // namespace ExportDelivery
