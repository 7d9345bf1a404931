#pragma once

#include "State/AppState.h"

class QMenu;

// The context-menu command of one click event, shared by the click list's rows and the timeline's
// click markers: a right-click on a selected event acts on the whole click selection, on an
// unselected one on that event alone, without changing the selection first.
class ClickSelectionCommands {
public:
    // The click selection when it holds `id`, else `id` alone.
    static AppState::IDSet ids(const AppState& state, const Uuid& id);
    // Adds "Delete Event" (one id) or "Delete Selected Events" (two or more) to `menu`.
    static void addTo(QMenu& menu, AppState& state, const Uuid& id);
};
