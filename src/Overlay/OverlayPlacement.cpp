/*
 * Moves a placement by a drag, axis by axis, changing an offset where the axis is aligned and a
 * canvas fraction where it is not.
 */
#include "Overlay/OverlayPlacement.h"

#include "Overlay/RenderingConstants.h"

#include <algorithm>
#include <cmath>

namespace OverlayPlacement {

ShowOverlayStyle shift(const ShowOverlayStyle& style, double dx, double dy, double scale)
{
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(scale) || !(scale > 0))
        return style;
    constexpr double limit = 2000;
    ShowOverlayStyle moved = style;
    if (style.alignH)
        moved.offsetX = std::clamp(style.offsetX.value_or(0) + dx / scale, -limit, limit);
    else
        moved.x = std::clamp(style.x + dx / scale / RenderingConstants::referenceWidth, 0.0, 1.0);
    // The offset grows upwards while dy grows downwards, so dy is subtracted: 30 at scale 0.5
    // takes an offset of 10 to -50.
    if (style.alignV)
        moved.offsetY = std::clamp(style.offsetY.value_or(0) - dy / scale, -limit, limit);
    else
        moved.y = std::clamp(style.y + dy / scale / RenderingConstants::referenceHeight, 0.0, 1.0);
    return moved;
}

} // namespace OverlayPlacement
