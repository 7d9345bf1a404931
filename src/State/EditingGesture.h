#pragma once

#include <functional>

class AppState;
class QKeyEvent;

// One continuous edit (a drag, a scrub) as one undo step: every step pushed between begin and end
// is folded into a single general step named after the first; a cancelled gesture is rolled back
// and leaves the history as it was before. Process-wide, main thread only; gestures never nest.
namespace EditingGesture {

// True from a successful begin until end.
bool active();

// Starts a gesture; `cancel` restores the view's own transient state and calls end(true).
// False (and no gesture) while one is active, or when an editing field refuses to commit.
bool begin(std::function<void()> cancel);

// Called by the undo pushes before they record: remembers the state's stacks at its first push.
void track(AppState& state);

// Ends the gesture: folds its steps into one, or with `cancelled` rolls them back. Nothing without a gesture.
void end(bool cancelled);

// Runs `block` on a later turn of the main loop once no gesture is active: after the gesture that
// is active now has ended (committed or cancelled), or on the next turn when none is. Work that must
// not see a half-made edit (autosave, a recovery version) waits here.
void whenEnded(std::function<void()> block);

// During a gesture every key is consumed (true) and Escape runs the cancel action; false otherwise.
bool handleKeyDown(const QKeyEvent& event);

} // namespace EditingGesture
