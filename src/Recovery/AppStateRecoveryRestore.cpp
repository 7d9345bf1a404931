// Opening a recorded version in place of the open document.

#include "CueModel/MIDIParser.h"
#include "Platform/Bookmark.h"
#include "Platform/MainQueue.h"
#include "Recovery/PreparedProjectRecovery.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "Recovery/RecoveryCaptureInput.h"
#include "Show/ShowAppearance.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QPointer>

namespace {

using Path = std::filesystem::path;

// A file the version refers to: where its bookmark leads, else its recorded path.
Path referencedFile(const RecoveryFileReference& reference)
{
    if (auto resolved = Bookmark::resolvedPath(reference.bookmark))
        return *resolved;
    return Path(reference.path);
}

void installShow(AppState& state, PreparedProjectRecovery& prepared)
{
    const ProjectRecoverySnapshot& snapshot = prepared.recovery.snapshot;
    ShowProject show = ShowProject::fromJSON(*snapshot.show);
    // Imported card images travel as assets, so they come back even when their files are gone.
    if (show.liveSettings) {
        for (LiveRunItem& item : show.liveSettings->items) {
            if (!item.artwork)
                continue;
            const auto asset = snapshot.artworkAssets.find(item.artwork->id);
            if (asset == snapshot.artworkAssets.end())
                continue;
            const auto bytes = prepared.recovery.assets.find(asset->second);
            if (bytes != prepared.recovery.assets.end())
                item.artwork->importedData = bytes->second;
            else
                item.artwork->importedData.reset();
        }
    }

    std::optional<Path> package;
    if (snapshot.sourcePackage) {
        package = referencedFile(*snapshot.sourcePackage);
        if (Bookmark::startAccessing(QString::fromStdString(package->string())))
            state.showPackageScope = package;
    }
    state.showPackageURL = package;
    const bool muted = show.clickMuted.value_or(false);
    state.setShow(std::move(show));

    state.cueMIDIURLs.clear();
    state.cueParsers.clear();
    for (const auto& [key, url] : prepared.midiURLs)
        if (auto id = Uuid::fromString(key))
            state.cueMIDIURLs[*id] = url;
    for (const auto& [key, parser] : prepared.parsers)
        if (auto id = Uuid::fromString(key))
            state.cueParsers[*id] = parser;
    state.actFilmURLs.clear();
    for (const auto& [actID, reference] : snapshot.filmReferences)
        state.actFilmURLs[actID] = referencedFile(reference);
    state.setIsClickMuted(muted);

    const ShowAct* act = state.show()->activeAct();
    if (act && act->selectedCueID && state.cueParsers.contains(*act->selectedCueID)) {
        state.installShowCue(*act->selectedCueID, false);
    } else if (act && !act->cues.empty()) {
        state.installShowCue(act->cues.front().id, false);
    } else if (const auto& appearance = state.show()->appearance) {
        (void)appearance->applying(VelmoraProject(state)).apply(state);
    }
    state.setIsShowPlayback(true);
    state.seekFilm(0);
    state.loadActiveActFilm(false);
}

void installCue(AppState& state, PreparedProjectRecovery& prepared)
{
    VelmoraProject cue = *prepared.recovery.snapshot.cue;
    const auto url = prepared.midiURLs.find("track");
    const auto parser = prepared.parsers.find("track");
    if (url != prepared.midiURLs.end() && parser != prepared.parsers.end()) {
        state.setMidiFileURL(url->second);
        state.setMidiParser(parser->second);
        state.setEmbeddedMarkers(parser->second->textMarkers());
    }
    // The MIDI file is already in place; applying must not look for the one the cue was made from.
    cue.midiFilePath.reset();
    cue.midiFileBookmarkData.reset();
    (void)cue.apply(state);
    state.setPlayheadPosition(ShowWorkingCue::startPosition(state));
}

} // namespace

void AppState::restoreRecoveryVersion(const ProjectRecoveryVersion& version, bool confirmReplacement,
                                      std::function<void(bool)> done)
{
    auto answer = [&done](bool restored) {
        if (done)
            done(restored);
    };
    if (!recoveryCaptureAllowed(std::nullopt) || !recoveryStore)
        return answer(false);
    if (!DocumentEditing::requestCommit())
        return answer(false);
    const Uuid previous = documentGeneration;
    setIsRestoringRecovery(true);
    if (recoveryError())
        setRecoveryError(std::nullopt);

    // Loading and checking the version, writing and parsing its MIDI files happen on the recovery
    // queue, behind any capture already running; the store serialises them against other launches.
    if (!recoveryQueue)
        recoveryQueue = std::make_shared<RecoveryCaptureQueue>();
    const QPointer<AppState> self(this);
    recoveryQueue->async([self, store = recoveryStore, version, previous, confirmReplacement,
                          done = std::move(done)]() mutable {
        // On the recovery queue's thread.
        std::shared_ptr<PreparedProjectRecovery> prepared;
        std::optional<std::string> failure;
        try {
            prepared = std::make_shared<PreparedProjectRecovery>(store->load(version));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // A result the state no longer waits for takes its folder with it.
        MainQueue::deliver(self, [version, previous, confirmReplacement, prepared, failure,
                                  done = std::move(done)](AppState& state) mutable {
            auto answer = [&done](bool restored) {
                if (done)
                    done(restored);
            };
            state.setIsRestoringRecovery(false);
            // Another document was opened meanwhile, or playback or an export began: drop it quietly.
            if (state.documentGeneration != previous || !state.recoveryCaptureAllowed(std::nullopt))
                return answer(false);
            if (failure) {
                state.setRecoveryError("This version could not be restored. " + *failure);
                state.setRecoveryFailedVersion(version);
                std::vector<ProjectRecoveryVersion> earlier;
                if (state.recoveryStore) {
                    try {
                        earlier = state.recoveryStore->earlierVersions(version);
                    } catch (const std::exception&) {
                        earlier.clear();
                    }
                }
                if (state.recoveryEarlierVersions() != earlier)
                    state.setRecoveryEarlierVersions(std::move(earlier));
                return answer(false);
            }
            if (confirmReplacement && !state.confirmReplacingCurrentProject())
                return answer(false);

            state.setIsRestoringRecovery(true);
            state.closeProject();
            state.recoveredMedia = prepared->keepFolder();
            if (prepared->recovery.snapshot.show)
                installShow(state, *prepared);
            else
                installCue(state, *prepared);

            // An unsaved copy with no file: saving asks where it goes.
            state.currentProjectBookmarkData.reset();
            state.setUndoStack({});
            state.setRedoStack({});
            state.setHasUnsavedChanges(true);
            state.setAutosaveNeedsAttention(false);
            state.setSaveError(std::nullopt);
            if (state.recoveryBrowser())
                state.setRecoveryBrowser(std::nullopt);
            if (!state.recoveryEntries().empty())
                state.setRecoveryEntries({});

            // Once the copy has a version of its own, the history it came from is settled.
            const Uuid restored = state.documentGeneration;
            state.recoveryReplacements[restored] = ProjectRecoveryReplacement{previous, version};
            const QPointer<AppState> alive(&state);
            state.recordRecoveryCheckpoint(restored, [alive, done = std::move(done)](bool) mutable {
                if (!alive)
                    return;
                alive->setIsRestoringRecovery(false);
                if (done)
                    done(true);
            });
        });
    });
}
