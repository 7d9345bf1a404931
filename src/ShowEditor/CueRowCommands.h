#pragma once

#include "Platform/Uuid.h"

#include <functional>

class AppState;
class QMenu;

// The context menu of a cue in the cue list and on the show timeline. On a cue of a multi-selection
// its commands act on the whole selection.
namespace CueRowCommands {

// Fills `menu` for the cue; `didOpen` runs after the commands that open or show the cue.
void populate(QMenu& menu, AppState& state, const Uuid& cueID, std::function<void()> didOpen = nullptr);

} // namespace CueRowCommands
