// The show operations of the state that the cue document needs: leaving no show open.

#include "State/AppState.h"

void AppState::clearShow()
{
    setShow(std::nullopt);
    setIsShowPlayback(false);
    setPendingMIDIUpdate(std::nullopt);
    setEventImport(std::nullopt);
    setShowMediaMessage(std::nullopt);
    midiRevisions.clear();
    documentGeneration = Uuid::random();
    // Output windows belong to the show or cue being replaced.
    conductorWindow.reset();
    audienceWindow.reset();
    importGeneration = Uuid::random();
}
