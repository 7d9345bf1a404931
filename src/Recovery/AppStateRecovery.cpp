// The recovery hooks the document verbs call, and the recovery store's life in the state.

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/SerialQueue.h"
#include "Playback/ReferenceVideo.h"
#include "Recovery/RecoveryCaptureInput.h"
#include "Show/LiveFailure.h"
#include "Show/ShowAppearance.h"
#include "Show/ShowWorkingCue.h"
#include "State/EditingGesture.h"
#include "Platform/MainQueue.h"
#include "Recovery/ProjectRecoveryStore.h"
#include "State/AppState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>

namespace {

// Recovery values are published only when they change.
template <class T, class Setter>
void publishChanged(AppState& state, const T& current, T value, Setter setter)
{
    if (current != value)
        (state.*setter)(std::move(value));
}

// The pointer form of `dynamic_cast` gives null for any other exception type, so `what()` is used
// only where there is no `Error` message to show.
std::string describe(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Error*>(&error))
        return failure->message();
    return error.what();
}

// A version the store could not write, told of the user's document rather than of the store's own
// files (a version or asset file the user never sees); other failures stay as they are.
Error historyFailure(const Error& failure, const RecoveryCaptureInput& input)
{
    // The sentence names the saved file when its bookmark resolved, and otherwise the document's
    // title in curly quotes.
    const std::string history = "The version history of "
                                + (input.source ? Error::quotedName(*input.source) : "\u201C" + input.title + "\u201D");
    // A code has meaning only within its domain, so each test below pairs the two. The rewritten
    // errors keep both and change only the text.
    const int code = failure.code();
    const bool posix = failure.domain() == Error::Domain::posix;
    const bool file = failure.domain() == Error::Domain::file;
    if ((file && code == Error::FileCode::writeOutOfSpace) || (posix && (code == ENOSPC || code == EDQUOT)))
        return Error(failure.domain(), code,
                     history + " could not be saved because the disk is full. Free some space, then try again.");
    if (posix && code == EROFS)
        return Error(failure.domain(), code,
                     history + " could not be saved because the disk that holds it is read-only. Make the disk "
                               "writable, then try again.");
    if ((posix && (code == EACCES || code == EPERM)) || (file && code == Error::FileCode::writeNoPermission))
        return Error(failure.domain(), code,
                     history + " could not be saved because Velmora may not write to its folder. Check the "
                               "permissions of your data folder, then try again.");
    return failure;
}

} // namespace

// Either a show or a single cue with a loaded MIDI parser counts as a document; with neither there
// is nothing to capture.
bool AppState::hasRecoveryDocument() const { return show().has_value() || midiParser() != nullptr; }

bool AppState::recoveryCaptureAllowed(std::optional<Uuid> restoringDocument) const
{
    if (!unattendedSaveAllowed())
        return false;
    // During a restore only a caller that names the current document passes. Callers that pass
    // nullopt, such as the sheet's commands, are refused until the restore ends.
    if (isRestoringRecovery())
        return restoringDocument && *restoringDocument == documentGeneration;
    return true;
}

