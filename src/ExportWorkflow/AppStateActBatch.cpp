// Every act of a show as a film, overlay movie or click track, one file per act, in one new folder.

#include "State/AppState.h"

#include "Export/ExportError.h"
#include "Export/ExportFrameRate.h"
#include "Export/FilmExporter.h"
#include "ExportWorkflow/CueBatchExport.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "ExportWorkflow/ExportDelivery.h"
#include "ExportWorkflow/ExportRunner.h"
#include "Platform/FilmInfo.h"
#include "Show/LiveFailure.h"
#include "Show/ShowTimecode.h"
#include "State/DocumentEditing.h"

#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace {

bool usableRate(std::optional<double> rate) { return rate && std::isfinite(*rate) && *rate > 0; }

// An absent path counts as unreadable, so callers need no separate check for an unlinked film.
bool readable(const std::optional<std::filesystem::path>& path) { return path && ::access(path->c_str(), R_OK) == 0; }

// A cue whose entry holds a null parser counts as having none.
bool hasParser(const std::map<Uuid, AppState::ParserRef>& parsers, const Uuid& cue)
{
    const auto found = parsers.find(cue);
    return found != parsers.end() && found->second;
}

// The highest zero-based track index accepted; messages show the index plus one, so this is track
// 64 to the user.
constexpr int maxFilmAudioTrack = 63;

} // namespace

// Returns the first obstacle in act order, prefixed with the act's name, or nothing when the batch
// can go ahead or no act batch is selected. It only reports; actBatchItems makes its own checks
// and throws.
std::optional<std::string> AppState::actBatchProblem(ExportOutput output)
{
    if (!isBatchActExport())
        return std::nullopt;
    const bool matchSource = deliverySettings().matchSource;
    for (const ShowAct& act : show()->acts) {
        const auto problem = [&](const char* text) { return act.name + ": " + text; };
        if (output == ExportOutput::film && !readable(resolvedFilmURL(act)))
            return problem("Link or relink the film in Show Editor.");
        // The duration is measured on a copy of the show with this act active. Writing the test as
        // a negated comparison also rejects a NaN duration.
        const auto one = show()->selectingAct(act.id);
        if (!one || !(actDeliveryDuration(*one, output) > 0))
            return problem("Add a film or cues before exporting.");
        // Only enabled cues need a parser, which matches prepareShow: it throws for an enabled cue
        // without MIDI and lets disabled ones pass.
        for (const ShowCue& cue : act.cues)
            if (cue.enabled && !hasParser(cueParsers, cue.id))
                return problem("Reopen the show to restore its MIDI.");
        // An act without a film passes, because its own frame rate can stand in; a linked film
        // with an unusable rate does not. Click tracks have no picture rate to match.
        if (isVideo(output) && matchSource && act.video && !usableRate(act.video->sourceFrameRate))
            return problem("Relink the film to read its frame rate.");
    }
    return std::nullopt;
}

