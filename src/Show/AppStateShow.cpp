// The show operations of the state that the cue document needs: leaving no show open.

#include "Platform/MainQueue.h"
#include "State/AppState.h"

#include <QPointer>

#include <algorithm>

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

const ShowCue* AppState::selectedShowCue() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->selectedCueID)
        return nullptr;
    for (const ShowCue& cue : act->cues)
        if (cue.id == *act->selectedCueID)
            return &cue;
    return nullptr;
}

// Show cues hold no cue projects in this version, so capturing and installing a cue carry nothing:
// choosing an act or a cue only changes which one the show marks as being edited.

void AppState::captureCurrentCue() {}

void AppState::selectAct(const Uuid& actID, bool)
{
    if (!show() || !std::any_of(show()->acts.begin(), show()->acts.end(), [&](const ShowAct& a) { return a.id == actID; }))
        return;
    captureCurrentCue();
    modifyShow([&](std::optional<ShowProject>& project) { project->selectedActID = actID; });
}

void AppState::selectShowCue(const Uuid& cueID)
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !std::any_of(act->cues.begin(), act->cues.end(), [&](const ShowCue& c) { return c.id == cueID; }))
        return;
    captureCurrentCue();
    modifyShow([&](std::optional<ShowProject>& project) { project->acts[project->activeIndex()].selectedCueID = cueID; });
}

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

// Show packages, show cues and reference films need the show workflow, which this version does not
// have yet: each refuses with a message rather than doing nothing.

void AppState::addShowCues(const std::vector<Path>&)
{
    setLoadError("Several MIDI files can only become the cues of a show, and this version of Velmora cannot make "
                 "shows yet. Open one MIDI file at a time.");
}

bool AppState::readShow(const Path&)
{
    setLoadError("The show could not be opened. This version of Velmora cannot open shows yet; open the show "
                 "with the version that made it.");
    return false;
}

bool AppState::writeShow(const Path&, bool reportErrors)
{
    if (reportErrors)
        setSaveError("The show could not be saved. This version of Velmora cannot save shows yet; keep the show "
                     "open and save it with the version that made it.");
    return false;
}

void AppState::attachReferenceVideo(const Path&, VideoStorage, FrameRateConfirmation, std::function<void()> completion)
{
    const Uuid token = importGeneration;
    MainQueue::deliver(QPointer<AppState>(this), [token, completion = std::move(completion)](AppState& app) {
        if (app.importGeneration != token)
            return;
        app.setLoadError("The reference film could not be attached. This version of Velmora cannot play reference "
                         "films yet.");
        if (completion)
            completion();
    });
}
