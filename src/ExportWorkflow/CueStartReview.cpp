// The paused export of the two export reviews, the review of estimated cue starts, and the
// editing snapshot taken around the export sheet.

#include "ExportWorkflow/CueStartReview.h"

#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <algorithm>

namespace {

// The pointer leads into the show's own list of acts, so it must not be kept across a change to
// that list.
const ShowAct* actWithID(const ShowProject& show, const Uuid& id)
{
    const auto found = std::find_if(show.acts.begin(), show.acts.end(), [&](const ShowAct& act) { return act.id == id; });
    return found == show.acts.end() ? nullptr : &*found;
}

bool actHoldsCue(const ShowAct& act, const Uuid& cueID)
{
    return std::any_of(act.cues.begin(), act.cues.end(), [&](const ShowCue& cue) { return cue.id == cueID; });
}

std::optional<Uuid> activeActID(const AppState& state)
{
    const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr;
    return act ? std::optional<Uuid>(act->id) : std::nullopt;
}

std::optional<Uuid> activeSelectedCue(const AppState& state)
{
    const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr;
    return act ? act->selectedCueID : std::nullopt;
}

} // namespace

// ---- PausedExport ----

PausedExport PausedExport::capture(const AppState& state)
{
    PausedExport paused;
    paused.generation = state.documentGeneration;
    paused.actID = activeActID(state);
    paused.cueID = activeSelectedCue(state);
    paused.cueSelection = state.cueSelection();
    paused.scope = state.exportScope();
    paused.output = state.exportOutput();
    paused.allCues = state.exportAllCues();
    paused.allActs = state.exportAllActs();
    // Holds the settings that apply to the scope and batch choices in force, not necessarily the
    // live cue choices.
    paused.settings = state.deliverySettings();
    return paused;
}

// An export paused without an act matches only a document that still has no show and has a MIDI
// file loaded. With an act, both the act and the remembered cue, if there was one, must still be
// found by id.
bool PausedExport::actAndCueExist(const AppState& state) const
{
    if (state.documentGeneration != generation)
        return false;
    if (!actID)
        return !state.show() && state.midiParser() != nullptr;
    if (!state.show())
        return false;
    const ShowAct* act = actWithID(*state.show(), *actID);
    return act && (!cueID || actHoldsCue(*act, *cueID));
}

bool PausedExport::mayChangeDocument(const AppState& state)
{
    if (state.isPlaying() || state.isExporting() || state.isSavingShow())
        return false;
    // Asked last, so the editors are not made to commit when playback, an export or a save rules
    // the change out anyway.
    return DocumentEditing::requestCommit();
}

bool PausedExport::cueIsLoaded(const AppState& state) const
{
    return !cueID || (state.cueParsers.contains(*cueID) && state.cueMIDIURLs.contains(*cueID));
}

bool PausedExport::restoreActAndCue(AppState& state) const
{
    // Comes before the switch below, while the cue being left is still the open one.
    state.captureCurrentCue();
    if (actID && !state.selectAct(*actID, false))
        return false;
    // Tested after the act is selected, because the active act decides which cue counts as
    // selected. A cue that is already open is not installed again.
    if (cueID && activeSelectedCue(state) != cueID)
        state.installShowCue(*cueID, false);
    // The selection follows the act and cue so that switching them cannot overwrite it, and it is
    // then tied to the act that is now active.
    state.setCueSelection(cueSelection);
    state.cueSelectionActID = activeActID(state);
    return true;
}

// ---- ExportStartReview ----

bool ExportStartReview::isValid(const AppState& state) const
{
    // A review needs an act, so an export paused without a show is not valid here even though
    // actAndCueExist can accept it.
    return paused.actID && paused.actAndCueExist(state);
}

bool ExportStartReview::canNavigate(const AppState& state) const
{
    return isValid(state) && !state.isPlaying() && !state.isExporting() && !state.isSavingShow();
}