// Builds one self-contained item per act, in show order, so that the later export steps need not
// go back to the open show. The first act that cannot be exported throws and no items are
// returned; exportActBatch turns both exception types into the export error.
std::vector<ActExportItem> AppState::actBatchItems(ExportOutput output)
{
    if (!show() || output == ExportOutput::framing)
        throw Error(Error::Domain::file, Error::FileCode::readUnknown,
                    "The acts could not be exported. Open a show and choose a film, overlay video or click track, then try again.");
    const ShowExportSettings settings = deliverySettings();
    std::vector<ActExportItem> items;
    for (std::size_t i = 0; i < show()->acts.size(); ++i) {
        const ShowAct& act = show()->acts[i];
        ActExportItem item;
        // Each item carries its own copy of the show with its act selected, which is why later
        // code can ask the item for activeAct().
        item.show = show()->selectingAct(act.id).value_or(*show());
        item.duration = actDeliveryDuration(item.show, output);
        if (!std::isfinite(item.duration) || item.duration <= 0)
            throw ExportErrors::make(ExportError::invalidFrameRate);
        // With matched rates each act gets its own rate, so one batch can hold files of different
        // frame rates. Otherwise all acts share the rate from the settings.
        if (settings.matchSource) {
            const std::optional<double> filmRate = act.video ? act.video->sourceFrameRate : std::nullopt;
            if (isVideo(output) && act.video && !usableRate(filmRate))
                throw LiveFailure(act.name + ": Relink the film to read its frame rate.");
            item.frameRate = ExportFrameRate::source(filmRate, act.frameRate);
        } else {
            item.frameRate = settings.frameRate;
        }
        // The film path is stored for every output, but only a film export requires it; an overlay
        // movie or click track can do without.
        item.film = resolvedFilmURL(act);
        if (output == ExportOutput::film && !item.film)
            throw LiveFailure(act.name + ": Link a film before exporting.");
        char number[16];
        // Numbers start at 1 and are padded to two digits, so files sort in show order: index 0
        // gives "01_". The number also keeps two acts of the same name from sharing a filename.
        std::snprintf(number, sizeof number, "%02d_", static_cast<int>(i + 1));
        std::string origin = act.origin;
        // Colons are path separators in some macOS views, so the origin 01:00:00:00 is written as
        // 01-00-00-00. The first act's film then ends in "_TC01-00-00-00_Film.mov". A drop-frame
        // semicolon is left as it is.
        std::replace(origin.begin(), origin.end(), ':', '-');
        const char* kind = output == ExportOutput::film ? "_Film.mov" : output == ExportOutput::video ? "_Overlay.mov" : "_Click.wav";
        item.filename = number + CueBatchExporter::safeName(act.name, "Act") + "_TC" + origin + kind;
        items.push_back(std::move(item));
    }
    return items;
}

