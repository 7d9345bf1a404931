/*
 * Reads and sets a window's level through its Qt stay-on-top flag alone, so no separate state can
 * disagree.
 */
#include "Platform/WindowLevel.h"

#include <QWidget>

WindowLevel windowLevel(const QWidget& window)
{
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? WindowLevel::floating : WindowLevel::normal;
}

void setWindowLevel(QWidget& window, WindowLevel level)
{
    if (windowLevel(window) == level)
        return;
    // Must be read before the flag changes, which hides the window.
    const bool visible = window.isVisible();
    // Changing the flags re-creates the native window, which hides it.
    window.setWindowFlag(Qt::WindowStaysOnTopHint, level == WindowLevel::floating);
    if (visible)
        window.show();
}
