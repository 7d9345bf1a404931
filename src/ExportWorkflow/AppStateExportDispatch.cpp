// One export from the export button to the finished file; batches are handed to their own runners.

#include "State/AppState.h"

#include "Export/ExportDestination.h"
#include "Export/ExportError.h"
#include "Export/FilmExporter.h"
#include "Export/FramingOverlayExporter.h"
#include "Export/VideoExporter.h"
#include "ExportWorkflow/ExportDelivery.h"
#include "ExportWorkflow/ExportRunner.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "Playback/ReferenceVideo.h"
#include "State/DocumentEditing.h"

#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <system_error>

namespace {

constexpr int reportIntervalMs = 100;

// deliveryFilename() writes the same endings, so both must change together.
std::vector<std::string> extensions(ExportOutput output)
{
    switch (output) {
    case ExportOutput::film:
    case ExportOutput::video: return {"mov"};
    case ExportOutput::click: return {"wav"};
    case ExportOutput::framing: return {"png"};
    }
    return {};
}

} // namespace

// Runs a batch under an export already begun with this generation, and supplies the ending that
// batches share: a failure sets the bar back to 0, success fills it and may show the folder.
void AppState::runBatchExportWork(const Uuid& generation, const Path& folder, bool reveal,
                                  std::function<void(ExportReports&)> work)
{
    auto finish = [generation, folder, reveal, cancel = exportCancelFlag_](AppState& state,
                                                                           std::optional<Error> error) {
        if (error) {
            // The flag is read when the work has ended, so an error that follows a cancel is
            // dropped instead of shown as a failure.
            state.finishExport(generation, 0.0, cancel->value() ? std::nullopt : std::optional(error->message()));
            return;
        }
        // A stale generation returns false here, so an export that no longer owns the state opens
        // no folder and posts nothing.
        if (state.finishExport(generation, 1.0, std::nullopt) && reveal) {
            UserInteraction::current().revealInFileManager({folder});
            state.postExportNotification(folder);
        }
    };
    runExportWork(generation, folder, std::move(work), std::move(finish));
}

// Runs work on the export thread and then hands finish the error, or none, on the main thread. The
// caller must hold a generation from beginExport(), and finish must call finishExport(), or the
// state stays busy.
void AppState::runExportWork(const Uuid& generation, const Path& shown, std::function<void(ExportReports&)> work,
                             std::function<void(AppState&, std::optional<Error>)> finish)
{
    // QPointer turns null when the state is destroyed, so work that outlives it holds no dangling
    // pointer.
    QPointer<AppState> self(this);
    // A new item is named at once, so even a short one is seen; its progress follows with the
    // sampler, so the bar never steps back behind a later sample.
    auto reports = std::make_shared<ExportReports>([self, generation](double, const std::string& label) {
        // On the export thread.
        MainQueue::deliver(self, [generation, label](AppState& state) { state.reportExportItem(label, generation); });
    });
    // The bar follows the export at least every 0.1 s, whatever the engine's own rhythm.
    auto* sampler = new QTimer(this);
    sampler->setInterval(reportIntervalMs);
    // Passing this as the context ends the connection with the state. The generation lets the
    // report methods drop samples of an export that is over.
    connect(sampler, &QTimer::timeout, this, [this, reports, generation] {
        const auto [fraction, label] = reports->read();
        if (label)
            reportExportItem(*label, generation);
        reportExportProgress(fraction, generation);
    });
    sampler->start();

    // The timer is a child of the state and can go before the work ends, so it is watched as well.
    QPointer<QTimer> timer(sampler);
    try {
        exportRunner_.start([self, timer, reports, shown, work, finish] {
            // On the export thread.
            std::optional<Error> error;
            // No exception may leave the thread function. Whatever is thrown becomes an Error that
            // the main thread can show.
            try {
                work(*reports);
            } catch (...) {
                error = ExportDelivery::failure(std::current_exception(), shown);
            }
            MainQueue::deliver(self, [timer, finish, error](AppState& state) {
                // The sampler stops before finish sets the final progress. deleteLater() leaves
                // the deletion to the event loop, after the current call has returned.
                if (QTimer* running = timer.data()) {
                    running->stop();
                    running->deleteLater();
                }
                finish(state, error);
            });
        });
    } catch (const std::system_error&) {
        // The thread could not be started, so the work never ran. finish is called directly;
        // without it the generation would stay active and beginExport() would refuse each later
        // export.
        sampler->stop();
        sampler->deleteLater();
        finish(*this, ExportDelivery::failure(std::current_exception(), shown));
    }
}

