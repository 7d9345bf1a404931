// The cue list of the show editor: its multi-selection and keys, and the commands that include,
// exclude, remove and preview cues of the active act.

#include "Platform/UserInteraction.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

using namespace ShowWorkingCue;

namespace {

std::vector<Uuid> activeCueIDs(const AppState& app)
{
    std::vector<Uuid> ids;
    if (const ShowAct* act = app.show() ? app.show()->activeAct() : nullptr)
        for (const ShowCue& cue : act->cues)
            ids.push_back(cue.id);
    return ids;
}

// Anchor and focus are set along with the ids: cueListKey opens the focused cue on Return, which
// the ids alone would not provide.
OrderedSelection<Uuid> only(const Uuid& id)
{
    OrderedSelection<Uuid> selection;
    selection.ids = {id};
    selection.anchor = id;
    selection.focus = id;
    return selection;
}

} // namespace

// cueSelectionActID remembers which act the selection belongs to. While that act is still active,
// the selection is only reconciled with its present cues; otherwise it starts anew from the act's
// open cue.
void AppState::reconcileCueSelection()
{
    const std::vector<Uuid> ids = activeCueIDs(*this);
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    const std::optional<Uuid> actID = act ? std::optional<Uuid>(act->id) : std::nullopt;
    if (cueSelectionActID == actID) {
        modifyCueSelection([&](OrderedSelection<Uuid>& selection) { selection.reconcile(ids); });
        return;
    }
    // Another act (or no show): nothing of the old act's selection may carry over.
    cueSelectionActID = actID;
    OrderedSelection<Uuid> fresh;
    // If selectedCueID names a cue the act does not hold, the selection starts empty rather than
    // pointing at no row.
    if (act && act->selectedCueID && std::find(ids.begin(), ids.end(), *act->selectedCueID) != ids.end())
        fresh = only(*act->selectedCueID);
    setCueSelection(std::move(fresh));
}

// Returns false when nothing was selected: during an export or when the commit is refused. The
// commit comes before the reconcile, so that the selection is matched against the act as the
// commit leaves it.
bool AppState::selectCueRow(const Uuid& id, const std::vector<Uuid>& order, Qt::KeyboardModifiers modifiers)
{
    if (isExporting())
        return false;
    if (!DocumentEditing::requestCommit())
        return false;
    reconcileCueSelection();
    modifyCueSelection([&](OrderedSelection<Uuid>& selection) {
        selection.select(id, order, modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier));
    });
    return true;
}

// The result tells the caller whether the key was used up. `order` is the row order that Ctrl+A
// and the arrow keys work along.
bool AppState::cueListKey(const QKeyEvent& event, const std::vector<Uuid>& order,
                          const std::function<void(const Uuid&)>& activate)
{
    if (isExporting())
        return false;
    // Other modifier bits are masked out; Qt marks keypad keys with KeypadModifier, which would
    // otherwise make the exact comparisons below fail for the keypad's Enter.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    if (key == Qt::Key_A && mods == Qt::ControlModifier) {
        modifyCueSelection([&](OrderedSelection<Uuid>& selection) { selection.selectAll(order); });
        return true;
    }
    if (key == Qt::Key_Z && mods == Qt::ControlModifier) {
        undo();
        return true;
    }
    if (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        redo();
        return true;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        if (DocumentEditing::requestCommit()) {
            reconcileCueSelection();
            modifyCueSelection([&](OrderedSelection<Uuid>& selection) {
                selection.move(key == Qt::Key_Down ? 1 : -1, order, mods == Qt::ShiftModifier);
            });
        }
        return true;
    }
    if (mods != Qt::NoModifier)
        return false;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && cueSelection().focus) {
        if (activate)
            activate(*cueSelection().focus);
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        const auto& selected = cueSelection().ids;
        // The ids are copied into a set of their own, because the removal replaces the selection
        // that `selected` refers to.
        removeShowCues(std::set<Uuid>(selected.begin(), selected.end()), true);
        return true;
    }
    if (key == Qt::Key_Escape) {
        setCueSelection(OrderedSelection<Uuid>());
        return true;
    }
    return false;
}

