// The working cue of a show: dropping the show, writing the working cue back into the show,
// installing another cue and the user-level cue switch.

#include "Overlay/FloatingOverlayController.h"
#include "Platform/Bookmark.h"
#include "Playback/AudioPlaybackEngine.h"
#include "Playback/ReferenceVideo.h"
#include "Project/AppStateDocument.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"

#include <algorithm>

using namespace ShowWorkingCue;

// Runs when the open document is dropped. The package scope, the cue maps and the show go
// together, since the maps are keyed by cue ids that mean nothing once the show is gone.
void AppState::clearShow()
{
    // The floating overlay and its editor belong to the document being closed.
    if (floatingOverlayStorage)
        floatingOverlayStorage->closeAll();
    setPendingMIDIUpdate(std::nullopt);
    setEventImport(std::nullopt);
    // The next document starts from the default recording settings, never the previous one's mappings.
    recordingSettings = RecordingSettings{};
    midiRevisions.clear();
    // std::exchange stores the new id first and hands back the old one, so
    // recoveryDocumentDidChange runs with documentGeneration already naming the next document.
    const Uuid previousDocument = std::exchange(documentGeneration, Uuid::random());
    recoveryDocumentDidChange(previousDocument);
    setExportSheetPresented(false);
    setLastExportedStartTimecode(std::nullopt);
    importGeneration = Uuid::random();
    // Output windows belong to the show or cue being replaced.
    conductorWindow.reset();
    audienceWindow.reset();
    referenceVideo().clear();
    // The scope is set only where access was really started, so this stop has a matching start. It
    // must come before the reset, which forgets the path.
    if (showPackageScope)
        Bookmark::stopAccessing(QString::fromStdString(showPackageScope->string()));
    showPackageScope.reset();
    showPackageURL.reset();
    setShow(std::nullopt);
    setIsShowPlayback(false);
    showPosition = 0;
    setExportAllCues(false);
    setExportAllActs(false);
    actFilmURLs.clear();
    actPositions.clear();
    cueParsers.clear();
    cueMIDIURLs.clear();
    // Dropped after cueMIDIURLs, whose paths for added cues point into these folders.
    addedCueFiles.clear();
    setShowMediaMessage(std::nullopt);
    filmTimePublisher().send(0);
}

// Null without a show, without a selection, or when the selected id is not in the active act. Copy
// what is needed from the result before changing the show.
const ShowCue* AppState::selectedShowCue() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->selectedCueID)
        return nullptr;
    return findCue(act, *act->selectedCueID);
}

// Writes the live editing state back into the selected cue; installShowCue is the way in the other
// direction. During an install the live state is part old cue, part new, so capturing then would
// overwrite the newly selected cue.
void AppState::captureCurrentCue()
{
    if (installingShowCue || !show())
        return;
    VelmoraProject project(*this);
    project.midiFilePath.reset();
    project.midiFileBookmarkData.reset();
    // The appearance belongs to the whole show, so it is stored even when no cue is selected.
    modifyShow([&](std::optional<ShowProject>& open) { open->appearance = ShowAppearance(project); });

    const ShowCue* selected = selectedShowCue();
    if (!selected || !midiParser())
        return;
    const Uuid id = selected->id;
    // Looks the cue up by id on each call instead of keeping a pointer across changes to the show.
    // An id that is not found changes nothing.
    auto writeCue = [&](auto change) {
        modifyShow([&](std::optional<ShowProject>& open) {
            if (ShowAct* act = activeAct(open))
                for (ShowCue& cue : act->cues)
                    if (cue.id == id)
                        change(cue);
        });
    };
    writeCue([&](ShowCue& cue) { cue.project = project; });
    writeCue([&](ShowCue& cue) { cue.name = cueName(); });
    const double length = ShowWorkingCue::duration(*this);
    writeCue([&](ShowCue& cue) { cue.duration = length; });
    const double lead = ShowWorkingCue::leadIn(*this);
    writeCue([&](ShowCue& cue) { cue.leadIn = lead; });
}

// Makes a cue the working one, or changes nothing if it is not in the active act or lacks a parser
// or file. The outgoing cue is not captured here: a caller that wants its edits kept captures
// first, as selectShowCue does.
void AppState::installShowCue(const Uuid& cueID, bool preserveAudio)
{
    const ShowCue* found = show() ? findCue(show()->activeAct(), cueID) : nullptr;
    if (!found)
        return;
    const auto parser = cueParsers.find(cueID);
    const auto url = cueMIDIURLs.find(cueID);
    if (parser == cueParsers.end() || url == cueMIDIURLs.end())
        return;
    // A copy, because the show that `found` points into is modified below.
    const ShowCue cue = *found;

    // While this is set, captureCurrentCue returns at once and refreshClickOut only counts up its
    // revision. An early return added before the flag is cleared would leave both switched off.
    installingShowCue = true;
    // Changing cue is no edit and the mute is kept per show, so both values are put back after the
    // setters below have run.
    const bool wasChanged = hasUnsavedChanges();
    const bool wasMuted = isClickMuted();
    if (!preserveAudio)
        audioEngine().stop();
    modifyShow([&](std::optional<ShowProject>& open) { activeAct(open)->selectedCueID = cueID; });
    setMidiParser(parser->second);
    setMidiFileURL(url->second);
    setEmbeddedMarkers(parser->second->textMarkers());
    // A show without an appearance takes that of the first cue installed; later cues are then
    // shown with it.
    if (!show()->appearance)
        modifyShow([&](std::optional<ShowProject>& open) { open->appearance = ShowAppearance(cue.project); });
    VelmoraProject project = show()->appearance ? show()->appearance->applying(cue.project) : cue.project;
    project.midiFilePath.reset();
    project.midiFileBookmarkData.reset();
    // A cue project need not carry its name: the show cue's own name is then the one edited and saved.
    if (!project.cueName)
        project.cueName = cue.name;
    project.apply(*this);
    setIsClickMuted(wasMuted);
    if (isShowPlayback())
        audioEngine().setAccentDownbeat(true);
    setHasUnsavedChanges(wasChanged);
    installingShowCue = false;
}

// The capture must precede the install, which replaces the live state with the new cue's and would
// lose the last edits.
void AppState::selectShowCue(const Uuid& cueID)
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!findCue(act, cueID) || !cueParsers.contains(cueID) || !cueMIDIURLs.contains(cueID))
        return;
    setIsPlaying(false);
    captureCurrentCue();
    setIsShowPlayback(false);
    installShowCue(cueID, false);

    if (const ShowAct* active = show()->activeAct()) {
        std::vector<Uuid> order;
        for (const ShowCue& cue : active->cues)
            order.push_back(cue.id);
        if (std::find(order.begin(), order.end(), cueID) != order.end())
            modifyCueSelection([&](OrderedSelection<Uuid>& selection) {
                selection.reconcile(order);
                selection.ids = {cueID};
                selection.anchor = cueID;
                selection.focus = cueID;
            });
    }
    setPlayheadPosition(startPosition(*this));
    // Read after the cue and playhead have changed, so the film and the listeners get the same new
    // time.
    const double time = filmTime();
    referenceVideo().synchronize(time, false, true, std::nullopt);
    filmTimePublisher().send(time);
}

// Without a show, one file opens as a single cue, while two or more go to addShowCues, which makes
// the show. With a show open, even one file becomes a further cue.
void AppState::importMIDIFiles(const std::vector<Path>& urls)
{
    if (!show()) {
        if (urls.empty())
            return;
        if (urls.size() == 1) {
            loadMIDI(urls.front(), true);
            return;
        }
    }
    addShowCues(urls);
}
