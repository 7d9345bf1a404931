// Once a minute a project that has a place on disk and unsaved changes is written back there.

#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

bool AppState::performAutosave()
{
    if (!autosaveEnabled() || !hasUnsavedChanges() || !currentProjectBookmarkData || isPlaying() || isExporting() ||
        exportSheetPresented() || isSavingShow() || referenceVideo().isLoading())
        return false;
    // Only the first failure after a success is shown; later ones stay quiet.
    const bool alreadyReported = autosaveNeedsAttention();
    const bool saved = saveProjectToCurrentURL(!alreadyReported);
    if (!saved && !alreadyReported)
        setSaveError("Autosave failed. Your edits remain open. Use Save As to save a copy.\n\n" +
                     saveError().value_or("The saved location is unavailable."));
    setAutosaveNeedsAttention(!saved);
    return saved;
}
