/*
 * Clamps a rectangle into a screen area, settling the size first because the range of allowed
 * positions depends on it.
 */
#include "Controls/InspectorWindowLayout.h"

#include <algorithm>

QRectF InspectorWindowLayout::frameFittingRestoredWindow(const QRectF& current, const QRectF& visibleScreen,
                                                         const QSizeF& preferredMinimumSize)
{
    // Written as negated comparisons so that NaN is caught along with zero and negative sizes.
    if (!(visibleScreen.width() > 0) || !(visibleScreen.height() > 0))
        return current;
    const double minimumWidth = std::min(preferredMinimumSize.width(), visibleScreen.width());
    const double minimumHeight = std::min(preferredMinimumSize.height(), visibleScreen.height());
    const double width = std::min(std::max(current.width(), minimumWidth), visibleScreen.width());
    const double height = std::min(std::max(current.height(), minimumHeight), visibleScreen.height());
    // On a screen from 0 to 1440, a frame 600 wide at x 1200 moves to 840.
    const double x = std::min(std::max(current.x(), visibleScreen.left()), visibleScreen.left() + visibleScreen.width() - width);
    const double y = std::min(std::max(current.y(), visibleScreen.top()), visibleScreen.top() + visibleScreen.height() - height);
    return QRectF(x, y, width, height);
}
