#include "Overlay/OverlayGuides.h"

#include "Overlay/RenderingConstants.h"

#include <cmath>

namespace {

struct Snap {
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
        if (std::abs(dx) >= std::abs(dy)) {
            dy = 0;
            snapY = false;
        } else {
            dx = 0;
            snapX = false;
        }
    }
    const QRectF moved = frame.translated(dx, dy);
    const double limit = snapDistance / scale;
    Result result;
    if (snapX) {
        std::vector<double> targets;
        for (const QRectF& other : others)
            targets.insert(targets.end(), {other.left(), other.center().x(), other.right()});
        targets.insert(targets.end(), {0.0, RenderingConstants::referenceWidth / 2, RenderingConstants::referenceWidth});
        const double own[3] = {moved.left(), moved.center().x(), moved.right()};
        if (auto snap = nearest(own, targets, limit)) {
            dx += snap->distance;
            result.x = snap->target;
        }
    }
    if (snapY) {
        std::vector<double> targets;
        for (const QRectF& other : others)
            targets.insert(targets.end(), {other.top(), other.center().y(), other.bottom()});
        targets.insert(targets.end(), {0.0, RenderingConstants::referenceHeight / 2, RenderingConstants::referenceHeight});
        const double own[3] = {moved.top(), moved.center().y(), moved.bottom()};
        if (auto snap = nearest(own, targets, limit)) {
            dy += snap->distance;
            result.y = snap->target;
        }
    }
    result.translation = QSizeF(dx * scale, dy * scale);
    return result;
}

} // namespace OverlayGuides
