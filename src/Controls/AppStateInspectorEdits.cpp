// The renames and volume levels that the inspector fields commit, each as one undo step.

#include "Platform/FilmAudio.h"
#include "Platform/FilmPlayer.h"
#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// A name of only whitespace becomes empty, which both renames refuse.
std::string trimmedName(const std::string& name)
{
    return QString::fromStdString(name).trimmed().toStdString();
}

} // namespace

void AppState::renameCue(const std::string& name)
{
    const std::string trimmed = trimmedName(name);
    const std::string old = cueName();
    if (trimmed.empty() || trimmed == old)
        return;
    // The edit, its undo and its redo share this closure, so each of them also captures the cue
    // and marks the show unsaved.
    const auto assign = [this](const std::string& value) {
        setCueName(value);
        captureCurrentCue();
        setHasUnsavedChanges(true);
    };
    pushGeneralUndo("Rename Cue", [assign, old] { assign(old); }, [assign, trimmed] { assign(trimmed); });
    assign(trimmed);
}

void AppState::renameShow(const std::string& name)
{
    const std::string trimmed = trimmedName(name);
    if (!show() || trimmed.empty() || trimmed == show()->name)
        return;
    const std::string old = show()->name;
    const auto assign = [this](const std::string& value) {
        // Undo and redo run later, so the closure asks again whether a show is open instead of
        // relying on the check above.
        if (show())
            modifyShow([&value](std::optional<ShowProject>& open) { open->name = value; });
        setHasUnsavedChanges(true);
    };
    pushGeneralUndo("Rename Show", [assign, old] { assign(old); }, [assign, trimmed] { assign(trimmed); });
    assign(trimmed);
}

void AppState::setClickVolume(double value, bool undoable)
{
    // NaN would pass through the clamp unchanged and be stored. Infinity is refused too, not
    // clamped to 1.
    if (!std::isfinite(value))
        return;
    // Clamped and narrowed before the comparison: 1.7 becomes 1.0, and if the level is 1.0
    // already, nothing is saved and no undo step appears.
    const float level = static_cast<float>(std::clamp(value, 0.0, 1.0));
    const float old = clickVolume();
    if (level == old)
        return;
    // Storing reaches the click engine unless preferences are being restored (the observer).
    setClickVolume(level);
    savePreferences();
    // Undo and redo call back with undoable false, so replaying a step does not push another one;
    // they take the else branch and mark unsaved changes.
    if (undoable)
        pushGeneralUndo("Change Click Volume", [this, old] { setClickVolume(old, false); },
                        [this, level] { setClickVolume(level, false); });
    else
        setHasUnsavedChanges(true);
}

void AppState::setFilmVolume(double value, bool undoable)
{
    if (!std::isfinite(value) || !show())
        return;
    const ShowAct* act = show()->activeAct();
    if (!act || !act->video)
        return;
    const float level = static_cast<float>(std::clamp(value, 0.0, 1.0));
    // The old level and the film's id are copied before modifyShow() overwrites the volume, and
    // the undo closures keep these copies instead of the act pointer.
    const float old = act->video->volume;
    const Uuid filmID = act->video->id;
    if (level == old)
        return;
    modifyShow([level](std::optional<ShowProject>& open) { open->acts[open->activeIndex()].video->volume = level; });
    // Without a player only the stored level changes; with one, the new level is heard at once.
    if (FilmPlayer* player = referenceVideo().player())
        player->audio().setVolume(level);
    // Undo and redo also leave here, since they pass false.
    if (!undoable) {
        setHasUnsavedChanges(true);
        return;
    }
    // Undo and redo act only while the active act still shows the film that was changed.
    const auto sameFilm = [this, filmID] {
        const ShowAct* current = show() ? show()->activeAct() : nullptr;
        return current && current->video && current->video->id == filmID;
    };
    pushGeneralUndo(
        "Change Film Volume",
        [this, sameFilm, old] {
            if (sameFilm())
                setFilmVolume(old, false);
        },
        [this, sameFilm, level] {
            if (sameFilm())
                setFilmVolume(level, false);
        });
}
