// The state's bounded edit history: snapshot and general steps, undo, redo and their titles.

#include "CueModel/StoredFormat.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"

#include <algorithm>

void AppState::pushUndo(const std::string& name)
{
    recordUndoStep(UndoAction::makeSnapshot(activeStreamers(), activePunches(), activeFlutters(), name));
}

void AppState::pushGeneralUndo(const std::string& name, std::function<void()> undo, std::function<void()> redo)
{
    recordUndoStep(UndoAction::makeGeneral(std::move(undo), std::move(redo), name));
}

void AppState::recordUndoStep(UndoAction step)
{
    // A gesture in progress remembers both stacks before its first step.
    EditingGesture::track(*this);
    modifyUndoStack([&step](std::vector<UndoAction>& stack) {
        stack.push_back(std::move(step));
        // During a gesture the steps it recorded must stay a contiguous tail, so nothing is dropped.
        if (!EditingGesture::active() && stack.size() > static_cast<std::size_t>(maxUndoDepth))
            stack.erase(stack.begin());
    });
    setRedoStack({});
    setHasUnsavedChanges(true);
}

void AppState::restoreEventLists(const UndoAction::Snapshot& snapshot)
{
    setActiveStreamers(snapshot.snapshot);
    // Punches made for a streamer are derived from it and never come back as free punches.
    std::vector<PunchConfig> freePunches;
    std::copy_if(snapshot.punches.begin(), snapshot.punches.end(), std::back_inserter(freePunches),
                 [](const PunchConfig& punch) { return !punch.streamerID; });
    setActivePunches(std::move(freePunches));
    setActiveFlutters(snapshot.flutters);
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});
}

void AppState::undo()
{
    takeHistoryStep(true);
}

void AppState::redo()
{
    takeHistoryStep(false);
}

void AppState::takeHistoryStep(bool undoing)
{
    const auto& source = undoing ? undoStack() : redoStack();
    if (source.empty())
        return;
    UndoAction step = source.back();
    auto pop = [](std::vector<UndoAction>& stack) { stack.pop_back(); };
    undoing ? modifyUndoStack(pop) : modifyRedoStack(pop);
    // Neither direction applies the bound or clears the other stack: the step only changes sides.
    auto keep = [&](UndoAction kept) {
        auto push = [&kept](std::vector<UndoAction>& stack) { stack.push_back(std::move(kept)); };
        undoing ? modifyRedoStack(push) : modifyUndoStack(push);
    };
    if (const auto* general = step.general()) {
        if (const auto& action = undoing ? general->undo : general->redo)
            action();
        keep(std::move(step));
    } else if (const auto* snapshot = step.snapshot()) {
        keep(UndoAction::makeSnapshot(activeStreamers(), activePunches(), activeFlutters(), snapshot->name));
        restoreEventLists(*snapshot);
    }
    setHasUnsavedChanges(true);
}

std::string AppState::undoTitle() const
{
    return undoStack().empty() ? "Undo" : "Undo " + undoStack().back().name();
}

std::string AppState::redoTitle() const
{
    return redoStack().empty() ? "Redo" : "Redo " + redoStack().back().name();
}

void AppState::setStreamerLabel(const Uuid& id, const std::optional<std::string>& label)
{
    if (isPlaying() || isExporting())
        return;
    auto streamers = activeStreamers();
    auto found = std::find_if(streamers.begin(), streamers.end(), [&id](const StreamerConfig& s) { return s.id == id; });
    std::optional<std::string> stored = label;
    if (stored)
        StoredFormat::makeValidUTF8(*stored);
    if (found == streamers.end() || found->label == stored)
        return;
    pushUndo("Rename Streamer");
    found->label = std::move(stored);
    setActiveStreamers(std::move(streamers));
}
