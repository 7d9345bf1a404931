#pragma once

#include "Timeline/TimelineGrid.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

// The timeline's shared drawing constants and caption rules, used by the cue timeline, the show
// timeline and the click lane.
namespace TimelineAppearance {

namespace Playhead {
const QColor& color();
}

QFont rulerFont();      // 12, medium, even-width digits
QFont regionFont();     // 12, medium
QFont annotationFont(); // 11, medium, even-width digits: meter and tempo changes
QFont countInFont();    // 12, bold, even-width digits
QFont markerFont();     // 13, semibold: marker captions

// The caption to show for `text` in a region `width` wide: the whole text, or the part before
// " · " when only that fits, or the whole text when there is no separator and 40 points or more.
QString regionLabel(const QString& text, double width);
// Where a caption `width` wide starts so that it sits centred in the visible part of a region.
std::optional<double> captionOrigin(double width, double regionLower, double regionUpper, double visibleLower,
                                    double visibleUpper);
// A marker caption's width: its text in the marker font, rounded up, plus 12, within 1 ... available.
double markerLabelWidth(const QString& text, double available);

// The grid's text sizes and colours as the painter makes them.
TimelineGrid::TextSize measure(TimelineGrid::Font font, const std::string& text);
QFont font(TimelineGrid::Font font);
QColor color(const TimelineGrid::Color& color);

} // namespace TimelineAppearance
