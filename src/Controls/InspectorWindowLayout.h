#pragma once

#include <QRectF>
#include <QSizeF>

// Window geometry that does not belong to any one window.
struct InspectorWindowLayout {
    InspectorWindowLayout() = delete;

    // Fits a frame restored from an earlier launch to the visible area of its screen: grown to the
    // preferred minimum (or the screen, when smaller), shrunk to the screen, and moved in just far
    // enough to lie wholly on it. An empty screen leaves the frame as it is.
    static QRectF frameFittingRestoredWindow(const QRectF& current, const QRectF& visibleScreen,
                                             const QSizeF& preferredMinimumSize);
};
