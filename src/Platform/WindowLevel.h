#pragma once

class QWidget;

// How high a window floats: normal windows, or above them (stays on top where the window system allows).
enum class WindowLevel { normal = 0, floating = 3 };

WindowLevel windowLevel(const QWidget& window);
// Changes the level; a visible window stays visible.
void setWindowLevel(QWidget& window, WindowLevel level);