std::optional<ShowCue> ExportStartReview::nextCue(const AppState& state) const
{
    if (!isValid(state) || !state.show())
        return std::nullopt;
    const auto current = std::find(cueIDs.begin(), cueIDs.end(), currentCueID);
    // The search starts after the current cue and wraps. With cues A, B, C and B current, start is
    // 2: C is tried, then A, and B is skipped. A current cue missing from the list starts the
    // search at the first one.
    const std::size_t start = current == cueIDs.end() ? 0 : std::size_t(current - cueIDs.begin()) + 1;
    const std::vector<ShowCue> all = state.show()->allCues();
    for (std::size_t step = 0; step < cueIDs.size(); ++step) {
        const Uuid& id = cueIDs[(start + step) % cueIDs.size()];
        if (id == currentCueID)
            continue;
        // Looked up in the show as it is now, so cues deleted or given a start since the list was
        // made are passed over.
        const auto cue = std::find_if(all.begin(), all.end(),
                                      [&](const ShowCue& c) { return c.id == id && c.needsPlacement == true; });
        if (cue != all.end())
            return *cue;
    }
    return std::nullopt;
}

bool ExportStartReview::review(const Uuid& cueID, AppState& state)
{
    if (!canNavigate(state))
        return false;
    if (std::find(cueIDs.begin(), cueIDs.end(), cueID) == cueIDs.end())
        return false;
    const std::vector<ShowCue> all = state.show()->allCues();
    if (std::none_of(all.begin(), all.end(), [&](const ShowCue& cue) { return cue.id == cueID; }))
        return false;
    if (!state.cueParsers.contains(cueID) || !state.cueMIDIURLs.contains(cueID))
        return false;
    // The last check before the editor changes; the tests above refuse without disturbing an edit
    // in progress.
    if (!DocumentEditing::requestCommit())
        return false;
    state.reviewCueStart(cueID);
    // The result is read back from the state: the cue must be the active one, in cue mode.
    // Otherwise currentCueID keeps its old value and nextCue goes on from there.
    if (activeSelectedCue(state) != cueID || state.isShowPlayback())
        return false;
    currentCueID = cueID;
    return true;
}

// ---- ExportEditingContext ----

ExportEditingContext::ExportEditingContext(AppState& state)
    : generation_(state.documentGeneration), cueID_(activeSelectedCue(state)), cueSelection_(state.cueSelection()),
      actID_(activeActID(state)), showMode_(state.isShowPlayback()), position_(state.playheadPosition()),
      filmPosition_(state.showPosition), streamers_(state.selectedStreamerIDs()), punches_(state.selectedPunchIDs()),
      flutters_(state.selectedFlutterIDs()), click_(state.clickSelection()), undo_(state.undoStack()),
      redo_(state.redoStack())
{
}

// Goes from the outside in: act, cue, mode and positions, selections, undo history, then the film.
// A different document is left untouched, since the remembered ids belong to the old one.
void ExportEditingContext::restore(AppState& state)
{
    if (restored_)
        return;
    restored_ = true; // a refused restore is not tried again
    if (state.documentGeneration != generation_)
        return;
    state.captureCurrentCue();
    if (actID_)
        state.selectAct(*actID_, true);
    if (cueID_ && activeSelectedCue(state) != cueID_)
        state.installShowCue(*cueID_, false);
    // Everything from here on is written after the act and cue switch, so values the switch sets
    // along the way do not survive.
    state.setIsShowPlayback(showMode_);
    state.showPosition = filmPosition_;
    state.setPlayheadPosition(position_);
    state.setSelectedStreamerIDs(streamers_);
    state.setSelectedPunchIDs(punches_);
    state.setSelectedFlutterIDs(flutters_);
    state.setClickSelection(click_);
    state.setCueSelection(cueSelection_);
    state.cueSelectionActID = activeActID(state);
    // Brings back both stacks as they were at the opening, so steps recorded while exporting or
    // reviewing are no longer offered.
    state.setUndoStack(undo_);
    state.setRedoStack(redo_);
    // In show mode the position is already film time. In cue mode the playhead counts from the
    // cue, so a cue starting at 120 with the playhead at 5.5 gives 125.5. The video and the
    // subscribers get the same value.
    const double filmTime = state.isShowPlayback() ? state.showPosition
                                                   : state.selectedCueFilmStart() + state.playheadPosition();
    state.referenceVideo().synchronize(filmTime, false, true, std::nullopt);
    state.filmTimePublisher().send(filmTime);
}
