// The recovery hooks the document verbs call.

#include "State/AppState.h"

void AppState::recordRecoveryVersion(ProjectRecoveryReason, std::optional<Uuid>)
{
    // Without a running store there is nothing to record into.
    if (!recoveryStore)
        return;
}