// Gathers what a version needs into one value, so that the job on the recovery queue works from
// this input and never reads the state.
RecoveryCaptureInput AppState::makeRecoveryInput(ProjectRecoveryReason reason)
{
    RecoveryCaptureInput input;
    std::optional<ShowProject> copy = show();
    VelmoraProject stripped(*this);
    // The MIDI data travels through `input.midis`, so the path and bookmark of the original file
    // are left out of the project values.
    stripped.midiFilePath.reset();
    stripped.midiFileBookmarkData.reset();
    if (copy) {
        copy->appearance = ShowAppearance(stripped);
        copy->clickMuted = isClickMuted();
        // The working cue goes back into its act, as switching cues would write it.
        if (ShowAct* act = ShowWorkingCue::activeAct(copy); act && act->selectedCueID && midiParser()) {
            // The selected cue's stored values may lag behind what is being edited, so it alone is
            // overwritten with the live ones. The edits go into `copy`; the state's own show is
            // not changed.
            for (ShowCue& cue : act->cues) {
                if (cue.id != *act->selectedCueID)
                    continue;
                cue.project = stripped;
                cue.name = cueName();
                cue.duration = ShowWorkingCue::duration(*this);
                cue.leadIn = ShowWorkingCue::leadIn(*this);
                break;
            }
        }
        // Cues without a parser are left out. The key is the cue's id as text, which the restore
        // turns back with `Uuid::fromString`.
        for (const ShowCue& cue : copy->allCues())
            if (const auto parser = cueParsers.find(cue.id); parser != cueParsers.end() && parser->second)
                input.midis.emplace(cue.id.toString(), parser->second);
        for (const ShowAct& act : copy->acts)
            if (auto film = resolvedFilmURL(act))
                input.films.emplace(act.id, *film);
        input.title = copy->name;
    } else {
        // A single cue has no id to file its MIDI under, so it uses the fixed key "track", the
        // same one `installCue` looks up.
        if (midiParser())
            input.midis.emplace("track", midiParser());
        input.title = cueName();
        input.cue = std::move(stripped);
    }
    // Moved only now, because the name, cues and acts were read from `copy` above. For a single
    // cue it is empty, and `cue` holds the project instead.
    input.show = std::move(copy);
    input.documentID = documentGeneration;
    input.package = showPackageURL;
    input.source = Bookmark::resolvedPath(currentProjectBookmarkData);
    // A document without a project file is pending even when unedited: no changes and no bookmark
    // still gives true.
    input.pending = hasUnsavedChanges() || !currentProjectBookmarkData;
    input.reason = reason;
    return input;
}

