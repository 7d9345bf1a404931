#include "State/EditingGesture.h"

#include "State/AppState.h"
#include "Platform/MainQueue.h"
#include "State/DocumentEditing.h"

#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

using UndoAction = AppState::UndoAction;

// One state object's stacks as they were just before the gesture's first push on it.
struct History {
    QPointer<AppState> state;
    std::vector<UndoAction> undo;
    std::vector<UndoAction> redo;
};

struct Gesture {
    bool active = false;
    std::function<void()> cancellation;
    std::map<const AppState*, History> histories;
    std::vector<std::function<void()>> waiters; // run once the gesture has ended
};

Gesture& gesture()
{
    static Gesture instance;
    return instance;
}

struct EventLists {
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
};

void assign(AppState& state, const EventLists& lists)
{
    state.setActiveStreamers(lists.streamers);
    state.setActivePunches(lists.punches);
    state.setActiveFlutters(lists.flutters);
}

// Folds or rolls back what the gesture recorded on one state object.
void finish(AppState& state, History& record, bool cancelled)
{
    const auto& current = state.undoStack();
    std::vector<UndoAction> added;
    if (current.size() > record.undo.size())
        added.assign(current.begin() + static_cast<std::ptrdiff_t>(record.undo.size()), current.end());
    const EventLists result{state.activeStreamers(), state.activePunches(), state.activeFlutters()};
    const bool hasSnapshot =
        std::any_of(added.begin(), added.end(), [](const UndoAction& step) { return step.snapshot() != nullptr; });

    QPointer<AppState> target(&state);
    auto rollback = [target, added] {
        if (!target)
            return;
        for (auto step = added.rbegin(); step != added.rend(); ++step) {
            if (const auto* general = step->general()) {
                if (general->undo)
                    general->undo();
            } else if (const auto* snapshot = step->snapshot()) {
                assign(*target, {snapshot->snapshot, snapshot->punches, snapshot->flutters});
            }
        }
    };
    auto replay = [target, added, hasSnapshot, result] {
        if (!target)
            return;
        for (const auto& step : added)
            if (const auto* general = step.general(); general && general->redo)
                general->redo();
        if (hasSnapshot)
            assign(*target, result);
    };

    state.setUndoStack(std::move(record.undo));
    state.setRedoStack(std::move(record.redo));
    if (cancelled)
        rollback();
    else if (!added.empty())
        state.pushGeneralUndo(added.front().name(), std::move(rollback), std::move(replay));
}

} // namespace

namespace EditingGesture {

bool active()
{
    return gesture().active;
}

bool begin(std::function<void()> cancel)
{
    auto& g = gesture();
    if (g.active)
        return false;
    if (!DocumentEditing::requestCommit())
        return false;
    g.active = true;
    g.histories.clear();
    g.cancellation = std::move(cancel);
    return true;
}

void track(AppState& state)
{
    auto& g = gesture();
    if (!g.active)
        return;
    auto found = g.histories.find(&state);
    // A record left by a vanished object at the same address does not count.
    if (found != g.histories.end() && found->second.state)
        return;
    g.histories[&state] = History{QPointer<AppState>(&state), state.undoStack(), state.redoStack()};
}

void end(bool cancelled)
{
    auto& g = gesture();
    if (!g.active)
        return;
    g.active = false;
    // Kept until we return: end is usually called from inside this very action.
    auto droppedCancellation = std::exchange(g.cancellation, nullptr);
    auto records = std::exchange(g.histories, {});
    for (auto& [identity, record] : records)
        if (AppState* state = record.state.data())
            finish(*state, record, cancelled);
    // On a later turn, so the view that ended the gesture has finished its own handling first.
    for (auto& waiter : std::exchange(g.waiters, {}))
        MainQueue::async(std::move(waiter));
}

void whenEnded(std::function<void()> block)
{
    auto& g = gesture();
    if (g.active)
        g.waiters.push_back(std::move(block));
    else
        MainQueue::async(std::move(block));
}

bool handleKeyDown(const QKeyEvent& event)
{
    auto& g = gesture();
    if (!g.active)
        return false;
    if (event.key() == Qt::Key_Escape && g.cancellation) {
        // A copy: the action ends the gesture, which releases the stored one.
        auto cancel = g.cancellation;
        cancel();
    }
    return true;
}

} // namespace EditingGesture
