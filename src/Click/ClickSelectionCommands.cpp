/*
 * Chooses which click events a context-menu command acts on and adds the delete action for them.
 */
#include "Click/ClickSelectionCommands.h"

#include <QMenu>

AppState::IDSet ClickSelectionCommands::ids(const AppState& state, const Uuid& id)
{
    const auto& selected = state.clickSelection().ids;
    if (!selected.contains(id))
        return {id};
    return AppState::IDSet(selected.begin(), selected.end());
}

void ClickSelectionCommands::addTo(QMenu& menu, AppState& state, const Uuid& id)
{
    const AppState::IDSet targets = ids(state, id);
    // The ids are captured by value, so the action deletes the events its label was written for.
    menu.addAction(targets.size() < 2 ? QStringLiteral("Delete Event") : QStringLiteral("Delete Selected Events"),
                   &menu, [&state, targets] { state.removeClickEvents(targets); });
}
