// The open cue's overlay movie, framing image and click track, written straight from the current choices.

#include "State/AppState.h"

#include "Click/ClickEvents.h"
#include "Click/ClickMap.h"
#include "Export/ExportDestination.h"
#include "Export/ExportError.h"
#include "Export/FramingOverlayExporter.h"
#include "Export/VideoExporter.h"
#include "ExportWorkflow/ExportDelivery.h"
#include "ExportWorkflow/ExportRunner.h"
#include "Platform/UserInteraction.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>

namespace {

// Replaces spaces one for one, so two spaces in a row give two underscores.
std::string underscored(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// "00-59-58-00": the start of the file before the cue, without sub-frames.
std::string startLabel(std::string timecode)
{
    // Without a dot, find returns npos and substr keeps the whole text. "00:59:58:00.50" becomes
    // "00:59:58:00" here and "00-59-58-00" after the replacement.
    timecode = timecode.substr(0, timecode.find('.'));
    std::replace(timecode.begin(), timecode.end(), ':', '-');
    return timecode.empty() ? "00-00-00" : timecode;
}

} // namespace

// Joins cue name, file start, rate, bit depth and channel layout with underscores. The start is
// the timecode at minus the lead-in, because the file begins that long before the cue. A channel
// count other than 1 is labelled stereo.
std::string AppState::clickTrackFilenameTemplate(const std::string& rateLabel, int bitDepth, int channels)
{
    const std::string base = cueName().empty() ? "ClickTrack" : underscored(cueName());
    return base + "_TC" + startLabel(smpteString(-leadInDuration())) + "_" + rateLabel + "_" + std::to_string(bitDepth)
         + "bit_" + (channels == 1 ? "mono" : "stereo") + ".wav";
}

std::string AppState::exportFilenameTemplate()
{
    const std::string base = cueName().empty() ? "Untitled" : underscored(cueName());
    const auto size = AppStateTypes::dimensions(selectedResolution());
    std::string rate(AppStateTypes::label(selectedFrameRate()));
    // Spaces are taken out of the rate label, not turned into underscores, so the rate stays one
    // field of the name.
    rate.erase(std::remove(rate.begin(), rate.end(), ' '), rate.end());
    return base + "_TC" + startLabel(smpteString(-leadInDuration())) + "_" + std::to_string(size.width) + "x"
         + std::to_string(size.height) + "_" + rate + "_"
         + (selectedExportCodec() == ExportCodec::hevcWithAlpha ? "HEVC_alpha" : "ProRes4444") + ".mov";
}

// Gathers the whole request from the current state first, then hands it to runExportWork with two
// lambdas: one writes the file, the other reports the outcome to the state. The writing lambda
// holds copies and does not read AppState, so edits made meanwhile do not reach the movie.
void AppState::exportVideo(const Path& destination)
{
    if (!midiFileURL() || !midiParser())
        return;
    // No generation means no export was begun, so there is nothing to finish. Otherwise the id
    // goes with the work and comes back to finishExport, which uses it to tell whether this export
    // is still the one concerned.
    const auto generation = beginExport();
    if (!generation)
        return;
    const double leadIn = leadInDuration();
    const auto size = AppStateTypes::dimensions(selectedResolution());
    VideoExporter::AlphaVideoRequest request;
    request.midiFile = *midiFileURL();
    request.totalVideoDuration = totalVideoDuration();
    request.leadIn = leadIn;
    request.codec = selectedExportCodec() == ExportCodec::hevcWithAlpha ? OverlayMovieWriter::AlphaCodec::hevcWithAlpha
                                                                         : OverlayMovieWriter::AlphaCodec::proRes4444;
    request.overlay = VideoExporter::cueSettings(VelmoraProject(*this), midiParser(),
                                                 AppStateTypes::rawValue(selectedFrameRate()), {size.width, size.height},
                                                 AppStateTypes::rawValue(projectFrameRate()), showOverlaySnapshot(), true);
    // Taken now rather than on completion, so the recorded start belongs to the movie that was
    // written even if the cue's timecode or lead-in changes during the export.
    const std::string startTimecode = smpteString(-leadIn);
    const auto cancel = exportCancelFlag_;
    const Uuid id = *generation;
    runExportWork(
        id, destination,
        [request, destination, cancel](ExportReports& reports) mutable {
            // The old file stays whole until the new one is complete.
            ExportDestination::writeReplacing(destination, [&](const Path& temporary) {
                // The exporter is pointed at the temporary path, which is known only inside this
                // callback; setting it on the captured request is why the outer lambda is mutable.
                request.output = temporary;
                VideoExporter::exportAlphaVideo(request, [&reports](double f) { reports.progress(f); },
                                                [cancel] { return cancel->value(); });
                // The exporter may return normally after a cancellation. Throwing here makes
                // writeReplacing see a failed write, so an unfinished movie does not take the
                // place of the old file.
                if (cancel->value())
                    throw ExportErrors::make(ExportError::cancelled);
            });
        },
        [id, destination, startTimecode](AppState& state, std::optional<Error> error) {
            if (error) {
                // A cancellation is the user's own choice: it passes progress 0 and no message.
                // Another failure passes its message and no progress value.
                if (ExportErrors::is(*error, ExportError::cancelled))
                    state.finishExport(id, 0.0, std::nullopt);
                else
                    state.finishExport(id, std::nullopt, error->message());
                return;
            }
            // When finishExport declines the id, the start timecode, the file manager and the
            // notification are all left alone.
            if (!state.finishExport(id, 1.0, std::nullopt))
                return;
            state.setLastExportedStartTimecode(startTimecode);
            UserInteraction::current().revealInFileManager({destination});
            state.postExportNotification(destination);
        });
}

// Needs no MIDI file, since the image depends on the output size and the letterbox ratio alone. It
// takes no cancel flag and reports progress once, when the image is done.
void AppState::exportFramingOverlay(const Path& destination)
{
    const auto generation = beginExport();
    if (!generation)
        return;
    const auto size = AppStateTypes::dimensions(selectedResolution());
    const double ratio = AppStateTypes::aspectRatio(letterboxAspectRatio());
    const Uuid id = *generation;
    runExportWork(
        id, destination,
        [size, ratio, destination](ExportReports& reports) {
            FramingOverlayExporter::exportOverlay(destination, size.width, size.height, ratio);
            reports.progress(1);
        },
        [id, destination](AppState& state, std::optional<Error> error) {
            if (error) {
                state.finishExport(id, 0.0, error->message());
                return;
            }
            if (state.finishExport(id, 1.0, std::nullopt))
                UserInteraction::current().revealInFileManager({destination});
        });
}

// Builds the click list in cue time, moves it into file time by the lead-in and hands it over as
// one delivery. The checks come before beginExport, so a refusal leaves no begun export to finish.
void AppState::exportClickTrack(const Path& destination, int sampleRate, int bitDepth, int channels, float volume)
{
    if (!midiParser())
        return;
    const double leadIn = leadInDuration();
    // A start timecode that cannot be read counts as zero, and then a lead-in above zero is
    // refused below.
    const double start = ShowTimecode::seconds(smpteTimecode, AppStateTypes::rawValue(projectFrameRate())).value_or(0);
    // Written as a negated comparison so that a NaN on either side is refused too. A start of 3600
    // with a lead-in of 2 passes; a start of 1 with the same lead-in does not.
    if (!(leadIn <= start)) {
        setExportError("The export starts before zero. Set the cue\u2019s start timecode later than its lead-in.");
        return;
    }
    const auto generation = beginExport();
    if (!generation)
        return;

    // The cue's clicks up to its end, count-in first, moved into the file by the lead-in.
    const double total = totalVideoDuration();
    const double end = std::min(midiParser()->trueDurationInSeconds(), total);
    const std::vector<ClickEvent> events = resolvedClickEvents();
    std::vector<ClickBeat> beats;
    // With no usable end the beat list stays empty, and the export goes on with a file that has no
    // clicks.
    if (std::isfinite(end) && end > 0) {
        beats = ClickMap::countInBeats(countInPlan());
        for (ClickBeat beat : ClickPulseMap::cue(*midiParser(), clickPulse(), events, end))
            beats.push_back(beat);
        // A click exactly on the end would have no room to sound. With an end of 10, a beat at 9.5
        // stays and one at 10 goes; the small margin also catches a beat that rounding put just
        // below 10. The negation drops NaN times.
        std::erase_if(beats, [end](const ClickBeat& beat) { return !(beat.time < end - 0.0000001); });
        for (ClickBeat& beat : beats)
            beat.endTime = end; // a click never rings past the cue's end
        beats = ClickAutomation::applying(beats, events, *midiParser(), std::nullopt);
    }
    std::vector<ClickTrackExporter::Event> clicks;
    // With a lead-in of 2, a count-in beat at -1 lands at 1 and the cue's first beat at 0 lands at
    // 2. The end time moves by the same amount, so the length of a click is unchanged.
    for (const ClickBeat& beat : beats)
        clicks.push_back({beat.time + leadIn, accentDownbeat() && beat.isDownbeat, 1.0f,
                          beat.endTime ? std::optional(*beat.endTime + leadIn) : std::nullopt});

    ClickTrackExporter::Delivery delivery;
    delivery.events = std::move(clicks);
    delivery.duration = total + leadIn;
    delivery.sampleRate = sampleRate;
    delivery.bitDepth = bitDepth;
    delivery.channels = channels;
    delivery.volume = volume;
    // The file's own start on the timecode axis, in seconds: a cue at 3600 with a lead-in of 2
    // gives 3598.
    delivery.timeReference = std::max(start - leadIn, 0.0);
    const auto cancel = exportCancelFlag_;
    const Uuid id = *generation;
    runExportWork(
        id, destination,
        [delivery, destination, cancel](ExportReports& reports) {
            ClickTrackExporter::exportFile(delivery, destination, [&reports](double f) { reports.progress(f); },
                                           [cancel] { return cancel->value(); });
        },
        [id, destination, cancel](AppState& state, std::optional<Error> error) {
            if (error) {
                // Here the flag decides, not the kind of error: whatever error arrives after a
                // cancellation is treated as the cancellation and shows no message.
                state.finishExport(id, cancel->value() ? std::optional(0.0) : std::nullopt,
                                   cancel->value() ? std::nullopt : std::optional(error->message()));
                return;
            }
            if (!state.finishExport(id, 1.0, std::nullopt))
                return;
            UserInteraction::current().revealInFileManager({destination});
            state.postExportNotification(destination);
        });
}