// Asks for a version and returns before it is written; the outcome arrives in
// `finishRecoveryCapture`. At most one capture runs at a time, and later requests are deferred,
// kept as a single follow-up or dropped, depending on the reason and on what the state is doing.
void AppState::recordRecoveryVersion(ProjectRecoveryReason reason, std::optional<Uuid> restoringDocument)
{
    // Without a running store there is nothing to record into.
    if (!recoveryStore)
        return;
    // What was asked for another document is not recorded of this one.
    if (recoveryDeferredVersion && recoveryDeferredVersion->documentID != documentGeneration)
        recoveryDeferredVersion.reset();
    if (!hasRecoveryDocument())
        return;
    // A request refused here is dropped, not deferred: while a restore runs, only the restore's
    // own checkpoint may record.
    if (isRestoringRecovery() && !(restoringDocument && *restoringDocument == documentGeneration))
        return;
    if (!unattendedSaveAllowed()) {
        // Not yet (a film loading, a drag held, an export): the request waits and is never lost;
        // an automatic one is asked again by the timer and the change wait anyway.
        if (reason != ProjectRecoveryReason::automatic) {
            // The first version of an opened document stays "Opened"; otherwise the last request wins.
            if (!recoveryDeferredVersion || recoveryDeferredVersion->reason != ProjectRecoveryReason::opened)
                recoveryDeferredVersion = DeferredRecoveryVersion{documentGeneration, reason, restoringDocument};
        }
        if (recoveryDeferredVersion)
            awaitUnattendedWork();
        return;
    }
    // A request that waited goes first: an automatic one, or any after an "Opened", takes its place.
    std::optional<ProjectRecoveryReason> followUp;
    // The exchange empties the slot, so a deferred request is taken once. With "opened" waiting
    // and a checkpoint asked, "opened" is recorded now and the checkpoint becomes the follow-up.
    // With a checkpoint waiting and "opened" asked, the waiting one is superseded.
    if (auto waiting = std::exchange(recoveryDeferredVersion, std::nullopt)) {
        if (reason == ProjectRecoveryReason::automatic || waiting->reason == ProjectRecoveryReason::opened) {
            if (reason != ProjectRecoveryReason::automatic && reason != waiting->reason)
                followUp = reason;
            reason = waiting->reason;
            restoringDocument = waiting->restoringDocument;
        }
    }
    if (recoveryCaptureTask) {
        // One follow-up at most; the timer and the change wait will ask again anyway.
        if (reason != ProjectRecoveryReason::automatic)
            recoveryPendingReason = reason;
        return;
    }
    // A saved document without changes gives the timer nothing new to record; requests with any
    // other reason still go through.
    if (reason == ProjectRecoveryReason::automatic && !hasUnsavedChanges() && currentProjectBookmarkData)
        return;

    // Taken before the job is queued, so edits made while it waits belong to a later version.
    auto input = std::make_shared<RecoveryCaptureInput>(makeRecoveryInput(reason));
    const Uuid documentID = input->documentID;
    std::optional<ProjectRecoveryReplacement> replacement;
    if (auto found = recoveryReplacements.find(documentID); found != recoveryReplacements.end())
        replacement = found->second;
    if (!recoveryQueue)
        recoveryQueue = std::make_shared<RecoveryCaptureQueue>();

    // This only marks a capture as running; its cancel action is empty and does not stop the job.
    // It is set before queuing so that further requests see it.
    recoveryCaptureTask = Cancellable([] {});
    if (followUp)
        recoveryPendingReason = followUp;
    const QPointer<AppState> self(this);
    recoveryQueue->async([self, input, store = recoveryStore, replacement, documentID] {
        std::optional<std::string> message;
        try {
            const ProjectRecoveryCapture capture = input->capture();
            try {
                store->write(capture, StoredFormat::now());
            } catch (const Error& failure) {
                throw historyFailure(failure, *input);
            }
            // Reached only after the write succeeded, so the history being replaced stays until
            // the new document has a version of its own. Each clean-up step has its own catch: a
            // failure in one neither skips the other nor reports the written version as failed.
            if (replacement) {
                try {
                    store->close(replacement->previousDocumentID);
                } catch (const std::exception&) {
                }
                try {
                    store->discardRecovery(replacement->source);
                } catch (const std::exception&) {
                }
            }
        } catch (const LiveFailure& failure) {
            // `describe` knows only `Error`, so this type is caught ahead of the general handler
            // to keep its own description.
            message = failure.localizedDescription();
        } catch (const std::exception& error) {
            message = describe(error);
        }
        MainQueue::deliver(self, [message, documentID](AppState& state) {
            state.finishRecoveryCapture(documentID, message);
        });
    });
}

void AppState::finishRecoveryCapture(const Uuid& documentID, const std::optional<std::string>& message)
{
    // Cleared first: while it is set, the follow-up below would only be stored again and the
    // waiters put back in line.
    recoveryCaptureTask = Cancellable();
    // After a failure the entry stays, so the next capture of the same document carries the
    // replacement again.
    if (!message)
        recoveryReplacements.erase(documentID);
    // A result for a document that has since been replaced changes no message, but the follow-up
    // and the waiters below are still served.
    if (documentGeneration == documentID) {
        if (message) {
            const std::string text = "Save the project to protect your changes. " + *message;
            if (recoveryStorageError() != text) {
                // The notice is raised only when the storage error first appears. If a full disk
                // later turns into a permission failure, the stored text changes without a second
                // notice.
                if (!recoveryStorageError())
                    setRecoveryNotice(text);
                setRecoveryStorageError(text);
            }
            // Set even when the storage error is unchanged, because `recordRecoveryCheckpoint`
            // clears this value beforehand and reads it afterwards as its result.
            publishChanged(*this, recoveryError(), std::optional(text), &AppState::setRecoveryError);
        } else if (recoveryStorageError()) {
            // Another message, such as a failed restore, is left in place. The comparison has to
            // come before the storage error is cleared.
            if (recoveryError() == recoveryStorageError())
                setRecoveryError(std::nullopt);
            setRecoveryStorageError(std::nullopt);
            if (recoveryNotice())
                setRecoveryNotice(std::nullopt);
        }
    }
    if (auto pending = std::exchange(recoveryPendingReason, std::nullopt))
        recordRecoveryVersion(*pending, std::nullopt);
    // Whoever waited for this capture looks again: a follow-up may have started meanwhile.
    std::vector<std::function<void()>> waiters;
    // The list is taken out before it is walked, since a waiter that must wait again is pushed
    // onto the same vector.
    if (recoveryQueue)
        waiters = std::exchange(static_cast<RecoveryCaptureQueue&>(*recoveryQueue).waiters, {});
    for (auto& waiter : waiters)
        whenRecoveryCaptureIdle(std::move(waiter));
}

