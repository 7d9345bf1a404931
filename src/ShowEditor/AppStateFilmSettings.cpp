// The active act's film settings that the show inspector changes: where the film is kept and which
// of its audio tracks plays, each one undo step.

#include "Playback/ReferenceVideo.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"

#include <QPointer>

using namespace ShowWorkingCue;

namespace {

// The film of the act `actID` when it is still the film `filmID`; none otherwise.
ShowVideo* filmOf(std::optional<ShowProject>& show, const Uuid& actID, const Uuid& filmID)
{
    if (!show)
        return nullptr;
    for (ShowAct& act : show->acts)
        if (act.id == actID && act.video && act.video->id == filmID)
            return &*act.video;
    return nullptr;
}

} // namespace

void AppState::changeActFilm(const std::string& name, const std::function<void(ShowVideo&)>& change)
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (!act || !act->video)
        return;
    ShowVideo changed = *act->video;
    change(changed);
    if (changed == *act->video)
        return;
    const Uuid actID = act->id;
    const ShowVideo before = *act->video;
    const QPointer<AppState> self(this);
    // Undo and redo touch only this film, and only while the act still has it.
    auto apply = [self, actID](const ShowVideo& film) {
        if (!self)
            return;
        bool applied = false;
        self->modifyShow([&](std::optional<ShowProject>& open) {
            if (ShowVideo* current = filmOf(open, actID, film.id)) {
                current->storage = film.storage;
                current->audioTrackIndex = film.audioTrackIndex;
                applied = true;
            }
        });
        if (!applied)
            return;
        if (self->show()->activeAct()->id == actID)
            self->referenceVideo().selectAudioTrack(film.audioTrackIndex);
        self->setHasUnsavedChanges(true);
    };
    pushGeneralUndo(name, [apply, before] { apply(before); }, [apply, changed] { apply(changed); });
    apply(changed);
}

void AppState::setFilmStorage(VideoStorage storage)
{
    changeActFilm("Change Film Storage", [storage](ShowVideo& film) { film.storage = storage; });
}

void AppState::setFilmAudioTrack(int track)
{
    changeActFilm("Change Film Audio", [track](ShowVideo& film) { film.audioTrackIndex = track; });
}

void AppState::restoreActFilm(const ShowAct& copy, const std::optional<Path>& filmURL)
{
    if (!show() || !show()->selectingAct(copy.id))
        return;
    restoreShowTiming(copy);
    modifyShow([&](std::optional<ShowProject>& open) {
        for (ShowAct& act : open->acts)
            if (act.id == copy.id)
                act.video = copy.video;
    });
    if (filmURL)
        actFilmURLs[copy.id] = *filmURL;
    else
        actFilmURLs.erase(copy.id);
    if (show()->activeAct()->id == copy.id)
        loadActiveActFilm(false);
    setHasUnsavedChanges(true);
}
