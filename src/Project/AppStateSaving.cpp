// Saving the open cue project.

#include "State/AppState.h"

bool AppState::saveProject()
{
    // No project writer is built into this version: Save keeps the open project as it is.
    return false;
}
