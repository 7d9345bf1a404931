// The one gate of the saves and versions the user did not ask for at this moment (autosave, the
// recovery history), and how work that met the gate closed runs once it opens.

#include "Platform/MainQueue.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"

#include <QPointer>

bool AppState::unattendedSaveAllowed() const
{
    return !isPlaying() && !isExporting() && !exportSheetPresented() && !isSavingShow() &&
           !referenceVideo().isLoading() && !EditingGesture::active();
}

void AppState::awaitUnattendedWork()
{
    const QPointer<AppState> self(this);
    if (!unattendedWorkWired) {
        unattendedWorkWired = true;
        // On a later turn, once the flag that changed has settled with its neighbours.
        const auto resume = [self] { MainQueue::deliver(self, [](AppState& state) { state.resumeUnattendedWork(); }); };
        connect(this, &AppState::isPlayingChanged, this, resume);
        connect(this, &AppState::isExportingChanged, this, resume);
        connect(this, &AppState::exportSheetPresentedChanged, this, resume);
        connect(this, &AppState::isSavingShowChanged, this, resume);
        connect(&referenceVideo(), &ReferenceVideo::isLoadingChanged, this, resume);
    }
    if (EditingGesture::active() && !unattendedWorkAwaitsGesture) {
        unattendedWorkAwaitsGesture = true;
        EditingGesture::whenEnded([self] {
            if (!self)
                return;
            self->unattendedWorkAwaitsGesture = false;
            self->resumeUnattendedWork();
        });
    }
}

void AppState::resumeUnattendedWork()
{
    if (!autosaveAwaitsGesture && !recoveryDeferredVersion)
        return;
    if (!unattendedSaveAllowed()) {
        awaitUnattendedWork();
        return;
    }
    // Only a held gesture postpones autosave; after any other busy state the next firing saves.
    if (std::exchange(autosaveAwaitsGesture, false))
        performAutosave();
    if (recoveryDeferredVersion && unattendedSaveAllowed()) {
        const DeferredRecoveryVersion waiting = *recoveryDeferredVersion;
        recordRecoveryVersion(waiting.reason, waiting.restoringDocument);
    }
}
