// The recovery hooks the document verbs call.

#include "State/AppState.h"

void AppState::recordRecoveryVersion(ProjectRecoveryReason, std::optional<Uuid>)
{
    // Without a running store there is nothing to record into.
    if (!recoveryStore)
        return;
}

void AppState::startProjectRecovery()
{
    // Only a state of the user's environment keeps a history, and it opens its store once.
    if (!usesUserEnvironment || recoveryStore)
        return;
    // Opening the store under "Velmora/Recovery" belongs to the recovery history, which is not built yet.
}