// Runs in three stages: build the items, prepare a renderer or clicks for each, then hand both to
// the batch runner. Returns the new folder once the work is handed over, or nothing when the
// export did not start. The returned path says nothing about whether the files were written.
std::optional<AppState::Path> AppState::exportActBatch(const Path& directory, ExportOutput output, bool reveal)
{
    if (!isBatchActExport() || !canExportDelivery(output))
        return std::nullopt;
    // The commit and the capture below must both come before the items are built, since the items
    // copy the show and later edits would not reach them.
    if (!DocumentEditing::requestCommit())
        return std::nullopt;
    captureCurrentCue();
    std::vector<ActExportItem> items;
    try {
        items = actBatchItems(output);
    } catch (const Error& failure) {
        // No export has begun yet, so the message is set directly. After beginExport a failure has
        // to go through finishExport with the generation instead.
        setExportError(failure.message());
        return std::nullopt;
    } catch (const LiveFailure& failure) {
        setExportError(failure.localizedDescription());
        return std::nullopt;
    }
    const Path folder = CueBatchExporter::availableFolder(directory, show()->name + " Acts");
    const auto generation = beginExport();
    if (!generation)
        return std::nullopt;
    setIsPlaying(false);

    const ShowExportSettings settings = deliverySettings();
    const VideoExporter::Resolution size = ExportDelivery::resolution(settings);
    const auto codec = ExportDelivery::alphaCodec(settings);
    const auto filmCodec = ExportDelivery::filmCodec(settings);
    const auto format = ExportDelivery::clickFormat(settings);
    const int audioTrack = ExportDelivery::filmAudioTrack(settings);
    // The work keeps its own reference to this flag, so cancelling reaches it without the work
    // touching the AppState member.
    const std::shared_ptr<ExportCancelFlag> cancel = exportCancelFlag_;

    // Each act's renderer or clicks, prepared here on the main thread from its own copy of the show.
    struct Prepared {
        // Only one of render and clicks is filled, depending on the output; the other stays empty.
        OverlayMovieWriter::Render render;
        std::vector<ClickTrackExporter::Event> clicks;
        std::optional<MediaTimeReference> reference;
    };
    // Shared ownership keeps the prepared data alive after this function returns and lets the work
    // capture it without copying every renderer.
    auto prepared = std::make_shared<std::vector<Prepared>>();
    try {
        for (const ActExportItem& item : items) {
            Prepared one;
            const ShowAct& act = *item.show.activeAct();
            // The reference uses the act's own timecode rate, not the export rate, because the
            // origin is written in the act's frames. It stays empty when no time reference can be
            // made.
            one.reference = ExportDelivery::timeReference(act.origin, act.frameRate);
            if (output == ExportOutput::click)
                one.clicks = showExportClicks(item.show, cueParsers);
            else
                one.render = VideoExporter::prepareShow(item.show, cueParsers, item.frameRate, size).render;
            // Entries are added in item order; the writer below finds its entry by the item's
            // position, so no item may be skipped here.
            prepared->push_back(std::move(one));
        }
    } catch (const Error& failure) {
        // The export has already begun, so it must be closed under its generation before
        // returning.
        finishExport(*generation, 0.0, failure.message());
        return std::nullopt;
    }

    const Uuid id = *generation;
    runBatchExportWork(
        id, folder, reveal,
        [items = std::move(items), prepared, folder, output, size, codec, filmCodec, format, audioTrack,
         cancel](ExportReports& reports) {
            // One bad film late in the show would otherwise stop the batch after earlier acts had
            // been rendered, so all films are opened first.
            if (output == ExportOutput::film) {
                // Every film is checked before anything is written.
                if (audioTrack > maxFilmAudioTrack)
                    throw LiveFailure("Choose an available film audio track.");
                for (const ActExportItem& item : items) {
                    const std::string& name = item.show.activeAct()->name;
                    // The file is tested again because it may have been moved or unmounted since
                    // the items were built.
                    if (!readable(item.film))
                        throw LiveFailure(name + ": Film unavailable. Relink it before exporting.");
                    const auto asset = FilmMediaAsset::open(*item.film);
                    const FilmInfo info = FilmInfo::load(*asset);
                    const auto tracks = static_cast<int>(info.audioTracks.size());
                    // A negative index skips the check, and a film without audio tracks passes.
                    // With two tracks, index 2 fails and the message names audio track 3.
                    if (audioTrack >= 0 && tracks > 0 && audioTrack >= tracks)
                        throw LiveFailure(name + ": Audio track " + std::to_string(audioTrack + 1) + " is unavailable.");
                }
            }
            const auto cancelled = [cancel] { return cancel->value(); };
            const std::size_t count = items.size();
            CueBatchExporter::run(
                items, folder, cancelled,
                [&](int index, double fraction) {
                    // The index counts from 0 and the label from 1, so the first of three acts
                    // reads "1 of 3" followed by its name.
                    const auto& act = *items[static_cast<std::size_t>(index)].show.activeAct();
                    reports.item(std::to_string(index + 1) + " of " + std::to_string(count) + " \u00B7 " + act.name);
                    reports.progress(fraction);
                },
                [&](const ActExportItem& item, const Path& file, const std::function<void(double)>& progress) {
                    // The position is worked out from the item's address, which holds only while
                    // the runner passes references to elements of this same vector. A copied item
                    // would give a meaningless index.
                    const Prepared& one = (*prepared)[static_cast<std::size_t>(&item - items.data())];
                    switch (output) {
                    case ExportOutput::film: {
                        // No duration is set here, unlike for the overlay movie below, which has
                        // no film to take a length from.
                        FilmExporter::Request request;
                        request.film = *item.film;
                        request.destination = file;
                        request.width = size.width;
                        request.height = size.height;
                        request.frameRate = item.frameRate;
                        request.codec = filmCodec;
                        request.audioTrackIndex = audioTrack;
                        request.timeReference = one.reference;
                        FilmExporter::exportFilm(request, one.render, progress, cancelled);
                        break;
                    }
                    case ExportOutput::video: {
                        OverlayMovieWriter::Request request;
                        request.output = file;
                        request.frameRate = item.frameRate;
                        request.width = size.width;
                        request.height = size.height;
                        request.duration = item.duration;
                        request.codec = codec;
                        request.timeReference = one.reference;
                        OverlayMovieWriter::writeVideo(request, one.render, progress, cancelled);
                        break;
                    }
                    case ExportOutput::click:
                        // The click track starts at the act's origin in seconds when there is a
                        // reference, and carries no start time otherwise. It takes the cancel flag
                        // itself rather than the callable.
                        ExportDelivery::writeClickTrack(one.clicks, item.duration, format,
                                                        one.reference ? std::optional(one.reference->seconds)
                                                                      : std::nullopt,
                                                        file, progress, *cancel);
                        break;
                    // Not reached, since actBatchItems throws for framing; the case keeps the
                    // switch complete.
                    case ExportOutput::framing:
                        break;
                    }
                });
        });
    return folder;
}
