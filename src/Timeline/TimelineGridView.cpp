/*
 * Reads the grid's properties from the app state, keeps them in a grid object and paints the items
 * that grid returns for the dirty stretch. Painting starts with a refresh, which hands the grid
 * new properties only if the view is stale or the layout, mapping signature or total duration
 * differ from the last refresh. Other inputs, such as the starting bar, are not compared, so a
 * change there shows only after `invalidate()`. The free functions derive the ruler height and the
 * layout from the same state.
 */
#include "Timeline/TimelineGridView.h"

#include "State/AppState.h"
#include "Timeline/TimelineAppearance.h"
#include "Timeline/TimelinePainting.h"

#include <QPainter>
#include <QPainterPath>

double timelineRulerHeight(const AppState& state)
{
    const bool barsAndBeats = state.timelineDisplayMode() == AppState::TimelineDisplayMode::barsAndBeats;
    return TimelineGeometry::rulerHeight(barsAndBeats, state.midiParser().get());
}

TimelineLayout timelineLayout(AppState& state, double timelineWidth, double contentHeight, double clickLaneHeight)
{
    return TimelineLayout::make(timelineWidth, contentHeight, timelineRulerHeight(state),
                                !state.embeddedMarkers().empty(), clickLaneHeight);
}

bool TimelineGridView::isShown(const AppState& state) const
{
    return state.timelineDisplayMode() != AppState::TimelineDisplayMode::barsAndBeats || state.midiParser() != nullptr;
}

TimelineGrid::Properties TimelineGridView::properties(AppState& state, const TimelineLayout& layout,
                                                      double totalDuration)
{
    TimelineGrid::Properties p;
    const bool barsAndBeats = state.timelineDisplayMode() == AppState::TimelineDisplayMode::barsAndBeats;
    const auto parser = state.midiParser();
    // The lambda holds a plain pointer to the state, so the state must outlive every copy of these
    // properties.
    AppState* owner = &state;
    auto smpte = [owner](double time) { return owner->smpteString(time); };
    p.barsAndBeats = barsAndBeats;
    // Beat times and the SMPTE provider exclude each other, except that a parser yielding no beats
    // gets the provider too, as does bars and beats without a parser.
    if (barsAndBeats && parser) {
        p.beatTimestamps = parser->beatTimestamps(totalDuration);
        p.parser = parser;
        if (p.beatTimestamps.empty())
            p.smpteStringProvider = smpte;
    } else {
        p.smpteStringProvider = smpte;
    }
    p.timelineWidth = layout.timelineWidth;
    p.trackTop = layout.trackTop();
    p.trackHeight = layout.trackHeight;
    p.rulerHeight = layout.rulerHeight;
    p.totalDuration = totalDuration;
    // The cue end comes from the MIDI file in both display modes, and stays at its default without
    // one.
    if (parser)
        p.cueEndTime = parser->trueDurationInSeconds();
    p.startingBar = state.startingBar();
    p.mapping = state.timelineMapping();
    p.countIn = state.countInPlan();
    return p;
}

void TimelineGridView::refresh(const TimelinePaintContext& context)
{
    const auto signature = context.mapping.signature();
    const TimelineLayout& l = context.layout;
    // These four values are the ones `properties()` takes from the layout. The content height is
    // left out because `draw` receives it on each paint.
    const bool sameLayout = l.timelineWidth == layout_.timelineWidth && l.trackTop() == layout_.trackTop() &&
                            l.trackHeight == layout_.trackHeight && l.rulerHeight == layout_.rulerHeight;
    if (!stale_ && sameLayout && signature == signature_ && context.totalDuration == totalDuration_)
        return;
    // The mapping handed to the grid is read from the state, while changes are detected on the
    // context's mapping, so both must describe the same one.
    grid_.applyProperties(properties(context.state, l, context.totalDuration));
    stale_ = false;
    layout_ = l;
    signature_ = signature;
    totalDuration_ = context.totalDuration;
}

void TimelineGridView::paint(QPainter& painter, const TimelinePaintContext& context)
{
    if (!isShown(context.state))
        return;
    refresh(context);
    const TimelineLayout& l = context.layout;
    const double boundsHeight = l.contentHeight;
    const TimelineGrid::Visible visible{context.visibleMinX, context.visibleMaxX};
    const auto items =
        grid_.draw(context.dirtyMinX, context.dirtyMaxX, boundsHeight, visible, &TimelineAppearance::measure);

    // With a track top of 50 and a height of 100 the middle is 100: the upper piece of a track
    // line ends at 97 and the lower one starts at 103.
    const double middle = l.trackTop() + l.trackHeight / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TimelineGrid::Item& item : items) {
        const QColor color = TimelineAppearance::color(item.color);
        switch (item.kind) {
        case TimelineGrid::Item::Kind::fill:
            TimelinePainting::fillRect(painter, QRectF(item.rect.x, item.rect.y, item.rect.width, item.rect.height),
                                       color);
            break;
        case TimelineGrid::Item::Kind::trackLine: {
            // Through both lanes around the 6-point gap, fainter below the track. A line
            // thinner than a pixel is drawn a pixel wide, as a thin pen is.
            const double x = item.x - 0.5;
            TimelinePainting::fillRect(painter, QRectF(x, l.trackTop(), 1, middle - 3 - l.trackTop()), color);
            TimelinePainting::fillRect(painter, QRectF(x, middle + 3, 1, l.trackBottom() - middle - 3), color);
            if (boundsHeight > l.trackBottom()) {
                QColor fainter = color;
                // Scales the item's own alpha, so a line at 0.4 continues below the track at 0.18.
                fainter.setAlphaF(fainter.alphaF() * 0.45f);
                TimelinePainting::fillRect(painter, QRectF(x, l.trackBottom() + 1, 1, boundsHeight - l.trackBottom() - 1),
                                           fainter);
            }
            break;
        }
        case TimelineGrid::Item::Kind::text:
            painter.setFont(TimelineAppearance::font(item.font));
            painter.setPen(color);
            // The 2 extra points are slack for the measured width, as `drawText` clips to its
            // rectangle unless told otherwise.
            painter.drawText(QRectF(item.rect.x, item.rect.y, item.rect.width + 2, item.rect.height),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(item.text));
            break;
        }
    }
    painter.restore();
}
