/*
 * Creates the floating overlay controller on first use and keeps it for later calls.
 */
#include "Overlay/FloatingOverlayController.h"
#include "State/AppState.h"

FloatingOverlayController& AppState::floatingOverlay()
{
    if (!floatingOverlayStorage)
        floatingOverlayStorage = std::make_shared<FloatingOverlayController>(*this);
    return *floatingOverlayStorage;
}
