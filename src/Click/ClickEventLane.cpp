/*
 * Draws the timeline lane of click events and lets its markers be selected and dragged. Painting
 * and hit testing both start with refresh, which turns the resolved events into a gate row and a
 * pulse row with positions, clusters and skip tables, and keeps them until the mapping, the width
 * or the stale flag changes. A press only notes the marker; drag opens an editing gesture once the
 * pointer has moved far enough, and release either selects the marker or closes the gesture.
 * cancelDrag ends a running drag early and puts the earlier selection back.
 */
#include "Click/ClickEventLane.h"

#include "Click/PulseNoteSymbol.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Timeline/TimelinePainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {


// The speaker symbols of the gate markers, drawn by hand: a speaker body with waves (click-in) or
// a slash (click-out).
void paintSpeaker(QPainter& painter, QPointF centre, bool sounding, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(centre);
    QPainterPath body;
    body.moveTo(-6, -2.5);
    body.lineTo(-3.5, -2.5);
    body.lineTo(0, -5.5);
    body.lineTo(0, 5.5);
    body.lineTo(-3.5, 2.5);
    body.lineTo(-6, 2.5);
    body.closeSubpath();
    painter.fillPath(body, color);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (sounding) {
        // Qt counts arc angles in sixteenths of a degree, so each wave spans 120 degrees, from -60
        // to 60, and bulges to the right.
        painter.drawArc(QRectF(-2.5, -3.5, 5, 7), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(-4.5, -6, 10, 12), -60 * 16, 120 * 16);
    } else {
        painter.drawLine(QPointF(-7, -6), QPointF(5, 6));
    }
    painter.restore();
}

// The event of a one-marker cluster: points and events run in the same order.
const ClickEvent* eventOf(const ClickEventLane::Row& row, const TimelineMarkerLayout::Cluster& cluster)
{
    // The search finds the first point at firstX, and the loop then tries the points that share
    // exactly that position until the id matches. With no match the result is null, and paintRow
    // leaves the marker out.
    auto point = std::lower_bound(row.points.begin(), row.points.end(), cluster.firstX,
                                  [](const auto& p, double x) { return p.x < x; });
    for (; point != row.points.end() && point->x == cluster.firstX; ++point)
        if (point->id == cluster.ids.front())
            return &row.events[std::size_t(point - row.points.begin())];
    return nullptr;
}

} // namespace

// Reads the events from the state and not from the cached rows, so it needs no refresh beforehand.
// Without a pulse event only the gate row needs room, which halves the height to 32.
double ClickEventLane::height(AppState& state)
{
    const auto events = state.resolvedClickEvents();
    const bool pulses = std::any_of(events.begin(), events.end(),
                                    [](const ClickEvent& event) { return event.kind == ClickEvent::Kind::pulse; });
    return pulses ? 64 : 32;
}

ClickEventLane::ClickEventLane(AppState& state) : state_(state) {}

