// Every cue of the active act as an overlay movie or click track, numbered by start, in one new folder.

#include "State/AppState.h"

#include "Export/ExportDestination.h"
#include "Export/ExportError.h"
#include "Export/ExportFrameRate.h"
#include "ExportWorkflow/CueBatchExport.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "ExportWorkflow/ExportDelivery.h"
#include "ExportWorkflow/ExportRunner.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string itemLabel(std::size_t index, std::size_t count, const std::string& name)
{
    return std::to_string(index + 1) + " of " + std::to_string(count) + " \u00B7 " + name;
}

} // namespace

// Builds one item per delivered cue, ordered by start timecode, each holding its parser, styled
// project, times and show texts. A cue without MIDI or a readable start makes the whole call
// throw, so a batch never silently leaves one out.
std::vector<CueBatchExporter::Item> AppState::cueBatchItems(ExportOutput output)
{
    if (!show() || show()->acts.empty() || (output != ExportOutput::video && output != ExportOutput::click))
        throw Error(Error::Domain::file, Error::FileCode::readUnknown,
                    "The cues could not be exported. Open a show and choose overlay video or click track, then try again.");
    // The cues and appearance are replaced on a copy, which leaves the open show unchanged.
    ShowProject copy = *show();
    ShowAct& act = copy.acts[copy.activeIndex()];
    act.cues = batchDeliveryCues();
    // The look is taken from the current editor state and applied to every cue below, so the whole
    // batch shares one appearance.
    copy.appearance = ShowAppearance(VelmoraProject(*this));

    // An unreadable origin counts as zero here, while an unreadable cue start is an error in the
    // loop below.
    const double origin = ShowTimecode::seconds(act.origin, act.frameRate).value_or(0);
    // A semicolon in the act's origin marks drop-frame timecode, and that choice applies to all
    // cues of the act.
    const bool dropFrame = act.origin.find(';') != std::string::npos;
    std::vector<ShowCue> ordered = act.cues;
    // The stable sort keeps cues with equal starts in their existing order, so their file numbers
    // do not change between exports. An unreadable start sorts as zero, but the loop then rejects
    // it.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const ShowCue& a, const ShowCue& b) {
        return ShowTimecode::seconds(a.project.smpteTimecode, act.frameRate).value_or(0)
             < ShowTimecode::seconds(b.project.smpteTimecode, act.frameRate).value_or(0);
    });
    // Must follow the replacement of act.cues above, so that the show texts are timed from the
    // cues being delivered.
    const std::vector<ShowCueTiming> timings = copy.timings();

    std::vector<CueBatchExporter::Item> items;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const ShowCue& cue = ordered[i];
        const auto parser = cueParsers.find(cue.id);
        const auto start = ShowTimecode::seconds(cue.project.smpteTimecode, act.frameRate);
        if (parser == cueParsers.end() || !parser->second || !start)
            throw Error(Error::Domain::cueBatchExport, 1,
                        "MIDI or start timecode is unavailable for \u201C" + cue.name + "\u201D.");
        CueBatchExporter::Item item;
        item.id = cue.id;
        item.name = cue.name;
        item.parser = parser->second;
        item.project = copy.appearance ? copy.appearance->applying(cue.project) : cue.project;
        item.leadIn = cue.leadIn;
        // The file covers the count-in, the music and the extra time after it: a lead-in of 4 s, a
        // cue of 60 s and 2 s of additional time give 66 s.
        item.duration = item.project.additionalVideoTime + cue.duration + cue.leadIn;
        if (!std::isfinite(item.duration) || item.duration <= 0 || !std::isfinite(item.leadIn) || item.leadIn < 0)
            throw ExportErrors::make(ExportError::invalidFrameRate);
        // The name carries the time of the file's first frame, not of the cue's first beat. A cue
        // at 3600 s with a 4 s lead-in is named for 3596 s.
        const std::string startText = ShowTimecode::string(*start - item.leadIn, act.frameRate, dropFrame);
        char number[16];
        // The number follows the sorted order, not the order in the show; the earliest cue gets
        // "001_".
        std::snprintf(number, sizeof number, "%03d_", static_cast<int>(i + 1));
        item.filename = number + deliveryFilename(output, cue.name, startText);

        // The snapshot places this cue within the act: all items share the same timings and
        // origin, and cueStart differs, which lets the show texts of one cue refer to the cues
        // after it.
        ShowOverlaySnapshot& overlays = item.overlays;
        overlays.timecode = copy.timecodeStyle;
        overlays.nextCue = copy.nextCueStyle;
        overlays.countdown = copy.countdownStyle;
        overlays.cues = timings;
        overlays.scheduledEntrances = ShowSchedule::entrances(timings);
        overlays.origin = origin;
        overlays.cueStart = *start;
        overlays.frameRate = act.frameRate;
        overlays.dropFrame = dropFrame;
        overlays.onlyInGaps = copy.nextCueOnlyInGaps;
        overlays.prefix = copy.nextCuePrefix;
        overlays.countdownPrefix = copy.countdownPrefix.value_or("");
        items.push_back(std::move(item));
    }
    return items;
}

