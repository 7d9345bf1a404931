/*
 * Turns a drag in view points into reference units, snaps each free axis on its own and converts
 * the result back. Each axis gathers three lines of every other rectangle plus three of the
 * canvas, and the closest pair within the limit corrects that axis's move and gives its guide
 * position. Both axes measure from the same unsnapped rectangle, so a snap in x does not alter the
 * choice in y.
 */
#include "Overlay/OverlayGuides.h"

#include "Overlay/RenderingConstants.h"

#include <cmath>
#include <tuple>

namespace {

struct Snap {
    // Signed, target minus own line: an own line at 97 and a target at 100 give 3, which is added
    // to the move.
    double distance = 0;
    double target = 0;
};

// The nearest (own line, target line) pair within `limit`; own lines in the order min, mid, max.
std::optional<Snap> nearest(const double (&own)[3], const std::vector<double>& targets, double limit)
{
    std::optional<Snap> best;
    for (double line : own)
        for (double target : targets) {
            const double distance = target - line;
            // Strictly smaller, so on a tie the earlier pair stays.
            if (!best || std::abs(distance) < std::abs(best->distance))
                best = Snap{distance, target};
        }
    if (!best || std::abs(best->distance) > limit)
        return std::nullopt;
    return best;
}

} // namespace

namespace OverlayGuides {

Result resolve(const QRectF& frame, const QSizeF& translation, double scale, const std::vector<QRectF>& others,
               bool constrain)
{
    if (!std::isfinite(scale) || !(scale > 0))
        return Result{translation, std::nullopt, std::nullopt};
    double dx = translation.width() / scale;
    double dy = translation.height() / scale;
    bool snapX = true;
    bool snapY = true;
    if (constrain) {
        // An equal move in both directions keeps x. The locked axis stays at 0 and takes no part
        // in snapping.
        if (std::abs(dx) >= std::abs(dy)) {
            dy = 0;
            snapY = false;
        } else {
            dx = 0;
            snapX = false;
        }
    }
    const QRectF moved = frame.translated(dx, dy);
    // Dividing keeps the reach constant on screen: at scale 0.5 it is 8 reference units.
    const double limit = snapDistance / scale;
    // One axis: the lines (min, mid, max) of a rectangle along it, then the canvas's.
    auto snapAxis = [&](auto lines, double extent, double& delta, std::optional<double>& guide) {
        std::vector<double> targets;
        for (const QRectF& other : others) {
            const auto [low, mid, high] = lines(other);
            targets.insert(targets.end(), {low, mid, high});
        }
        targets.insert(targets.end(), {0.0, extent / 2, extent});
        const auto [low, mid, high] = lines(moved);
        const double own[3] = {low, mid, high};
        if (auto snap = nearest(own, targets, limit)) {
            delta += snap->distance;
            guide = snap->target;
        }
    };
    Result result;
    if (snapX)
        snapAxis([](const QRectF& r) { return std::tuple{r.left(), r.center().x(), r.right()}; },
                 RenderingConstants::referenceWidth, dx, result.x);
    if (snapY)
        snapAxis([](const QRectF& r) { return std::tuple{r.top(), r.center().y(), r.bottom()}; },
                 RenderingConstants::referenceHeight, dy, result.y);
    result.translation = QSizeF(dx * scale, dy * scale);
    return result;
}

} // namespace OverlayGuides
