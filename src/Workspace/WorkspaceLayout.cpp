/*
 * Clamps each size in steps, so that negative, tiny or non-finite input still gives a size of zero
 * or more.
 */
#include "Workspace/WorkspaceLayout.h"

#include <algorithm>
#include <cmath>

namespace WorkspaceLayout {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) && value >= 0 ? value : 0;
}

} // namespace

WidthLimits navigatorWidthLimits(double available)
{
    // With 1000 available the maximum is min(580, 420) = 420; with 500 it is 80, and the minimum
    // drops to 80 with it.
    const double maximum = std::isfinite(available) ? std::min(std::max(available - 420, 0.0), 420.0) : 0;
    return {std::min(maximum, 180.0), maximum};
}

double navigatorWidth(double preferred, double available)
{
    const WidthLimits limits = navigatorWidthLimits(available);
    const double p = std::isfinite(preferred) ? preferred : 220;
    return std::min(std::max(p, limits.minimum), limits.maximum);
}

double previewHeight(double total)
{
    const double t = finiteOrZero(total);
    // A total of 600 gives a band of 368 and leaves 231.
    const double band = t - 1 >= 0 ? std::min(t - 1, 368.0) : 0;
    return std::max(t - band - 1, 0.0);
}

Rect pictureRect(double width, double height)
{
    const double w = finiteOrZero(width);
    const double h = finiteOrZero(height);
    const double margin = std::min(std::min(w, h) / 2, 16.0);
    // For 320 by 200 the margin is 16 and the width min(298.7, 288) = 288.
    const double pictureWidth = std::max(std::min((h - 2 * margin) * 16 / 9, w - 2 * margin), 0.0);
    const double pictureHeight = pictureWidth * 9 / 16;
    return {(w - pictureWidth) / 2, (h - pictureHeight) / 2, pictureWidth, pictureHeight};
}

} // namespace WorkspaceLayout