// Follows the same stages as the act batch: items, then prepared renderers or clicks, then the
// batch runner. Returns the folder when the work has been handed over, and nothing when the export
// could not start.
std::optional<AppState::Path> AppState::exportCueBatch(const Path& directory, ExportOutput output, bool reveal)
{
    if (!isBatchCueExport() || !canExportDelivery(output))
        return std::nullopt;
    std::vector<CueBatchExporter::Item> items;
    try {
        items = cueBatchItems(output);
    } catch (const Error& failure) {
        setExportError(failure.message());
        return std::nullopt;
    }
    const std::string name = (show() ? show()->name : std::string("Show"))
                           + (output == ExportOutput::video ? " Cue Overlays" : " Cue Click Tracks");
    const Path folder = CueBatchExporter::availableFolder(directory, name);
    const auto generation = beginExport();
    if (!generation)
        return std::nullopt;
    setIsPlaying(false);
    captureCurrentCue();

    const ShowExportSettings settings = deliverySettings();
    // One rate serves the whole batch, since all the cues belong to the active act.
    const double frameRate = settings.matchSource
                               ? ExportFrameRate::source(deliveryMovieRate(), AppStateTypes::rawValue(projectFrameRate()))
                               : settings.frameRate;
    const VideoExporter::Resolution size = ExportDelivery::resolution(settings);
    const auto codec = ExportDelivery::alphaCodec(settings);
    const auto format = ExportDelivery::clickFormat(settings);
    // Passed to the renderer apart from the export rate, because flashes last a frame of the
    // project's rate whatever rate the movie is written at.
    const double projectRate = AppStateTypes::rawValue(projectFrameRate());
    const std::shared_ptr<ExportCancelFlag> cancel = exportCancelFlag_;

    // Each cue's renderer and clicks are prepared here, on the main thread, once.
    struct Prepared {
        OverlayMovieWriter::Render render;
        std::vector<ClickTrackExporter::Event> clicks;
        // Timecode of the file's first frame in seconds, lead-in included.
        double timeStart = 0;
    };
    auto prepared = std::make_shared<std::vector<Prepared>>();
    try {
        for (const CueBatchExporter::Item& item : items) {
            Prepared one;
            const double start =
                ShowTimecode::seconds(item.project.smpteTimecode, item.overlays.frameRate).value_or(0);
            // Clamped because timecode cannot run below zero: a cue at 2 s with a 4 s lead-in
            // starts its file at 0, not at -2.
            one.timeStart = std::max(start - item.leadIn, 0.0);
            if (output == ExportOutput::video) {
                auto render = VideoExporter::prepareCue(item.project, item.parser, frameRate, size, projectRate,
                                                        item.overlays, true);
                // The movie counts from its first frame and the renderer from the cue's start, so
                // the lead-in is subtracted. With a 4 s lead-in and a sub-frame offset of 0.01 s,
                // movie time 0 draws the cue at -3.99 s and movie time 4 draws it at 0.01 s.
                const double shift = item.parser->smpteSubFrameOffset() - item.leadIn;
                one.render = [render, shift](double t, QImage& buffer) { render(t + shift, buffer); };
            } else {
                // The clicks take the cue's own length and the lead-in separately, while the
                // writer below is given the full duration with both.
                one.clicks = ExportDelivery::cueClicks(item.project, *item.parser, 0, item.duration - item.leadIn,
                                                       item.leadIn);
            }
            // The order must match the items, as the writer looks its entry up by position.
            prepared->push_back(std::move(one));
        }
    } catch (const Error& failure) {
        finishExport(*generation, 0.0, failure.message());
        return std::nullopt;
    }

    const Uuid id = *generation;
    // Read before the items are moved into the work, which leaves the local vector unspecified.
    const std::size_t count = items.size();
    runBatchExportWork(
        id, folder, reveal,
        [items = std::move(items), prepared, folder, output, frameRate, size, codec, format, cancel,
         count](ExportReports& reports) {
            const auto cancelled = [cancel] { return cancel->value(); };
            CueBatchExporter::run(
                items, folder, cancelled,
                [&](int index, double fraction) {
                    reports.item(itemLabel(static_cast<std::size_t>(index), count, items[static_cast<std::size_t>(index)].name));
                    reports.progress(fraction);
                },
                [&](const CueBatchExporter::Item& item, const Path& file, const std::function<void(double)>& progress) {
                    // Like the act batch, this relies on the runner passing elements of the
                    // captured vector by reference.
                    const Prepared& one = (*prepared)[static_cast<std::size_t>(&item - items.data())];
                    if (output == ExportOutput::video) {
                        OverlayMovieWriter::Request request;
                        request.output = file;
                        request.frameRate = frameRate;
                        request.width = size.width;
                        request.height = size.height;
                        request.duration = item.duration;
                        request.codec = codec;
                        // The timecode runs at the act's rate and drop-frame setting, even when
                        // the pictures are written at another rate.
                        request.timeReference = MediaTimeReference{
                            one.timeStart, ShowTimecode::rate(item.overlays.frameRate), item.overlays.dropFrame};
                        OverlayMovieWriter::writeVideo(request, one.render, progress, cancelled);
                    } else {
                        // The same start time goes into the click file as into the overlay movie,
                        // so both exports of a cue line up on a timeline.
                        ExportDelivery::writeClickTrack(one.clicks, item.duration, format, one.timeStart, file,
                                                        progress, *cancel);
                    }
                });
        });
    return folder;
}