void AppState::presentDeliveryPanel(std::optional<ExportOutput> requested)
{
    const ExportOutput output = requested.value_or(exportOutput());
    if (!canExportDelivery(output))
        return;
    // Text still being edited must be committed before a name is suggested or anything is read. A
    // refusal ends the export here.
    if (!DocumentEditing::requestCommit())
        return;
    UserInteraction& ui = UserInteraction::current();
    // A batch writes several files, so it asks for a folder; one export asks for a file name.
    if (isBatchActExport() || isBatchCueExport()) {
        UserInteraction::OpenPanel panel;
        panel.title = isBatchActExport() ? "Export Acts" : "Export Cues";
        panel.folderKind = "export";
        panel.prompt = "Export";
        panel.canChooseFiles = false;
        panel.canChooseDirectories = true;
        const auto chosen = ui.runOpenPanel(panel);
        if (chosen.empty())
            return;
        if (isBatchActExport())
            exportActBatch(chosen.front(), output, true);
        else
            exportCueBatch(chosen.front(), output, true);
        return;
    }
    UserInteraction::SavePanel panel;
    panel.title = !isShowExport() ? "Export Cue" : show()->acts.size() < 2 ? "Export Show" : "Export Act";
    panel.folderKind = "export";
    panel.prompt = "Export";
    panel.suggestedName = deliveryFilename(output);
    panel.fileExtensions = extensions(output);
    // exportDelivery() tests readiness again, so a change made while the panel was open is caught
    // there.
    if (const auto chosen = ui.runSavePanel(panel))
        exportDelivery(*chosen, output, true);
}

