#pragma once

#include "Platform/UserInteraction.h"

#include <filesystem>
#include <functional>
#include <vector>

class AppState;

namespace DocumentPanels {

// Raises the main window and shows the open panel over it once the current event is handled
// (at once, modally, without a main window); a confirmed choice goes to `chosen` if the state
// still exists. A cancelled panel does nothing.
void runOpenPanel(AppState& app, UserInteraction::OpenPanel panel,
                  std::function<void(AppState&, const std::vector<std::filesystem::path>&)> chosen);

} // namespace DocumentPanels
