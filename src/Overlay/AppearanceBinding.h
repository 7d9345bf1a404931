#pragma once

#include "Show/ShowOverlayStyle.h"

#include <functional>

// Two-way access to one overlay text's style for an editor: reading gives the current style,
// writing applies a changed style as one undo step.
struct AppearanceBinding {
    std::function<ShowOverlayStyle()> get;
    std::function<void(const ShowOverlayStyle&)> set;
};
