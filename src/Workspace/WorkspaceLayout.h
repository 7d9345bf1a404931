#pragma once

// The main window's layout maths: the navigator's width, the picture preview above the editor band
// and the 16:9 picture inside the preview. Sizes in points; inputs that are not finite count as 0.
namespace WorkspaceLayout {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct WidthLimits {
    double minimum = 0, maximum = 0;
};
// At most 420 and leaving at least 420 to the rest of the window, at least 180 where that fits.
WidthLimits navigatorWidthLimits(double available);
// The preference within those limits; a preference that is not finite counts as 220.
double navigatorWidth(double preferred, double available);
// What the column leaves above the 368-point editor band and its 1-point rule.
double previewHeight(double total);
// The 16:9 picture centred in a preview, at least min(min(w, h) / 2, 16) from every edge.
Rect pictureRect(double width, double height);

} // namespace WorkspaceLayout