// Rebuilds everything derived from the events unless the mapping signature and the width are
// unchanged. A change to the events or the selection alone is not noticed by this test, so it
// takes the stale flag to force a rebuild.
void ClickEventLane::refresh(const TimelinePaintContext& context)
{
    const auto signature = context.mapping.signature();
    const double width = context.layout.timelineWidth;
    if (!stale_ && signature == signature_ && width == width_)
        return;
    // The start of a drag is kept as a pixel position at the old width and would stand for another
    // time at the new one.
    if (width != width_)
        cancelDrag(); // a zoom during a drag ends it
    stale_ = false;
    signature_ = signature;
    width_ = width;
    rows_ = {};
    gates_.clear();
    gateXs_.clear();
    const auto parser = state_.midiParser();
    hasParser_ = parser != nullptr;
    // The rows are already empty at this point, so without a parser hitTest finds nothing and
    // paint draws just the background and divider.
    if (!parser)
        return;
    // The markers being dragged never fold into a badge while the drag runs.
    std::set<Uuid> isolated;
    if (state_.timelinePointerEditing)
        isolated.insert(state_.clickSelection().ids.begin(), state_.clickSelection().ids.end());
    for (const ClickEvent& event : state_.resolvedClickEvents()) {
        const double x = context.mapping.x(ClickAutomation::time(event, *parser), width);
        Row& row = event.kind == ClickEvent::Kind::pulse ? rows_[1] : rows_[0];
        row.events.push_back(event);
        // The binary searches over points, here and in painting, need ascending x. They therefore
        // rely on the resolved events coming in time order and on the mapping keeping that order.
        row.points.push_back({event.id, x});
        if (event.isGate()) {
            gates_.push_back(event);
            gateXs_.push_back(x);
        }
    }
    for (int r = 0; r < 2; ++r) {
        Row& row = rows_[std::size_t(r)];
        const bool gate = r == 0;
        const auto column = [&](std::size_t i) { return static_cast<long long>(std::floor(row.points[i].x)); };
        row.nextColumn.resize(row.points.size());
        // Filled from the back, so that each entry can take over its successor's: it holds the
        // index of the first point in a later pixel column, or the size at the end. Points at
        // 10.2, 10.7 and 11.1 lie in columns 10, 10 and 11 and get 2, 2 and 3.
        for (std::size_t i = row.points.size(); i-- > 0;)
            row.nextColumn[i] = i + 1 < row.points.size() && column(i + 1) == column(i) ? row.nextColumn[i + 1] : i + 1;
        row.clusters = TimelineMarkerLayout::clusters(row.points, width, gate ? gateMarkerWidth : pulseMarkerWidth,
                                                      gate ? TimelineMarkerLayout::Alignment::center
                                                           : TimelineMarkerLayout::Alignment::leading,
                                                      isolated);
        for (const auto& cluster : row.clusters)
            row.maxSpan = std::max(row.maxSpan, cluster.lastX - cluster.firstX);
    }
}

std::pair<std::size_t, std::size_t> ClickEventLane::visibleClusters(const Row& row, double minX, double maxX) const
{
    // Clusters are in firstX order and a box never reaches more than a group's span past its markers.
    const double reach = TimelineMarkerLayout::groupWidth + pulseMarkerWidth;
    const auto& clusters = row.clusters;
    // The search sees only firstX, so the left bound moves out by the widest span in the row. With
    // minX 1000 and maxSpan 300, a group running from 720 to 1010 is still found. The range may
    // hold clusters that lie out of view, so hitTest still checks each frame.
    const auto first = std::lower_bound(clusters.begin(), clusters.end(), minX - reach - row.maxSpan,
                                        [](const auto& cluster, double x) { return cluster.firstX < x; });
    const auto last = std::upper_bound(first, clusters.end(), maxX + reach,
                                       [](double x, const auto& cluster) { return x < cluster.firstX; });
    return {std::size_t(first - clusters.begin()), std::size_t(last - clusters.begin())};
}

void ClickEventLane::paint(QPainter& painter, const TimelinePaintContext& context)
{
    refresh(context);
    const double top = context.layout.clickLaneTop();
    const double laneHeight = context.layout.clickLaneHeight;
    const double minX = std::max(context.dirtyMinX, 0.0);
    const double maxX = std::min(context.dirtyMaxX, context.layout.timelineWidth);
    painter.save();
    QColor background = DS::surfaceRaised;
    background.setAlphaF(0.4f);
    painter.fillRect(QRectF(minX, top, maxX - minX, laneHeight), background);
    painter.fillRect(QRectF(minX, top + laneHeight - 1, maxX - minX, 1), DS::divider);
    if (hasParser_) {
        paintBand(painter, context, top);
        paintRow(painter, context, top, true);
        paintRow(painter, context, top, false);
    }
    painter.restore();
}

