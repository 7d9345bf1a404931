#pragma once

#include "CueModel/StreamerConfig.h"
#include "Timeline/TimelinePaintContext.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>


class QPainter;

// One streamer on the streamer lane: a bar in its palette colour from the x of its start to the
// x of its hit point, brighter along the top and at the hit-point end, with its label when there
// is room. Painted by the timeline canvas; the frame comes from the shared geometry, so the bar is
// hit exactly where it is drawn.
namespace StreamerBlockView {

struct Look {
    bool selected = false;
    bool hovered = false; // pointer over it while editing is possible
};

// Narrower than this a bar is one block of its colour: its edges would cover it anyway.
inline constexpr double thinWidth = 4;

void paint(QPainter& painter, const TimelinePaintContext& context, const StreamerConfig& streamer, Look look);
// The label's font and the height of its one line, which starts 6 points below the bar's top.
const QFont& labelFont();
double labelHeight();
// The one colour of a thin bar.
QColor thinColor(const StreamerConfig& streamer, Look look);
// The same for a streamer whose colour is already read.
QColor thinColor(const QColor& streamerColor, Look look);

// The label when the streamer has one (an empty one too), else its colour's name.
QString name(const StreamerConfig& streamer);
// "Selected, " when selected, then "ends at <SMPTE>, duration 2.5 seconds".
QString accessibilityValue(const AppState& state, const StreamerConfig& streamer, bool selected);
// The name, " · " and the unselected value.
QString toolTip(const AppState& state, const StreamerConfig& streamer);

} // namespace StreamerBlockView