// A command on a selected row covers the whole selection; on a row outside it, that row alone, and
// the selection stays as it is.
std::set<Uuid> AppState::cueActionIDs(const Uuid& id) const
{
    const auto& selected = cueSelection().ids;
    if (selected.count(id))
        return std::set<Uuid>(selected.begin(), selected.end());
    return {id};
}

// Works in stages: check and confirm, copy the cues with their places, work out the state before
// and after, then run one lambda that serves the first removal, its undo and its redo.
void AppState::removeShowCues(const std::set<Uuid>& ids, bool confirming)
{
    if (isExporting() || isSavingShow())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    if (!show())
        return;
    std::vector<const ShowCue*> targets;
    for (const ShowCue& cue : show()->activeAct()->cues)
        if (ids.count(cue.id))
            targets.push_back(&cue);
    // Ids that are not in the active act are ignored; if none is left, there is neither a question
    // nor an undo step.
    if (targets.empty())
        return;
    const bool several = targets.size() > 1;
    if (confirming) {
        UserInteraction::Alert alert;
        alert.title = several ? "Remove " + std::to_string(targets.size()) + " cues from this show?"
                              : "Remove " + targets.front()->name + " from this show?";
        alert.message = "The original MIDI files will not be changed. You can undo this removal.";
        alert.buttons = {"Cancel", several ? "Remove Cues" : "Remove Cue"};
        if (UserInteraction::current().runAlert(alert) != 1)
            return;
    }
    setIsPlaying(false);
    captureCurrentCue();

    // Undo and redo put back or take out only these cues and the selection around them, so an
    // undone removal never reverts a later change of anything else in the show.
    struct RemovalState {
        std::optional<Uuid> selectedCueID;
        OrderedSelection<Uuid> selection;
        bool showPlayback = false;
    };
    const ShowAct& act = *show()->activeAct();
    const Uuid actID = act.id;
    std::vector<std::pair<std::size_t, ShowCue>> removed; // the place each had, in act order
    for (std::size_t i = 0; i < act.cues.size(); ++i)
        if (ids.count(act.cues[i].id))
            removed.push_back({i, act.cues[i]});
    const RemovalState before{act.selectedCueID, cueSelection(), isShowPlayback()};
    RemovalState after{act.selectedCueID, {}, isShowPlayback()};
    std::vector<Uuid> remaining;
    for (const ShowCue& cue : act.cues)
        if (!ids.count(cue.id))
            remaining.push_back(cue.id);
    // With A, B, C, D and B open, removing B (place 1) leaves A, C, D, and min(2, 1) opens C.
    // Removing C and D with D open leaves A, B, and min(1, 2) opens B.
    if (after.selectedCueID && ids.count(*after.selectedCueID)) {
        // The cue that followed the first removed one opens, or the new last cue.
        if (remaining.empty())
            after.selectedCueID.reset();
        else
            after.selectedCueID = remaining[std::min(remaining.size() - 1, removed.front().first)];
    }
    if (after.selectedCueID && std::find(remaining.begin(), remaining.end(), *after.selectedCueID) != remaining.end())
        after.selection = only(*after.selectedCueID);

    const QPointer<AppState> self(this);
    // The undo history keeps this lambda, so it holds ids and copies instead of pointers into the
    // show, and finds the act again by its id on every run.
    auto apply = [self, actID, removed](const RemovalState& state, bool present) {
        if (!self || !self->show() || !self->show()->selectingAct(actID))
            return;
        AppState& app = *self;
        app.setIsPlaying(false);
        app.captureCurrentCue();
        app.modifyShow([&](std::optional<ShowProject>& open) {
            for (ShowAct& act : open->acts) {
                if (act.id != actID)
                    continue;
                // The cues are taken out in both directions, so putting them back does not double
                // one that is already there.
                for (const auto& [index, cue] : removed)
                    std::erase_if(act.cues, [&](const ShowCue& kept) { return kept.id == cue.id; });
                // `removed` runs in ascending places, so each insertion finds the earlier ones
                // done: with B (1) and D (3) taken from A B C D, A C becomes A B C, then A B C D.
                // A place beyond the present end is cut to the end.
                if (present)
                    for (const auto& [index, cue] : removed)
                        act.cues.insert(act.cues.begin() + static_cast<std::ptrdiff_t>(std::min(index, act.cues.size())), cue);
                act.selectedCueID = state.selectedCueID;
            }
        });
        if (app.show()->activeAct()->id != actID) {
            app.setHasUnsavedChanges(true);
            return;
        }
        app.setCueSelection(state.selection);
        // Marks the selection as this act's own; otherwise the next reconcileCueSelection could
        // discard it and begin from the open cue.
        app.cueSelectionActID = actID;
        app.setIsShowPlayback(state.showPlayback);
        // Installing a cue empties the history, so both stacks are copied here and put back
        // afterwards, which keeps this step undoable.
        auto undo = app.undoStack();
        auto redo = app.redoStack();
        const ShowAct* active = app.show()->activeAct();
        if (!active->selectedCueID || !findCue(active, *active->selectedCueID)) {
            app.setMidiParser(nullptr);
            app.setMidiFileURL(std::nullopt);
            app.setActiveStreamers({});
            app.setActivePunches({});
            app.setActiveFlutters({});
            app.clearTimelineSelection();
        } else {
            app.installShowCue(*active->selectedCueID, false);
        }
        app.setUndoStack(std::move(undo));
        app.setRedoStack(std::move(redo));
        app.setHasUnsavedChanges(true);
    };
    // Pushed before the first run, so the stacks that `apply` copies and restores already hold
    // this step.
    pushGeneralUndo(several ? "Remove Cues" : "Remove Cue", [apply, before] { apply(before, true); },
                    [apply, after] { apply(after, false); });
    apply(after, false);
}