void ClickEventLane::paintBand(QPainter& painter, const TimelinePaintContext& context, double top) const
{
    const double width = context.layout.timelineWidth;
    const double minX = std::max(context.dirtyMinX, 0.0);
    const double maxX = std::min(context.dirtyMaxX, width);
    // Far out many gates share a pixel column: the stretches, which meet without overlapping, are
    // gathered by column and each run of one colour filled once (antialiased, each is filled alone).
    TimelinePainting::Blocks stretches;
    const bool gathers = !painter.testRenderHint(QPainter::Antialiasing);
    auto segment = [&](double from, double to, bool sounding) {
        const double left = std::max(from, minX);
        const double right = std::min(to, maxX);
        if (right <= left)
            return;
        const QRectF stretch(left, top + bandY, right - left, bandHeight);
        const QColor& color = sounding ? DS::accentIndicator : DS::border;
        // When add declines a stretch, what was gathered so far is flushed first, so the drawing
        // order is kept.
        if (!gathers || !stretches.add(painter, stretch, color)) {
            stretches.flush(painter);
            painter.fillRect(stretch, color);
        }
    };
    // Sounding from the start up to the first gate and after every click-in.
    const auto begin = std::lower_bound(gateXs_.begin(), gateXs_.end(), minX);
    std::size_t i = std::size_t(begin - gateXs_.begin());
    // The last gate left of the view decides the colour at its edge. With a click-in at 100, a
    // click-out at 500 and minX 300, i is 1, and the sounding stretch from 100 to 500 is clipped
    // to start at 300.
    double previousX = i == 0 ? 0 : std::clamp(gateXs_[i - 1], 0.0, width);
    bool on = i == 0 ? true : gates_[i - 1].kind == ClickEvent::Kind::clickIn;
    // Where gates crowd into one device column, the stretches between them cover none: only the last
    // of them sets what follows.
    const QTransform& device = painter.deviceTransform();
    const bool columns = gathers && TimelinePainting::Blocks::gathers(painter);
    for (; i < gates_.size(); ++i) {
        const double x = std::clamp(gateXs_[i], 0.0, width);
        segment(previousX, x, on);
        previousX = x;
        if (x > maxX)
            break;
        if (columns) {
            i = TimelinePainting::Blocks::lastInColumn(device, i, gates_.size(), [&](std::size_t gate) {
                return std::clamp(gateXs_[gate], 0.0, width);
            });
            // The index may have jumped ahead, so the next stretch starts at the last gate of the
            // column and takes its colour from that gate's kind.
            previousX = std::clamp(gateXs_[i], 0.0, width);
        }
        on = gates_[i].kind == ClickEvent::Kind::clickIn;
    }
    // The loop stops short of the end only at a gate beyond maxX, and then the tail lies out of
    // view. With no gates at all, this one call fills the whole lane as sounding.
    if (i == gates_.size())
        segment(previousX, width, on);
    stretches.flush(painter);
}