// With no capture running the block is called at once, before this returns; otherwise
// `finishRecoveryCapture` calls it.
void AppState::whenRecoveryCaptureIdle(std::function<void()> block)
{
    if (recoveryCaptureTask && recoveryQueue)
        static_cast<RecoveryCaptureQueue&>(*recoveryQueue).waiters.push_back(std::move(block));
    else
        block();
}

// Waits twice: first for any running capture, so that the checkpoint starts a capture instead of
// becoming a follow-up, then for the checkpoint itself. `done` gets false when recording is not
// allowed, and is not called if the state is gone.
void AppState::recordRecoveryCheckpoint(std::optional<Uuid> restoringDocument, std::function<void(bool)> done)
{
    const QPointer<AppState> self(this);
    whenRecoveryCaptureIdle([self, restoringDocument, done = std::move(done)] {
        if (!self)
            return;
        AppState& state = *self;
        if (!state.recoveryCaptureAllowed(restoringDocument) || !state.hasRecoveryDocument() || !state.recoveryStore ||
            EditingGesture::active()) {
            done(false);
            return;
        }
        // An older message left here would make the checkpoint look failed.
        state.setRecoveryError(std::nullopt);
        state.recordRecoveryVersion(ProjectRecoveryReason::checkpoint, restoringDocument);
        state.whenRecoveryCaptureIdle([self, done] {
            if (self)
                done(!self->recoveryError());
        });
    });
}

void AppState::recoveryDocumentDidChange(const Uuid& previous)
{
    // During a restore the previous history stays open; the restored copy's first successful
    // capture closes it through `recoveryReplacements`.
    if (!isRestoringRecovery()) {
        if (recoveryStore) {
            try {
                recoveryStore->close(previous);
            } catch (const std::exception&) {
            }
        }
        // An entry still here means the restored copy never got a version, so its origin is
        // settled now that the copy is left. It is copied out because erasing invalidates the
        // iterator.
        if (auto found = recoveryReplacements.find(previous); found != recoveryReplacements.end()) {
            const ProjectRecoveryReplacement replacement = found->second;
            recoveryReplacements.erase(found);
            if (recoveryStore) {
                try {
                    recoveryStore->close(replacement.previousDocumentID);
                } catch (const std::exception&) {
                }
                try {
                    recoveryStore->discardRecovery(replacement.source);
                } catch (const std::exception&) {
                }
            }
        }
    }
    publishChanged(*this, recoveryBrowser(), std::optional<ProjectRecoveryBrowser>(), &AppState::setRecoveryBrowser);
    publishChanged(*this, recoveryEntries(), std::vector<ProjectRecoveryVersion>(), &AppState::setRecoveryEntries);
    publishChanged(*this, recoveryError(), std::optional<std::string>(), &AppState::setRecoveryError);
    publishChanged(*this, recoveryEarlierDocument(), std::optional<ProjectRecoveryVersion>(),
                   &AppState::setRecoveryEarlierDocument);
    publishChanged(*this, recoveryFailedVersion(), std::optional<ProjectRecoveryVersion>(),
                   &AppState::setRecoveryFailedVersion);
    publishChanged(*this, recoveryEarlierVersions(), std::vector<ProjectRecoveryVersion>(),
                   &AppState::setRecoveryEarlierVersions);
    if (auto folder = std::exchange(recoveredMedia, nullptr)) {
        // A capture still running may be reading the restored MIDI files: the folder goes after it.
        whenRecoveryCaptureIdle([folder = std::move(folder)]() mutable { folder.reset(); });
    }
}

