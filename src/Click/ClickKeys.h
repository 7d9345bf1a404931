#pragma once

#include "State/AppState.h"

class QKeyEvent;

// The key codes the click keys and the stored pulse shortcuts are written in.
namespace ClickKeyCode {
inline constexpr int a = 0;
inline constexpr int z = 6;
inline constexpr int o = 31;
inline constexpr int i = 34;
inline constexpr int backspace = 51;
inline constexpr int escape = 53;
inline constexpr int forwardDelete = 117;
inline constexpr int left = 123;
inline constexpr int right = 124;
inline constexpr int down = 125;
inline constexpr int up = 126;
} // namespace ClickKeyCode

// A Qt key press in those codes (-1 for a key they do not name); a shifted main-row digit is
// recognised by its physical key, since Qt reports the shifted symbol.
AppState::ClickKeyPress clickKeyPress(const QKeyEvent& event);
