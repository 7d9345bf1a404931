// Once a minute a project that has a place on disk and unsaved changes is written back there.

#include "State/AppState.h"
#include "State/EditingGesture.h"

bool AppState::performAutosave()
{
    if (!autosaveEnabled() || !hasUnsavedChanges() || !currentProjectBookmarkData)
        return false;
    if (!unattendedSaveAllowed()) {
        // A drag still held is not written half-made: the attempt is made again once it has ended,
        // committed or cancelled, so the file and the saved state always agree with the window.
        if (EditingGesture::active()) {
            autosaveAwaitsGesture = true;
            awaitUnattendedWork();
        }
        return false;
    }
    // Only the first failure after a success is shown; later ones stay quiet.
    const bool alreadyReported = autosaveNeedsAttention();
    const bool saved = saveProjectToCurrentURL(!alreadyReported);
    if (!saved && !alreadyReported)
        setSaveError("Autosave failed. Your edits remain open. Use Save As to save a copy.\n\n" +
                     saveError().value_or("The saved location is unavailable."));
    setAutosaveNeedsAttention(!saved);
    return saved;
}
