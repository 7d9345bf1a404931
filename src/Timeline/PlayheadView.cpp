/*
 * Keeps the last playhead time sent by the state and draws it as a head, a glow and a line. The
 * subscription stores each time and reports changes; x turns a time into a timeline position,
 * which paint draws at and from which strip gives the area to redraw.
 */
#include "Timeline/PlayheadView.h"

#include "State/AppState.h"
#include "Timeline/TimelineAppearance.h"
#include "Timeline/TimelinePainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

PlayheadView::PlayheadView(AppState& state, std::function<void(double, double)> moved)
    : playheadTime_(state.playheadPosition())
{
    subscription_ = state.playheadPublisher().subscribe([this, moved = std::move(moved)](double time) {
        // The new time is stored before moved runs, so a callback reading playheadTime sees it; a
        // repeated time isn't reported.
        const double old = playheadTime_;
        playheadTime_ = time;
        if (moved && old != time)
            moved(old, time);
    });
    // A new view shows the state's playhead at once, before the transport sends anything.
    playheadTime_ = state.playheadPosition();
}

double PlayheadView::x(const TimelinePaintContext& context, double time)
{
    // Written as a negation so that a NaN duration gives 0 as well.
    if (!(context.totalDuration > 0))
        return 0;
    const double clamped = std::min(context.mapping.endTime, std::max(time, context.mapping.startTime));
    return context.mapping.x(clamped, context.layout.timelineWidth);
}

TimelineRect PlayheadView::strip(const TimelinePaintContext& context, double x)
{
    // One unit wider than the head on each side: at x 100 it runs from 92 to 108, the head from 93
    // to 107.
    return {x - headWidth / 2 - 1, 0, headWidth + 2, context.layout.contentHeight};
}

void PlayheadView::paint(QPainter& painter, const TimelinePaintContext& context) const
{
    const double px = x(context, playheadTime_);
    const double ruler = context.layout.rulerHeight;
    // From the ruler's bottom edge through the marker lane, the click lane and the track.
    const double height = std::max(context.layout.contentHeight - ruler, 0.0);
    const QColor color = TimelineAppearance::Playhead::color();
    QColor glow = color;
    glow.setAlphaF(0.18f);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath head;
    head.moveTo(px, ruler);
    head.lineTo(px + headWidth / 2, ruler - headHeight);
    head.lineTo(px - headWidth / 2, ruler - headHeight);
    head.closeSubpath();
    painter.fillPath(head, color);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The glow goes first so that the line covers its middle.
    TimelinePainting::fillRect(painter, QRectF(px - glowWidth / 2, ruler, glowWidth, height), glow);
    TimelinePainting::fillRect(painter, QRectF(px - lineWidth / 2, ruler, lineWidth, height), color);
    painter.restore();
}
