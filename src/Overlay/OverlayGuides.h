#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// Snapping of a dragged overlay text to the other texts and the canvas edges and centre lines.
namespace OverlayGuides {

struct Result {
    QSizeF translation;     // view points, after snapping
    std::optional<double> x; // reference x of the vertical guide line, when the x axis snapped
    std::optional<double> y; // reference y of the horizontal guide line
    bool operator==(const Result&) const = default;
};

// Snap distance in view points.
inline constexpr double snapDistance = 4;

// `frame` is the dragged text's frame (reference units) when the drag began; `translation` the
// drag so far in view points at `scale` view points per reference unit. An edge or centre line
// within 4 view points of another text's or the canvas's lines snaps onto it (the nearest pair,
// the first on ties). `constrain` keeps the move on its dominant axis.
Result resolve(const QRectF& frame, const QSizeF& translation, double scale, const std::vector<QRectF>& others,
               bool constrain);

} // namespace OverlayGuides