// Works in a fixed order: test readiness, hand batches on, protect the film, begin, copy the
// facts, build the work, start it. For a batch the destination is a folder, otherwise the file
// itself.
void AppState::exportDelivery(const Path& destination, std::optional<ExportOutput> requested, bool reveal)
{
    const ExportOutput output = requested.value_or(exportOutput());
    if (!canExportDelivery(output))
        return;
    if (isBatchActExport()) {
        exportActBatch(destination, output, reveal);
        return;
    }
    if (isBatchCueExport()) {
        exportCueBatch(destination, output, reveal);
        return;
    }
    const std::optional<Path> film = referenceVideo().url();
    // Tested for each output, not only films, because any file could be saved over the reference
    // film. It comes before beginExport(), so a refusal sets the error and leaves no export to
    // finish.
    if (film) {
        try {
            FilmExporter::protectSource(*film, destination);
        } catch (const Error& refused) {
            setExportError(refused.message());
            return;
        }
    }
    // From here on each way out must reach finishExport(), or no further export can begin.
    const auto generation = beginExport();
    if (!generation)
        return;
    setIsPlaying(false);
    captureCurrentCue();

    // Everything the export reads is fixed here; later edits never reach it.
    const ShowExportSettings settings = deliverySettings();
    const bool showExport = isShowExport();
    const double frameRate = deliveryFrameRate();
    const VideoExporter::Resolution size = ExportDelivery::resolution(settings);
    const double projectRate = AppStateTypes::rawValue(projectFrameRate());
    const std::string startTimecode = deliveryStartTimecode();
    const double startSeconds = deliveryStartSeconds();
    const double duration = deliveryDuration(output);
    // A show starts at the act's origin, so only a cue has a lead-in.
    const double leadIn = showExport ? 0 : leadInDuration();
    const auto reference = ExportDelivery::timeReference(startTimecode, projectRate);
    const std::optional<Uuid> selectedCue =
        show() && show()->activeAct() ? show()->activeAct()->selectedCueID : std::nullopt;
    // Lets recordExportStart() notice that another document was opened in the meantime.
    const Uuid document = documentGeneration;
    const std::shared_ptr<ExportCancelFlag> cancel = exportCancelFlag_;
    // Holds the shared flag itself, so the export thread can ask without touching the state.
    const auto cancelled = [cancel] { return cancel->value(); };

    std::function<void(ExportReports&)> work;
    try {
        // The overlay of a frame at export time t: the act's, or the cue's from its lead-in on.
        const auto overlayRender = [&]() -> OverlayMovieWriter::Render {
            if (showExport)
                return VideoExporter::prepareShow(*show(), cueParsers, frameRate, size).render;
            if (!midiParser())
                throw Error::noSuchFile(midiFileURL().value_or(Path("track.mid")));
            auto render = VideoExporter::prepareCue(VelmoraProject(*this), midiParser(), frameRate, size, projectRate,
                                                    showOverlaySnapshot(), true);
            // File time 0 lies one lead-in before the cue. With a 2 s lead-in and no sub-frame
            // offset, t = 0 renders at -2 and t = 2 at 0.
            const double shift = midiParser()->smpteSubFrameOffset() - leadIn;
            return [render, shift](double t, QImage& buffer) { render(t + shift, buffer); };
        };
        switch (output) {
        case ExportOutput::film: {
            if (!film)
                throw FilmExporter::failure("Relink the reference film before exporting.");
            FilmExporter::Request request;
            request.film = *film;
            request.destination = destination;
            request.width = size.width;
            request.height = size.height;
            request.frameRate = frameRate;
            request.codec = ExportDelivery::filmCodec(settings);
            request.audioTrackIndex = ExportDelivery::filmAudioTrack(settings);
            request.timeReference = reference;
            // overlayRender() runs here, while the work is being built, and only its result goes
            // to the export thread. It captures this function's locals by reference, so it must
            // not be stored in the work itself.
            work = [request, render = overlayRender(), cancelled](ExportReports& reports) {
                FilmExporter::exportFilm(request, render, [&reports](double f) { reports.progress(f); }, cancelled);
            };
            break;
        }
        case ExportOutput::video: {
            OverlayMovieWriter::Request request;
            request.frameRate = frameRate;
            request.width = size.width;
            request.height = size.height;
            request.duration = duration;
            request.codec = ExportDelivery::alphaCodec(settings);
            request.timeReference = reference;
            // Mutable because the temporary path is known only inside writeReplacing() and is then
            // put into the copied request.
            work = [request, destination, render = overlayRender(), cancelled](ExportReports& reports) mutable {
                ExportDestination::writeReplacing(destination, [&](const Path& temporary) {
                    request.output = temporary;
                    OverlayMovieWriter::writeVideo(request, render, [&reports](double f) { reports.progress(f); },
                                                   cancelled);
                    // The last test before the temporary file takes the destination's place.
                    // Throwing keeps a cancelled export from replacing it.
                    if (cancelled())
                        throw ExportErrors::make(ExportError::cancelled);
                });
            };
            break;
        }
        case ExportOutput::click: {
            std::vector<ClickTrackExporter::Event> events;
            if (showExport) {
                events = showExportClicks(*show(), cueParsers);
            } else {
                if (!midiParser())
                    throw Error::noSuchFile(midiFileURL().value_or(Path("track.mid")));
                // The length is passed without the lead-in, which goes in separately: a duration
                // of 65 with a lead-in of 2 is passed as 63 and 2.
                events = ExportDelivery::cueClicks(VelmoraProject(*this), *midiParser(), duration - leadIn,
                                                   std::nullopt, leadIn);
            }
            const auto format = ExportDelivery::clickFormat(settings);
            work = [events, duration, format, startSeconds, destination, cancel](ExportReports& reports) {
                ExportDelivery::writeClickTrack(events, duration, format, startSeconds, destination,
                                                [&reports](double f) { reports.progress(f); }, *cancel);
            };
            break;
        }
        case ExportOutput::framing: {
            const double ratio = AppStateTypes::aspectRatio(letterboxAspectRatio());
            work = [size, ratio, destination, cancelled](ExportReports& reports) {
                ExportDestination::writeReplacing(destination, [&](const Path& temporary) {
                    FramingOverlayExporter::exportOverlay(temporary, size.width, size.height, ratio);
                    if (cancelled())
                        throw ExportErrors::make(ExportError::cancelled);
                });
                // One image has no steps in between, so progress jumps to full once the file is in
                // place.
                reports.progress(1);
            };
            break;
        }
        }
    } catch (const Error& failure) {
        // Building the work failed before any thread started, so the export is closed here. No
        // progress value leaves the bar as it is.
        finishExport(*generation, std::nullopt, cancel->value() ? std::nullopt : std::optional(failure.message()));
        return;
    }

    const Uuid id = *generation;
    // Captures copies, because exportDelivery() has long returned when this runs.
    runExportWork(id, destination, std::move(work), [=](AppState& state, std::optional<Error> error) {
        if (error) {
            state.finishExport(id, std::nullopt, cancel->value() ? std::nullopt : std::optional(error->message()));
            return;
        }
        // The engine tested the cancel flag before the new file took the destination's place: a cancel
        // that came later finds the export done.
        if (!state.finishExport(id, 1.0, std::nullopt))
            return;
        // Only a cue remembers the timecode it was last exported at.
        if (!showExport)
            state.recordExportStart(startTimecode, selectedCue, document);
        if (reveal) {
            UserInteraction::current().revealInFileManager({destination});
            state.postExportNotification(destination);
        }
    });
}

void AppState::recordExportStart(const std::string& timecode, std::optional<Uuid> cueID, const Uuid& generation)
{
    // A document opened during the export must not receive the old one's timecode.
    if (documentGeneration != generation)
        return;
    // Without a selected cue there is no entry in a show to update; a plain project keeps the
    // timecode in the state.
    if (!cueID) {
        if (!show())
            setLastExportedStartTimecode(timecode);
        setHasUnsavedChanges(true);
        return;
    }
    // The cue may have been deleted while the export ran.
    if (!show() || !show()->actID(*cueID))
        return;
    modifyShow([&](std::optional<ShowProject>& project) {
        // Searches all acts, since another one may be active by now. The return leaves only the
        // lambda; the lines after modifyShow() still run.
        for (ShowAct& act : project->acts)
            for (ShowCue& cue : act.cues)
                if (cue.id == *cueID) {
                    cue.project.lastExportedStartTimecode = timecode;
                    return;
                }
    });
    // The selected cue also has a live copy of this value in the state, which has to follow the
    // stored one.
    if (show()->activeAct() && show()->activeAct()->selectedCueID == cueID)
        setLastExportedStartTimecode(timecode);
    setHasUnsavedChanges(true);
}
