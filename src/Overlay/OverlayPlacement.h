#pragma once

#include "Show/ShowOverlayStyle.h"

// Moving an overlay text's placement. Pure.
namespace OverlayPlacement {

// The style moved by a translation in view points at `scale` view points per reference unit: an
// aligned axis changes its offset (held to -2000...2000; the vertical offset grows upwards), a
// proportional axis its fraction (held to 0...1). A translation that is not finite or a scale
// that is not a positive finite number leaves the style as it is.
ShowOverlayStyle shift(const ShowOverlayStyle& style, double dx, double dy, double scale);

} // namespace OverlayPlacement
