#pragma once

#include "Timeline/TimelinePaintContext.h"
#include "Timeline/TimelinePainting.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// Punches and flutters on the lower lane: a stem through the lane with a dot (punch) or three
// overlapping circles (flutter) in its middle, in the kind's colour, over a highlighted square when
// selected. Placed at the event's time by the shared geometry, so a glyph is hit where it stands.
enum class TimelineEventMarkerKind { punch, flutter };

namespace TimelineEventMarkerGlyph {

QColor color(TimelineEventMarkerKind kind);
// "Punch" or "Flutter"; the delete action "Delete Punch" or "Delete Flutter".
QString label(TimelineEventMarkerKind kind);
QString deleteActionName(TimelineEventMarkerKind kind);
// "Selected, <SMPTE>" or the SMPTE text alone.
QString accessibilityValue(const AppState& state, double time, bool selected);

// The stems of many glyphs of one kind, gathered and filled together once the glyphs are drawn. Only
// stems that stay clear of every symbol's rows are gathered, so the picture is the same as drawing
// each glyph whole in turn.
struct Stems {
    TimelinePainting::Columns above;
    TimelinePainting::Columns below;
    void flush(QPainter& painter)
    {
        above.flush(painter);
        below.flush(painter);
    }
};

// The glyph in a frame 24 wide and hitHeight high (its centre at the frame's centre); its stems go
// to `stems` when given (flushed by the caller).
void paint(QPainter& painter, const QRectF& frame, TimelineEventMarkerKind kind, bool selected,
           const TimelineEventMarkerLayout& layout, bool increasedContrast, Stems* stems = nullptr);
// The glyph of the event at `time` on the timeline.
void paint(QPainter& painter, const TimelinePaintContext& context, TimelineEventMarkerKind kind, double time,
           bool selected, Stems* stems = nullptr);

} // namespace TimelineEventMarkerGlyph
