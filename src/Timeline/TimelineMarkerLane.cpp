#include "Timeline/TimelineMarkerLane.h"

#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelineAppearance.h"
#include "Timeline/TimelinePainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TimelineMarkerLane {

namespace {

// Padding of a caption chip's text.
constexpr double chipPaddingX = 6;

// What marker `i` at `x` draws, the next marker standing at `nextX`.
Item item(const TimelinePaintContext& context, std::size_t i, double x, double nextX)
{
    const TimelineLayout& layout = context.layout;
    const double laneHeight = std::max(layout.contentHeight - layout.rulerHeight, 0.0);
    const double gap = nextX - x;
    const double room = gap - 8;
    Item item;
    item.index = i;
    item.x = x;
    const bool showsCaption = room >= 44;
    // Markers packed closer than a caption need no text read or measured.
    if (showsCaption)
        item.text = QString::fromStdString(context.state.embeddedMarkers()[i].text);
    const double captionWidth = showsCaption ? TimelineAppearance::markerLabelWidth(item.text, room) : 0;
    const double tapWidth = showsCaption ? captionWidth : std::min(std::max(gap, 1.0), 24.0);
    item.tapArea = {x, layout.rulerHeight, tapWidth, stripHeight};
    item.line = {x - 0.5, layout.rulerHeight, 1, laneHeight};
    if (showsCaption) {
        static const double chipHeight = QFontMetricsF(TimelineAppearance::markerFont()).height() + 6;
        item.caption = TimelineRect{x, layout.rulerHeight + 12 - chipHeight / 2, captionWidth, chipHeight};
    }
    return item;
}

bool inStretch(const Item& item, double minX) { return item.tapArea.maxX() >= minX || item.x >= minX; }

} // namespace

std::vector<Item> items(const TimelinePaintContext& context, double minX, double maxX)
{
    const auto& markers = context.state.embeddedMarkers();
    const TimelineLayout& layout = context.layout;
    std::vector<Item> result;
    if (markers.empty())
        return result;
    // Markers are in time order: start one before the first that lies in the stretch.
    const double fromTime = context.mapping.timeForX(minX, layout.timelineWidth);
    auto first = std::lower_bound(markers.begin(), markers.end(), fromTime,
                                  [](const MIDIMarker& marker, double time) { return marker.timeInSeconds < time; });
    std::size_t i = first == markers.begin() ? 0 : std::size_t(first - markers.begin()) - 1;
    if (context.totalDuration <= 0)
        i = 0;
    // Each marker's x is worked out once: as the next one's x, then as its own.
    double nextX = i < markers.size() ? context.x(markers[i].timeInSeconds) : 0;
    for (; i < markers.size(); ++i) {
        const double x = nextX;
        if (x > maxX && context.totalDuration > 0)
            break;
        nextX = i + 1 < markers.size() ? context.x(markers[i + 1].timeInSeconds) : layout.timelineWidth;
        if (Item next = item(context, i, x, nextX); inStretch(next, minX))
            result.push_back(std::move(next));
    }
    return result;
}

void paint(QPainter& painter, const TimelinePaintContext& context, const TimelineEventIndex& markers)
{
    if (markers.size() == 0)
        return;
    const TimelineEventIndex::Positions& placed =
        markers.positions(context.mapping, context.layout.timelineWidth, context.totalDuration);
    const double minX = context.dirtyMinX, maxX = context.dirtyMaxX;
    const bool spread = context.totalDuration > 0;
    // Start one before the first marker in the stretch.
    const auto fromTime = context.mapping.timeForX(minX, context.layout.timelineWidth);
    std::size_t place = spread ? markers.span(fromTime, fromTime).first : 0;
    place = place == 0 ? 0 : place - 1;
    painter.save();
    QColor lineColor = DS::accent;
    lineColor.setAlphaF(0.4f);
    long long column = std::numeric_limits<long long>::min();
    TimelinePainting::Columns lines;
    for (; place < markers.size(); ++place) {
        const double x = placed.startX[place];
        if (x > maxX && spread)
            break;
        const double nextX = place + 1 < markers.size() ? placed.startX[place + 1] : context.layout.timelineWidth;
        const Item item = TimelineMarkerLane::item(context, markers.event(place), x, nextX);
        if (!inStretch(item, minX))
            continue;
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Markers that share a pixel column share their line.
        if (const auto at = static_cast<long long>(std::floor(item.line.x)); at != column) {
            column = at;
            lines.add(painter, QRectF(item.line.x, item.line.y, item.line.width, item.line.height), lineColor);
        }
        if (!item.caption) {
            // The markers after this one whose lines share its column stand closer than a point apart:
            // they show no caption and draw nothing, up to the last of them, which may show one.
            const auto lineColumn = [](double markerX) { return std::floor(markerX - 0.5); };
            const double own = lineColumn(x);
            const auto sharing =
                std::partition_point(placed.startX.begin() + std::ptrdiff_t(place) + 1, placed.startX.end(),
                                     [&](double markerX) { return lineColumn(markerX) <= own; });
            if (const std::size_t lastSharing = std::size_t(sharing - placed.startX.begin()) - 1; lastSharing > place)
                place = lastSharing - 1;
            continue;
        }
        // A caption lies over its own line.
        lines.flush(painter);
        paintCaption(painter, item);
    }
    lines.flush(painter);
    painter.restore();
}

void paintCaption(QPainter& painter, const Item& item)
{
    QColor fill = DS::accent;
    fill.setAlphaF(0.55f);
    QColor edge = DS::accent;
    edge.setAlphaF(0.85f);
    static const QFont font = TimelineAppearance::markerFont();
    static const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    const QRectF chip(item.caption->x, item.caption->y, item.caption->width, item.caption->height);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(chip, 4, 4);
    // The shadow: black at 0.25 (a quarter of 160), one point down.
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 64));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);
    painter.setPen(Qt::white);
    const QRectF textBox = chip.adjusted(chipPaddingX, 3, -chipPaddingX, -3);
    const QString text = metrics.elidedText(item.text, Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

std::optional<std::size_t> markerAt(const TimelinePaintContext& context, double x, double y)
{
    // Only the marker at or before x can reach it: a tap area never passes the next marker.
    for (const Item& item : items(context, x, x))
        if (item.tapArea.contains(x, y) && x < item.tapArea.maxX())
            return item.index;
    return std::nullopt;
}

} // namespace TimelineMarkerLane