// Only the enabled flags are kept for undo, by cue id, so cues added or removed in the meantime do
// not matter and other edits survive.
void AppState::setShowCuesIncluded(const std::set<Uuid>& ids, bool included)
{
    if (isExporting())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    if (!show())
        return;
    const Uuid actID = show()->activeAct()->id;
    std::map<Uuid, bool> before;
    for (const ShowCue& cue : show()->activeAct()->cues)
        if (ids.count(cue.id))
            before[cue.id] = cue.enabled;
    // Also true for an empty map: ids that match no cue end here without an undo step.
    if (std::all_of(before.begin(), before.end(), [&](const auto& entry) { return entry.second == included; }))
        return;
    std::map<Uuid, bool> after;
    for (const auto& entry : before)
        after[entry.first] = included;
    const QPointer<AppState> self(this);
    // Applied to the act the change was made in, also once another act is active.
    auto apply = [self, actID](const std::map<Uuid, bool>& flags) {
        if (!self || !self->show() || !self->show()->selectingAct(actID))
            return;
        self->setIsPlaying(false);
        self->captureCurrentCue();
        self->modifyShow([&](std::optional<ShowProject>& open) {
            for (ShowAct& act : open->acts)
                if (act.id == actID)
                    for (ShowCue& cue : act.cues)
                        if (auto found = flags.find(cue.id); found != flags.end())
                            cue.enabled = found->second;
        });
        self->setHasUnsavedChanges(true);
    };
    pushGeneralUndo(included ? "Include Cues" : "Exclude Cues", [apply, before] { apply(before); },
                    [apply, after] { apply(after); });
    apply(after);
}

void AppState::previewShowCue(const Uuid& id)
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    const ShowCue* cue = findCue(act, id);
    if (!cue)
        return;
    const std::string start = act->selectedCueID == id ? smpteTimecode : cue->project.smpteTimecode;
    // Film time counts from the act's origin: origin 3600 s, cue at 3610 s and lead-in 4 s seek to
    // 6 s. A cue at 3602 s would give -2 s and seeks to 0. An unreadable start counts as the
    // origin.
    const double seconds = ShowTimecode::seconds(start, act->frameRate).value_or(showOriginSeconds());
    seekFilm(std::max(0.0, seconds - showOriginSeconds() - cue->leadIn));
}
