// The application's side of "Collect Show": when it may run, and the copy of the open show it starts from.

#include "Collect/ShowCollection.h"
#include "CueModel/MIDIParser.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

namespace {
const char* const busyMessage = "Finish the current edit or playback before collecting the show.";
}

// The saving flag is raised by CollectShowModel while it copies, so a second collection is refused
// meanwhile.
bool AppState::canCollectShow() const
{
    return show() && !isPlaying() && !isExporting() && !isSavingShow() && !referenceVideo().isLoading()
        && !isRestoringRecovery() && !recoveryBrowser();
}

// Throws ShowCollectionFailure when the show is busy or an edit cannot be committed.
ShowCollectionInput AppState::collectionInput()
{
    if (!canCollectShow())
        throw ShowCollectionFailure(busyMessage);
    if (!DocumentEditing::requestCommit())
        throw ShowCollectionFailure(busyMessage);
    // Pending edits are committed before the cue is captured and the show copied, so the copy
    // includes them.
    captureCurrentCue();
    if (!show())
        throw ShowCollectionFailure("Open a show to collect its files.");

    ShowCollectionInput input;
    input.show = *show();
    input.midiURLs = cueMIDIURLs;
    // Acts whose film does not resolve get no entry.
    for (const ShowAct& act : input.show.acts)
        if (auto film = resolvedFilmURL(act))
            input.filmURLs.emplace(act.id, *film);
    input.sourcePackage = showPackageURL;
    // Only cues with a loaded parser contribute their MIDI bytes here.
    for (const auto& [cueID, parser] : cueParsers)
        if (parser)
            input.midiData.emplace(cueID, parser->sourceData());
    return input;
}