void AppState::startProjectRecovery()
{
    // Only a state of the user's environment keeps a history, and it opens its store once.
    if (!usesUserEnvironment || recoveryStore)
        return;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data folder there is no place for the history; the failure message says so.
    const Path base = support.isEmpty() ? Path() : Path(support.toStdString());
    configureProjectRecovery(base / "Recovery", true);
}

void AppState::configureProjectRecovery(const Path& root, bool automatic)
{
    std::shared_ptr<ProjectRecoveryStore> store;
    try {
        if (root.is_relative())
            throw Error::noSuchFile(root);
        store = std::make_shared<ProjectRecoveryStore>(root, recoveryMaximumVersions);
    } catch (const std::exception& error) {
        const std::string text = "Save the project to protect your changes. " + describe(error);
        // Checked before the storage error is set below; afterwards the test would always find one
        // and no notice would appear.
        if (!recoveryStorageError())
            publishChanged(*this, recoveryNotice(), std::optional(text), &AppState::setRecoveryNotice);
        publishChanged(*this, recoveryStorageError(), std::optional(text), &AppState::setRecoveryStorageError);
        publishChanged(*this, recoveryError(), std::optional(text), &AppState::setRecoveryError);
        return;
    }
    // Assigned only once the store has opened, so after a failure `startProjectRecovery` can try
    // again.
    recoveryStore = std::move(store);
    publishChanged(*this, recoveryError(), std::optional<std::string>(), &AppState::setRecoveryError);
    publishChanged(*this, recoveryStorageError(), std::optional<std::string>(), &AppState::setRecoveryStorageError);
    publishChanged(*this, recoveryNotice(), std::optional<std::string>(), &AppState::setRecoveryNotice);
    if (!automatic)
        return;

    // Every change notice restarts the wait; a settled burst of changes asks for one capture.
    auto* debounce = new QTimer(this);
    debounce->setObjectName("recoveryChanges");
    debounce->setSingleShot(true);
    debounce->setInterval(recoveryChangeDelayMs);
    // Starting a running timer resets it, so the delay counts from the last change.
    const auto notices = connect(this, &AppState::objectWillChange, debounce, qOverload<>(&QTimer::start));
    connect(debounce, &QTimer::timeout, this,
            [this] { recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt); });
    // The `QPointer` is null if the timer has already been deleted with its parent, and deleting
    // null does nothing.
    recoveryChanges = Cancellable([debounce = QPointer<QTimer>(debounce), notices] {
        QObject::disconnect(notices);
        delete debounce.data();
    });

    // Changes that keep arriving within the delay would hold the debounce off indefinitely; this
    // repeating timer still asks for a capture at each interval.
    recoveryTimer = std::make_unique<QTimer>();
    recoveryTimer->setInterval(recoveryIntervalMs);
    connect(recoveryTimer.get(), &QTimer::timeout, this, [alive = QPointer<AppState>(this)] {
        MainQueue::deliver(alive, [](AppState& state) {
            state.recordRecoveryVersion(ProjectRecoveryReason::automatic, std::nullopt);
        });
    });
    recoveryTimer->start();

    if (auto* application = QCoreApplication::instance()) {
        const auto quitting = connect(application, &QCoreApplication::aboutToQuit, this,
                                      [this] { finishProjectRecovery(); });
        recoveryTermination = Cancellable([quitting] { QObject::disconnect(quitting); });
    }
}

void AppState::finishProjectRecovery()
{
    // Both sources of automatic requests stop before the store is finished. The timer is null when
    // automatic recording was never set up.
    if (recoveryTimer)
        recoveryTimer->stop();
    recoveryChanges.cancel();
    if (!recoveryStore)
        return;
    try {
        recoveryStore->finish();
    } catch (const std::exception&) {
        // Quitting goes on; unhandled documents stay pending and are offered at the next launch.
    }
}