void ClickEventLane::paintRow(QPainter& painter, const TimelinePaintContext& context, double top, bool gate) const
{
    const Row& row = rows_[gate ? 0 : 1];
    if (row.events.empty())
        return;
    const auto& selected = state_.clickSelection().ids;
    const bool interactive = !state_.isPlaying() && !state_.isExporting();
    const double centreY = top + (gate ? gateCenterY : pulseCenterY);
    const auto [first, last] = visibleClusters(row, context.dirtyMinX, context.dirtyMaxX);
    if (!gate) {
        // Stems of the pulse changes in view.
        const auto begin = std::lower_bound(row.points.begin(), row.points.end(), context.dirtyMinX - 1,
                                            [](const auto& point, double x) { return point.x < x; });
        // Far out many stems share a pixel column: each column is drawn once, selected winning; without
        // a selection the rest of a drawn column is skipped unread.
        long long column = std::numeric_limits<long long>::min();
        bool columnSelected = false;
        TimelinePainting::AntialiasedColumns stems;
        // Stems are one pixel wide and centred on their point, so the margin of one pixel on both
        // sides catches those whose centre lies just outside the dirty range.
        for (std::size_t i = std::size_t(begin - row.points.begin());
             i < row.points.size() && row.points[i].x <= context.dirtyMaxX + 1;) {
            const auto& point = row.points[i];
            const bool isSelected = !selected.empty() && selected.contains(point.id);
            const auto at = static_cast<long long>(std::floor(point.x));
            // A selected stem is still drawn over a plain one in the same column, but nothing is
            // drawn over a selected one. For plain, selected, plain in column 10, the first two
            // are drawn and the third is skipped.
            if (at == column && (columnSelected || !isSelected)) {
                ++i;
                continue;
            }
            column = at;
            columnSelected = isSelected;
            stems.add(painter, QRectF(point.x - 0.5, top + stemCenterY - stemHeight / 2, 1, stemHeight),
                      isSelected ? DS::accentIndicator : DS::textTertiary);
            // With a selection the points must be read one by one, since a jump to the next column
            // could pass over a selected stem.
            i = selected.empty() ? row.nextColumn[i] : i + 1;
        }
        stems.flush(painter);
    }
    const QFont font = DS::systemFont(12);
    painter.setFont(font);
    for (std::size_t c = first; c < last; ++c) {
        const auto& cluster = row.clusters[c];
        const QRectF box(cluster.center - cluster.width / 2, centreY - markerHeight / 2, cluster.width, markerHeight);
        const bool anySelected = !selected.empty() && std::any_of(cluster.ids.begin(), cluster.ids.end(),
                                                                  [&](const Uuid& id) { return selected.contains(id); });
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        if (cluster.ids.size() > 1) {
            if (gate) {
                // A tick under the band for every event of the group that is in view.
                auto point = std::lower_bound(row.points.begin(), row.points.end(),
                                              std::max(cluster.firstX, context.dirtyMinX - 1),
                                              [](const auto& p, double x) { return p.x < x; });
                const double end = std::min(cluster.lastX, context.dirtyMaxX + 1);
                // One tick a pixel column: the rest of a drawn column is skipped unread.
                TimelinePainting::AntialiasedColumns ticks;
                for (std::size_t i = std::size_t(point - row.points.begin());
                     i < row.points.size() && row.points[i].x <= end; i = row.nextColumn[i])
                    ticks.add(painter, QRectF(row.points[i].x - 0.5, top + tickCenterY - 2.5, 1, 5), DS::textTertiary);
                ticks.flush(painter);
            }
            painter.fillPath(shape, anySelected ? DS::controlOn : DS::surfaceControl);
            painter.setPen(interactive ? DS::textSecondary : DS::textDisabled);
            painter.drawText(box.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
                             QString("%1 Events").arg(cluster.ids.size()));
            continue;
        }
        const ClickEvent* event = eventOf(row, cluster);
        if (!event)
            continue;
        const bool isSelected = selected.contains(event->id);
        // Hover gives way to the selection and is not shown during playback or export, when a
        // press would be refused.
        const bool showsHover = !isSelected && interactive && hovered_ == event->id;
        if (isSelected || showsHover) {
            // The outline lies inside the rounded box.
            painter.fillPath(shape, isSelected ? DS::controlOn : DS::surfaceHover);
            QPainterPath outline;
            // Half a pixel of inset keeps a pen of width 1 within the box, and the radius shrinks
            // by the same half, from 4 to 3.5, so the corners stay parallel.
            outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
            painter.setPen(QPen(isSelected ? DS::accentIndicator : DS::borderStrong, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);
        }
        if (event->kind == ClickEvent::Kind::pulse) {
            PulseNoteNotation::paint(painter, box.adjusted(6, 0, 0, 0), event->pulse.value_or(ClickPulse::automatic),
                                     DS::textSecondary);
        } else {
            const bool sounding = event->kind == ClickEvent::Kind::clickIn;
            paintSpeaker(painter, box.center(), sounding, sounding ? DS::accentIndicator : DS::textSecondary);
        }
    }
}

std::optional<ClickEventLane::Hit> ClickEventLane::hitTest(const TimelinePaintContext& context, double x, double y)
{
    refresh(context);
    const double top = context.layout.clickLaneTop();
    for (bool gate : {true, false}) {
        const Row& row = rows_[gate ? 0 : 1];
        const double centreY = top + (gate ? gateCenterY : pulseCenterY);
        if (std::abs(y - centreY) > markerHeight / 2)
            continue;
        const auto [first, last] = visibleClusters(row, x, x);
        for (std::size_t c = first; c < last; ++c) {
            const auto& cluster = row.clusters[c];
            // The same box as in paintRow, so a marker responds exactly where it is drawn.
            // Changing one without the other would shift the target away from the picture.
            const TimelineRect frame{cluster.center - cluster.width / 2, centreY - markerHeight / 2, cluster.width,
                                     markerHeight};
            if (!frame.contains(x, y))
                continue;
            Hit hit;
            hit.badge = cluster.ids.size() > 1;
            hit.gateRow = gate;
            hit.ids = cluster.ids;
            hit.frame = frame;
            // The position of the event itself and not the middle of its box, which differs for
            // the leading-aligned pulse markers. A drag starts from this value.
            hit.x = cluster.firstX;
            return hit;
        }
    }
    return std::nullopt;
}

ClickEventLane::Press ClickEventLane::press(const TimelinePaintContext& context, QPointF point)
{
    // Cleared before the hit test, so that after a missed or refused press drag and release find
    // no marker to act on.
    pressedID_.reset();
    const auto hit = hitTest(context, point.x(), point.y());
    if (!hit || hit->badge)
        return Press::missed;
    if (state_.isPlaying() || state_.isExporting())
        return Press::refused;
    // The selection waits for the release or the drag: a press on a member of a group must keep
    // the group, so that it can be dragged together.
    pressedID_ = hit->ids.front();
    pressPoint_ = point;
    pressedX_ = hit->x;
    moved_ = false;
    cancelled_ = false;
    return Press::pressed;
}

// Returns true only on the call that starts the drag; later moves return false although they move
// the events.
bool ClickEventLane::drag(const TimelinePaintContext& context, QPointF point)
{
    if (!pressedID_ || cancelled_)
        return false;
    bool started = false;
    if (!dragStartX_) {
        const QPointF moved = point - pressPoint_;
        // A movement of (3, 2) is about 3.6 pixels and still a click, while (3, 3) is about 4.2
        // and a drag. Once passed, the threshold stays passed, even if the pointer returns or the
        // start is refused below, and release no longer treats the press as a click.
        if (!moved_ && std::hypot(moved.x(), moved.y()) < 4)
            return false;
        moved_ = true;
        if (state_.timelinePointerEditing || state_.isPlaying() || state_.isExporting())
            return false;
        state_.timelinePointerEditing = true;
        // Saved before selectClickEvent can change the selection, so that cancelDrag can restore
        // it.
        initialSelection_ = state_.clickSelection();
        if (!state_.selectClickEvent(*pressedID_, Qt::NoModifier, true) || !EditingGesture::begin([this] { cancelDrag(); })) {
            state_.timelinePointerEditing = false;
            return false;
        }
        // A value here marks the drag as running. It is set only after the gesture has begun, so a
        // cancelDrag before this point returns without doing anything.
        dragStartX_ = pressedX_;
        started = true;
        invalidate(); // the dragged markers now stand apart
    }
    // Measured from the press and not from the previous move, so no error builds up and the marker
    // does not jump to the pointer. A marker at 200 gripped at 206 goes to 220 when the pointer
    // reaches 226.
    const double x = *dragStartX_ + (point.x() - pressPoint_.x());
    state_.moveSelectedClicks(*pressedID_, context.mapping.timeForX(x, context.layout.timelineWidth));
    return started;
}

// Passes on the result of selectClickEvent for a plain click and returns false in the other cases.
bool ClickEventLane::release(Qt::KeyboardModifiers modifiers)
{
    // The state is copied and cleared before any outside call. With dragStartX_ empty, a
    // cancelDrag called while the gesture ends returns at once, and a drag that was cancelled
    // earlier is not ended a second time.
    const bool started = dragStartX_.has_value();
    const bool click = pressedID_ && !moved_ && !cancelled_;
    const std::optional<Uuid> pressed = pressedID_;
    dragStartX_.reset();
    initialSelection_.reset();
    pressedID_.reset();
    moved_ = false;
    cancelled_ = false;
    if (click) {
        // Only Shift and Ctrl take part in a click's selection.
        return state_.selectClickEvent(*pressed, modifiers & (Qt::ShiftModifier | Qt::ControlModifier), false);
    }
    if (!started)
        return false;
    EditingGesture::end(false);
    if (state_.timelinePointerEditing) {
        state_.timelinePointerEditing = false;
        state_.setTimelineInspectorRequest(Uuid::random());
    }
    invalidate();
    return false;
}

// Reached from a change of width in refresh and through the callback given to
// EditingGesture::begin. It does nothing unless a drag is running.
void ClickEventLane::cancelDrag()
{
    if (!dragStartX_)
        return;
    // Stays set until the release or the next press, so further moves with the button still down
    // cannot start the drag again.
    cancelled_ = true;
    // Emptied before the gesture ends, so that a call back into this method stops at the check
    // above.
    dragStartX_.reset();
    EditingGesture::end(true);
    // Follows the end of the gesture, so the selection from before the drag is the one that
    // remains.
    if (initialSelection_)
        state_.setClickSelection(*initialSelection_);
    state_.timelinePointerEditing = false;
    invalidate();
}
