#include "Timeline/TimelineCanvas.h"

#include "Click/ClickKeys.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "Controls/ListKeyboardFocus.h"
#include "CueModel/PaletteColorQt.h"
#include "State/AppState.h"
#include "State/EditingGesture.h"
#include "Timeline/StreamerBlockView.h"
#include "Timeline/TimelineEventAccessibility.h"
#include "Timeline/TimelineEventMarkerGlyph.h"
#include "Timeline/TimelineMarkerLane.h"
#include "Timeline/TimelineTheme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

TimelineCanvas::TimelineCanvas(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), clickLane_(state), clickFocus_(new ListFocusHandle(this))
{
    // Before anything can ask for the canvas's accessibility, which is then kept.
    TimelineEventAccessibility::install();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The click lane's keys: a drag in progress takes them all (Escape cancels it), else the click list.
    clickFocus_->install(this, [this](QKeyEvent& key) {
        if (EditingGesture::active())
            return EditingGesture::handleKeyDown(key);
        return state_.clickListKey(clickKeyPress(key));
    });
    setAccessibleName(QStringLiteral("Timeline"));
    playhead_ = std::make_unique<PlayheadView>(state, [this](double oldTime, double newTime) {
        playheadMoved(oldTime, newTime);
    });
    // Any published change may move what the background shows: all is repainted once the writes of
    // this turn are done, unless every one of them is known to change only events or nothing drawn.
    connect(&state, &AppState::objectWillChange, this, [this] {
        ++unexplainedWrites_;
        scheduleRepaint();
    });
    // The state announces before it stores: read what changed once the write is done.
    connect(&state, &AppState::clickEventsChanged, this, &TimelineCanvas::stateChanged);
    connect(&state, &AppState::midiParserChanged, this, &TimelineCanvas::stateChanged);
    connect(&state, &AppState::startingBarChanged, this, &TimelineCanvas::stateChanged);
    connect(&state, &AppState::timelineDisplayModeChanged, this, &TimelineCanvas::stateChanged);
    connect(&state, &AppState::countInBeatsChanged, this, &TimelineCanvas::stateChanged);
    connect(&state, &AppState::embeddedMarkersChanged, this, &TimelineCanvas::markersChanged);
    // Increased contrast changes the glyphs' stems.
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this, [this] { update(); });
    // The events, their selections and the click selection: only where they changed is repainted.
    const auto explained = [this](void (TimelineCanvas::*changed)()) {
        return [this, changed] {
            writeExplained();
            (this->*changed)();
        };
    };
    connect(&state, &AppState::activeStreamersChanged, this, explained(&TimelineCanvas::streamersChanged));
    connect(&state, &AppState::activePunchesChanged, this, explained(&TimelineCanvas::punchesChanged));
    connect(&state, &AppState::activeFluttersChanged, this, explained(&TimelineCanvas::fluttersChanged));
    connect(&state, &AppState::selectedStreamerIDsChanged, this, explained(&TimelineCanvas::streamerLooksChanged));
    connect(&state, &AppState::selectedPunchIDsChanged, this, explained(&TimelineCanvas::punchLooksChanged));
    connect(&state, &AppState::selectedFlutterIDsChanged, this, explained(&TimelineCanvas::flutterLooksChanged));
    connect(&state, &AppState::clickSelectionChanged, this, explained(&TimelineCanvas::clickSelectionChanged));
    // The history, the document's saved state and the requests to other views, written with every
    // edit, draw nothing here.
    connect(&state, &AppState::undoStackChanged, this, &TimelineCanvas::writeExplained);
    connect(&state, &AppState::redoStackChanged, this, &TimelineCanvas::writeExplained);
    connect(&state, &AppState::hasUnsavedChangesChanged, this, &TimelineCanvas::writeExplained);
    connect(&state, &AppState::timelineInspectorRequestChanged, this, &TimelineCanvas::writeExplained);
    connect(&state, &AppState::clickEventEditRequestChanged, this, &TimelineCanvas::writeExplained);
    streamersChanged();
    punchesChanged();
    fluttersChanged();
    markersChanged();
    recordLooks();
    drawnScene_ = scene();
}

TimelineCanvas::~TimelineCanvas()
{
    clickLane_.cancelDrag();
}

void TimelineCanvas::setTotalDuration(double seconds)
{
    // The view sets its layout again after every event change; the same figures change nothing.
    if (totalDuration_ == seconds)
        return;
    totalDuration_ = seconds;
    backgroundStale_ = true;
    update();
}

double TimelineCanvas::totalDuration() const
{
    return totalDuration_ ? *totalDuration_ : state_.cueTimelineDuration();
}

void TimelineCanvas::setTimelineWidth(double width)
{
    if (timelineWidth_ == width)
        return;
    timelineWidth_ = width;
    backgroundStale_ = true;
    update();
}

void TimelineCanvas::setScrollX(double x)
{
    if (x == scrollX_)
        return;
    scrollX_ = x;
    backgroundStale_ = true;
    update();
}

void TimelineCanvas::stateChanged()
{
    grid_.invalidate();
    clickLane_.invalidate();
    clickLaneHeight_.reset();
    backgroundStale_ = true;
    update();
}

namespace {

template <class Events, class Start, class End>
void build(TimelineEventIndex& index, const Events& events, Start start, End end)
{
    std::vector<double> starts, ends;
    starts.reserve(events.size());
    ends.reserve(events.size());
    for (const auto& event : events) {
        starts.push_back(start(event));
        ends.push_back(end(event));
    }
    index.rebuild(starts, ends);
}

} // namespace

void TimelineCanvas::markersChanged()
{
    build(
        markerIndex_, state_.embeddedMarkers(), [](const MIDIMarker& m) { return m.timeInSeconds; },
        [](const MIDIMarker& m) { return m.timeInSeconds; });
    stateChanged();
}

// Each kind's index is made again only when its own list changes.
void TimelineCanvas::streamersChanged()
{
    build(
        streamerIndex_, state_.activeStreamers(), [](const StreamerConfig& s) { return s.punchTime - s.duration; },
        [](const StreamerConfig& s) { return s.punchTime; });
    streamerLooksChanged();
}

void TimelineCanvas::punchesChanged()
{
    build(
        punchIndex_, state_.activePunches(), [](const PunchConfig& p) { return p.punchTime; },
        [](const PunchConfig& p) { return p.punchTime; });
    punchLooksChanged();
}

void TimelineCanvas::fluttersChanged()
{
    build(
        flutterIndex_, state_.activeFlutters(), [](const FlutterConfig& f) { return f.flutterTime; },
        [](const FlutterConfig& f) { return f.flutterTime; });
    flutterLooksChanged();
}

std::vector<TimelineCanvas::DrawnStreamer> TimelineCanvas::drawnStreamers() const
{
    const auto& streamers = state_.activeStreamers();
    const UuidLookup& selected = state_.selectedStreamerLookup();
    const bool hoverShows = hoveredStreamer_ && !state_.isPlaying() && !state_.isExporting() && isEnabled();
    std::vector<DrawnStreamer> drawn(streamers.size());
    for (std::size_t i = 0; i < streamers.size(); ++i) {
        const StreamerConfig& s = streamers[i];
        DrawnStreamer& d = drawn[i];
        d.id = s.id;
        d.start = s.punchTime - s.duration;
        d.end = s.punchTime;
        d.color = s.color.hex;
        d.selected = !selected.empty() && selected.contains(s.id);
        d.hovered = hoverShows && *hoveredStreamer_ == s.id;
        d.label = s.label;
    }
    return drawn;
}

namespace {

// How each punch or flutter is drawn: at its one time, selected or not.
template <class Events, class Time>
std::vector<TimelineCanvas::DrawnMarker> drawnMarkers(const Events& events, const UuidLookup& selected, Time time)
{
    std::vector<TimelineCanvas::DrawnMarker> drawn(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        drawn[i] = {events[i].id, time(events[i]), time(events[i]), !selected.empty() && selected.contains(events[i].id)};
    return drawn;
}

// Notes the extents of what differs between the records and `now`, which become the records.
template <class Drawn>
void noteChanges(std::vector<Drawn>& records, std::vector<Drawn> now, std::vector<std::pair<double, double>>& changed)
{
    TimelineEventIndex::differences(records, now, [&](double start, double end) { changed.emplace_back(start, end); });
    records = std::move(now);
}

} // namespace

std::vector<TimelineCanvas::DrawnMarker> TimelineCanvas::drawnPunches() const
{
    return drawnMarkers(state_.activePunches(), state_.selectedPunchLookup(),
                        [](const PunchConfig& p) { return p.punchTime; });
}

std::vector<TimelineCanvas::DrawnMarker> TimelineCanvas::drawnFlutters() const
{
    return drawnMarkers(state_.activeFlutters(), state_.selectedFlutterLookup(),
                        [](const FlutterConfig& f) { return f.flutterTime; });
}

void TimelineCanvas::streamerLooksChanged()
{
    noteChanges(drawnStreamers_, drawnStreamers(), changedStreamers_);
    scheduleRepaint();
}

void TimelineCanvas::punchLooksChanged()
{
    noteChanges(drawnPunches_, drawnPunches(), changedMarkers_);
    scheduleRepaint();
}

void TimelineCanvas::flutterLooksChanged()
{
    noteChanges(drawnFlutters_, drawnFlutters(), changedMarkers_);
    scheduleRepaint();
}

void TimelineCanvas::clickSelectionChanged()
{
    // The lane groups its markers around the selection: its rows are laid out again.
    if (state_.clickSelection().ids == drawnClickSelection_)
        return;
    drawnClickSelection_ = state_.clickSelection().ids;
    clickLane_.invalidate();
    clickLaneChanged_ = true;
    scheduleRepaint();
}

void TimelineCanvas::writeExplained()
{
    // A write announced before the canvas was listening is not counted.
    unexplainedWrites_ = std::max(unexplainedWrites_ - 1, 0);
}

void TimelineCanvas::recordLooks()
{
    drawnStreamers_ = drawnStreamers();
    drawnPunches_ = drawnPunches();
    drawnFlutters_ = drawnFlutters();
    drawnClickSelection_ = state_.clickSelection().ids;
    changedStreamers_.clear();
    changedMarkers_.clear();
    clickLaneChanged_ = false;
}

TimelineCanvas::Scene TimelineCanvas::scene() const
{
    Scene s;
    const TimelineMapping& mapping = state_.timelineMapping();
    s.mapping = mapping.signature();
    s.preRollRate = mapping.preRollQuarterNotesPerSecond;
    s.parser = mapping.parser.get();
    const TimelineLayout l = layout();
    s.layout = {l.timelineWidth, l.contentHeight, l.rulerHeight, l.markerLaneHeight, l.clickLaneHeight, l.trackHeight};
    s.totalDuration = totalDuration();
    s.scrollX = scrollX_;
    s.size = size();
    // Stored without notice, and the ruler's timecode counts from it.
    s.smpteTimecode = state_.smpteTimecode;
    return s;
}

void TimelineCanvas::scheduleRepaint()
{
    if (repaintScheduled_)
        return;
    repaintScheduled_ = true;
    QMetaObject::invokeMethod(this, &TimelineCanvas::repaintChanges, Qt::QueuedConnection);
}

void TimelineCanvas::repaintChanges()
{
    if (!repaintScheduled_)
        return;
    repaintScheduled_ = false;
    const Scene now = scene();
    const bool all = unexplainedWrites_ > 0 || !(now == drawnScene_);
    unexplainedWrites_ = 0;
    drawnScene_ = now;
    if (all) {
        backgroundStale_ = true;
        recordLooks();
        update();
        return;
    }
    // Where the changed events were and are, in widget coordinates, a point wider for the antialiased
    // edges; a label may reach below a low bar.
    const TimelinePaintContext c = context(0, width());
    const TimelineLayout& l = c.layout;
    const double offset = TimelineGeometry::leadingInset - scrollX_;
    const StreamerBarLayout bar = streamerBarLayout(l.trackHeight);
    const double barTop = l.trackTop() + bar.top();
    const double streamerBottom = std::max(barTop + bar.barHeight, barTop + 6 + StreamerBlockView::labelHeight());
    const TimelineEventMarkerLayout marker = eventMarkerLayout(l.trackHeight);
    const double markerTop = l.trackTop() + marker.centerY - marker.hitHeight / 2;
    // Times whose x lies well outside the view, beyond any margin: the mapping never runs backwards, so
    // an extent wholly before the first or after the second is passed over unmapped. Where the mapping
    // is flat there (before the pre-roll, past the file) no such time is found and nothing is passed over.
    const double inf = std::numeric_limits<double>::infinity();
    double earliest = -inf, latest = inf;
    if (c.totalDuration > 0) {
        const double before = c.mapping.timeForX(c.visibleMinX - 16, l.timelineWidth);
        const double after = c.mapping.timeForX(c.visibleMaxX + 16, l.timelineWidth);
        if (c.x(before) <= c.visibleMinX - 15)
            earliest = before;
        if (c.x(after) >= c.visibleMaxX + 15)
            latest = after;
    }
    const auto columns = [&](std::vector<std::pair<double, double>>& times, double minimumWidth, double margin) {
        std::vector<std::pair<double, double>> spans;
        spans.reserve(times.size());
        for (const auto& [start, end] : times) {
            if (end < earliest || start > latest)
                continue;
            const double left = c.x(start), right = std::max(c.x(end), left + minimumWidth);
            if (std::isfinite(left) && std::isfinite(right))
                spans.emplace_back(left - margin + offset, right + margin + offset);
        }
        times.clear();
        std::sort(spans.begin(), spans.end());
        // Neighbours merge, so a group change asks for a few wide strips rather than many narrow ones.
        std::vector<std::pair<int, int>> merged;
        for (const auto& [left, right] : spans) {
            const int from = std::max(int(std::floor(left)), 0), to = std::min(int(std::ceil(right)), width());
            if (to <= from)
                continue;
            if (!merged.empty() && from <= merged.back().second + 8)
                merged.back().second = std::max(merged.back().second, to);
            else
                merged.emplace_back(from, to);
        }
        if (merged.size() > 32)
            merged = {{merged.front().first, merged.back().second}};
        return merged;
    };
    const auto rows = [&](double top, double bottom, const std::vector<std::pair<int, int>>& spans) {
        const int y = int(std::floor(top)) - 1, h = int(std::ceil(bottom)) + 1 - y;
        for (const auto& [from, to] : spans)
            update(QRect(from, y, to - from, h));
    };
    rows(barTop, streamerBottom, columns(changedStreamers_, 2, 1));
    rows(markerTop, markerTop + marker.hitHeight,
         columns(changedMarkers_, 0, TimelineGeometry::markerGlyphWidth / 2 + 1));
    if (clickLaneChanged_) {
        clickLaneChanged_ = false;
        update(QRect(0, int(std::floor(l.clickLaneTop())) - 1, width(), int(std::ceil(l.clickLaneHeight)) + 2));
    }
}

TimelineLayout TimelineCanvas::layout() const
{
    const double timelineWidth = timelineWidth_.value_or(std::max(width() - TimelineGeometry::leadingInset, 1.0));
    if (!clickLaneHeight_)
        clickLaneHeight_ = ClickEventLane::height(state_);
    return timelineLayout(state_, timelineWidth, height(), *clickLaneHeight_);
}

TimelinePaintContext TimelineCanvas::context(double left, double right) const
{
    const double offset = scrollX_ - TimelineGeometry::leadingInset;
    return {state_,         state_.timelineMapping(), layout(),      totalDuration(),
            offset,         offset + width(),          offset + left, offset + right};
}

double TimelineCanvas::widgetX(double time) const
{
    const TimelinePaintContext c = context(0, width());
    return c.x(time) + TimelineGeometry::leadingInset - scrollX_;
}

double TimelineCanvas::timeAtWidgetX(double x) const
{
    const TimelineLayout l = layout();
    return state_.timelineMapping().timeForX(x + scrollX_ - TimelineGeometry::leadingInset, l.timelineWidth);
}

void TimelineCanvas::paintBackground(QPainter& painter, const TimelinePaintContext& context)
{
    const TimelineLayout& l = context.layout;
    const double right = std::min(double(width()), l.contentWidth() - scrollX_);
    painter.fillRect(rect(), TimelineTheme::trackBG());
    painter.fillRect(QRectF(0, 0, right, l.rulerHeight + l.markerLaneHeight), DS::rulerBG);
    auto rule = [&](double y, const QColor& color) { painter.fillRect(QRectF(0, y, right, 1), color); };
    rule(l.rulerHeight - 1, TimelineTheme::rulerBorder());
    if (l.markerLaneHeight > 0)
        rule(l.rulerHeight + l.markerLaneHeight - 1, TimelineTheme::rulerBorder());
    rule(l.trackTop() - 1, TimelineTheme::rulerBorder());
    rule(l.trackTop() + l.trackHeight / 2 - 4, DS::borderSubtle);
    rule(l.trackTop() + l.trackHeight - 1, DS::borderSubtle);

    painter.save();
    painter.translate(TimelineGeometry::leadingInset - scrollX_, 0);
    grid_.paint(painter, context);
    TimelineMarkerLane::paint(painter, context, markerIndex_);
    painter.restore();
}

void TimelineCanvas::ensureBackground()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (!backgroundStale_ && background_.size() == pixels)
        return;
    background_ = QPixmap(pixels);
    background_.setDevicePixelRatio(ratio);
    QPainter painter(&background_);
    paintBackground(painter, context(0, width()));
    backgroundStale_ = false;
    // All is drawn again from what the state holds now.
    drawnScene_ = scene();
}

void TimelineCanvas::paintEvent(QPaintEvent* event)
{
    // A paint that comes before the changes of this turn are looked at brings them in first.
    repaintChanges();
    ensureBackground();
    QPainter painter(this);
    for (const QRect& dirty : event->region())
        paintRect(painter, dirty);
}

void TimelineCanvas::paintRect(QPainter& painter, const QRect& dirty)
{
    painter.save();
    painter.drawPixmap(dirty, background_, QRectF(QPointF(dirty.topLeft()) * background_.devicePixelRatio(),
                                                  QSizeF(dirty.size()) * background_.devicePixelRatio()));
    const TimelinePaintContext c = context(dirty.left(), dirty.right() + 1);
    painter.setClipRect(dirty);
    painter.translate(TimelineGeometry::leadingInset - scrollX_, 0);

    playhead_->paint(painter, c);

    // The events in view, found by time; a margin keeps glyphs and bar edges that reach in. Where they
    // stand comes from the indexes, worked out once per mapping and width.
    const TimelineMapping& mapping = c.mapping;
    const double width = c.layout.timelineWidth;
    const double margin = TimelineGeometry::markerGlyphWidth;
    const bool everything = !(c.totalDuration > 0);
    const double from = mapping.timeForX(c.dirtyMinX - margin, width);
    const double to = mapping.timeForX(c.dirtyMaxX + margin, width);
    // Calls `draw(event, place)` for the events in view, in time order; `draw` gives the next place to
    // look at. Without a duration every event stands at 0: all of them, in list order (place unused).
    const auto eachInView = [&](const TimelineEventIndex& index, auto draw) {
        if (everything) {
            for (std::size_t i = 0; i < index.size(); ++i)
                draw(i, std::size_t(0));
            return;
        }
        const auto [first, last] = index.span(from, to);
        for (std::size_t place = first; place < last;) {
            if (!index.meets(place, from)) {
                ++place;
                continue;
            }
            place = std::max(draw(index.event(place), place), place + 1);
        }
    };
    const bool editable = !state_.isPlaying() && !state_.isExporting() && isEnabled();

    const auto& streamers = state_.activeStreamers();
    const auto& streamerColors = state_.streamerColors();
    const UuidLookup& selectedStreamers = state_.selectedStreamerLookup();
    const bool hoverShows = editable && hoveredStreamer_.has_value();
    const TimelineEventIndex::Positions& streamerAt = streamerIndex_.positions(mapping, width, c.totalDuration);
    const StreamerBarLayout bar = streamerBarLayout(c.layout.trackHeight);
    const double barTop = c.layout.trackTop() + bar.top();
    TimelinePainting::Blocks thinBars;
    // Far out every bar may be a thin block: then each pixel column is drawn once.
    const bool thinOnly = !everything && bar.barHeight > 0 && streamerAt.widest < StreamerBlockView::thinWidth &&
                          StreamerBlockView::thinColor(QColor(), StreamerBlockView::Look{true, false}).alpha() == 255 &&
                          TimelinePainting::Blocks::gathers(painter);
    if (thinOnly)
        paintThinBarsFromTheBack(painter, streamerAt, from, to, QRectF(0, barTop, 0, bar.barHeight), thinBars);
    else
        eachInView(streamerIndex_, [&](std::size_t i, std::size_t place) {
            const StreamerConfig& streamer = streamers[i];
            StreamerBlockView::Look look;
            look.selected = !selectedStreamers.empty() && selectedStreamers.contains(streamer.id);
            look.hovered = hoverShows && *hoveredStreamer_ == streamer.id;
            // The bar's frame as the shared geometry gives it, from the positions worked out before.
            const double startX = everything ? 0 : streamerAt.startX[place];
            const double barWidth = std::max(2.0, (everything ? 0 : streamerAt.endX[place]) - startX);
            if (barWidth < StreamerBlockView::thinWidth && bar.barHeight > 0 &&
                thinBars.add(painter, QRectF(startX, barTop, barWidth, bar.barHeight),
                             StreamerBlockView::thinColor(look.selected ? QColor() : streamerColors[i], look)))
                return place + 1;
            thinBars.flush(painter);
            StreamerBlockView::paint(painter, c, streamer, look);
            return place + 1;
        });
    thinBars.flush(painter);

    // Zoomed far out many punches or flutters share a pixel column: a look is drawn once per column,
    // and without a selection the rest of the column is skipped unread.
    TimelineEventMarkerGlyph::Stems stems;
    const auto markers = [&](TimelineEventMarkerKind kind, const TimelineEventIndex& index, const auto& events,
                             const UuidLookup& selection, auto timeOf) {
        const TimelineEventIndex::Positions& at = index.positions(mapping, width, c.totalDuration);
        long long column = std::numeric_limits<long long>::min();
        int look = -1;
        eachInView(index, [&](std::size_t i, std::size_t place) {
            const bool selected = !selection.empty() && selection.contains(events[i].id);
            const auto x = static_cast<long long>(std::floor(everything ? 0.0 : at.startX[place]));
            if (x != column || int(selected) != look) {
                column = x;
                look = int(selected);
                TimelineEventMarkerGlyph::paint(painter, c, kind, timeOf(events[i]), selected, &stems);
            }
            return selection.empty() && !everything ? at.nextColumn[place] : place + 1;
        });
        stems.flush(painter);
    };
    markers(TimelineEventMarkerKind::punch, punchIndex_, state_.activePunches(), state_.selectedPunchLookup(),
            [](const PunchConfig& p) { return p.punchTime; });
    markers(TimelineEventMarkerKind::flutter, flutterIndex_, state_.activeFlutters(), state_.selectedFlutterLookup(),
            [](const FlutterConfig& f) { return f.flutterTime; });

    clickLane_.paint(painter, c);
    painter.restore();
}

void TimelineCanvas::paintThinBarsFromTheBack(QPainter& painter, const TimelineEventIndex::Positions& at,
                                              double from, double to, const QRectF& band,
                                              TimelinePainting::Blocks& bars) const
{
    // Each device column shows the last bar that covers it. Coming from the last bar back, a bar lies
    // beneath those already gathered, and a run of places whose bars all fall inside the columns
    // already covered is passed over at once.
    const auto& streamers = state_.activeStreamers();
    const auto& streamerColors = state_.streamerColors();
    const UuidLookup& selected = state_.selectedStreamerLookup();
    const QTransform& device = painter.deviceTransform();
    const double scale = device.m11(), dx = device.dx();
    const auto column = [&](double x) { return qRound(scale * x + dx); };
    const auto [first, last] = streamerIndex_.span(from, to);
    int coverLeft = 0, coverRight = 0; // the run of covered columns the last bars drawn lie in; empty
    for (std::size_t place = last; place-- > first;) {
        const QRectF block(at.startX[place], band.top(), std::max(2.0, at.endX[place] - at.startX[place]),
                           band.height());
        const auto [left, right] = TimelinePainting::Blocks::deviceColumns(device, block);
        if (streamerIndex_.meets(place, from) && right > left && (left < coverLeft || right > coverRight)) {
            const std::size_t i = streamerIndex_.event(place);
            const bool isSelected = !selected.empty() && selected.contains(streamers[i].id);
            bars.addBeneath(painter, block,
                            StreamerBlockView::thinColor(isSelected ? QColor() : streamerColors[i],
                                                         StreamerBlockView::Look{isSelected, false}));
            if (coverRight <= coverLeft || right < coverLeft || left > coverRight) {
                coverLeft = left;
                coverRight = right;
            } else {
                coverLeft = std::min(coverLeft, left);
                coverRight = std::max(coverRight, right);
            }
        }
        if (coverRight <= coverLeft || place == first)
            continue;
        // The places before this one whose starts fall in the covered run: their bars end no further than
        // the furthest end before this place, or two points past the last start (a bar's least width).
        const auto begin = at.startX.begin() + std::ptrdiff_t(first), end = at.startX.begin() + std::ptrdiff_t(place);
        const auto inside = std::partition_point(begin, end, [&](double x) { return column(x) < coverLeft; });
        if (inside == end)
            continue;
        const double reach = std::max(at.reachX[place - 1], at.startX[place - 1] + 2);
        // A margin for the rounding of a bar's end mapped as its start plus its width.
        if (scale * reach + dx < coverRight + 0.5 - 1e-6)
            place = std::size_t(inside - at.startX.begin());
    }
}

void TimelineCanvas::resizeEvent(QResizeEvent* event)
{
    backgroundStale_ = true;
    QWidget::resizeEvent(event);
}

void TimelineCanvas::playheadMoved(double oldTime, double newTime)
{
    const TimelinePaintContext c = context(0, width());
    const double offset = TimelineGeometry::leadingInset - scrollX_;
    for (double time : {oldTime, newTime}) {
        const TimelineRect strip = PlayheadView::strip(c, PlayheadView::x(c, time));
        update(QRectF(strip.x + offset, strip.y, strip.width, strip.height).toAlignedRect());
    }
}

std::optional<std::size_t> TimelineCanvas::streamerAt(QPointF point) const
{
    const TimelinePaintContext c = context(0, width());
    return hitStreamer(state_.activeStreamers(), c.mapping, c.layout, c.totalDuration,
                       point.x() + scrollX_ - TimelineGeometry::leadingInset, point.y());
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event)
{
    const TimelinePaintContext c = context(0, width());
    const QPointF point(event->position().x() + scrollX_ - TimelineGeometry::leadingInset, event->position().y());
    const TimelineLayout& l = c.layout;
    if (event->button() == Qt::LeftButton && point.x() >= 0 && point.y() >= l.clickLaneTop() &&
        point.y() < l.trackTop()) {
        if (const auto hit = clickLane_.hitTest(c, point.x(), point.y()); hit && hit->badge) {
            if (!state_.isPlaying() && !state_.isExporting())
                showBadgeMenu(*hit, event->globalPosition().toPoint());
            return;
        }
        if (clickLane_.press(c, point) != ClickEventLane::Press::missed)
            return;
    }
    if (event->button() == Qt::LeftButton && point.x() >= 0 && point.y() >= l.rulerHeight &&
        point.y() < l.rulerHeight + TimelineMarkerLane::stripHeight && l.markerLaneHeight > 0) {
        if (const auto marker = TimelineMarkerLane::markerAt(c, point.x(), point.y())) {
            state_.addNewStreamer(state_.embeddedMarkers()[*marker].timeInSeconds);
            return;
        }
    }
    event->ignore();
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        const QPointF point(event->position().x() + scrollX_ - TimelineGeometry::leadingInset, event->position().y());
        // A started drag gives the lane the keyboard, so Escape and the click list's keys reach it.
        if (clickLane_.drag(context(0, width()), point))
            clickFocus_->claim();
        return;
    }
    std::optional<Uuid> hovered;
    if (const auto index = streamerAt(event->position()))
        hovered = state_.activeStreamers()[*index].id;
    if (hovered != hoveredStreamer_) {
        hoveredStreamer_ = hovered;
        streamerLooksChanged();
    }
    // A single click marker under the pointer shows its hover look.
    std::optional<Uuid> marker;
    const double x = event->position().x() + scrollX_ - TimelineGeometry::leadingInset;
    if (const auto hit = clickLane_.hitTest(context(0, width()), x, event->position().y()); hit && !hit->badge)
        marker = hit->ids.front();
    if (marker != clickLane_.hovered()) {
        clickLane_.setHovered(marker);
        update();
    }
    event->ignore();
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // A taken click gives the lane the keyboard, so the click list's keys reach it.
    if (clickLane_.release(event->modifiers()))
        clickFocus_->claim();
    event->ignore();
}

void TimelineCanvas::leaveEvent(QEvent* event)
{
    if (hoveredStreamer_ || clickLane_.hovered()) {
        const bool streamer = hoveredStreamer_.has_value();
        hoveredStreamer_.reset();
        if (streamer)
            streamerLooksChanged();
        if (clickLane_.hovered()) {
            clickLane_.setHovered(std::nullopt);
            update();
        }
    }
    QWidget::leaveEvent(event);
}

void TimelineCanvas::changeEvent(QEvent* event)
{
    // Enabling shows or hides the hover look; the whole view is repainted for it.
    if (event->type() == QEvent::EnabledChange)
        drawnStreamers_ = drawnStreamers();
    QWidget::changeEvent(event);
}

bool TimelineCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

std::vector<std::pair<Uuid, QString>> TimelineCanvas::badgeMenuItems(const ClickEventLane::Hit& hit) const
{
    std::vector<std::pair<Uuid, QString>> items;
    for (const ClickEvent& event : clickLane_.row(hit.gateRow).events) {
        if (std::find(hit.ids.begin(), hit.ids.end(), event.id) == hit.ids.end())
            continue;
        const auto title = event.title();
        items.emplace_back(event.id, QString("%1 \u00B7 %2:%3")
                                         .arg(QString::fromUtf8(title.data(), qsizetype(title.size())))
                                         .arg(event.bar + state_.startingBar() - 1)
                                         .arg(event.beat));
    }
    return items;
}

void TimelineCanvas::showBadgeMenu(const ClickEventLane::Hit& hit, QPoint at)
{
    QMenu menu(this);
    for (const auto& [id, text] : badgeMenuItems(hit))
        menu.addAction(text, this, [this, id = id] {
            if (state_.selectClickEvent(id, Qt::NoModifier, false))
                clickFocus_->claim();
        });
    menu.exec(at);
}

QString TimelineCanvas::toolTipAt(QPointF point)
{
    const TimelinePaintContext c = context(0, width());
    const double x = point.x() + scrollX_ - TimelineGeometry::leadingInset;
    const TimelineLayout& l = c.layout;
    if (x < 0)
        return {};
    if (const auto index = streamerAt(point))
        return StreamerBlockView::toolTip(state_, state_.activeStreamers()[*index]);
    if (point.y() >= l.clickLaneTop() && point.y() < l.trackTop()) {
        const auto hit = clickLane_.hitTest(c, x, point.y());
        if (!hit)
            return {};
        if (hit->badge)
            return QStringLiteral("Choose an event to edit, or zoom in to separate the markers.");
        for (const ClickEvent& event : clickLane_.row(hit->gateRow).events)
            if (event.id == hit->ids.front()) {
                const auto title = event.title();
                return QString("%1 \u00B7 Bar %2 \u00B7 Beat %3")
                    .arg(QString::fromUtf8(title.data(), qsizetype(title.size())))
                    .arg(event.bar + state_.startingBar() - 1)
                    .arg(event.beat);
            }
        return {};
    }
    if (l.markerLaneHeight > 0 && point.y() >= l.rulerHeight && point.y() < l.rulerHeight + TimelineMarkerLane::stripHeight)
        if (const auto marker = TimelineMarkerLane::markerAt(c, x, point.y()))
            return QStringLiteral("Add Streamer at ") + QString::fromStdString(state_.embeddedMarkers()[*marker].text);
    return {};
}

std::optional<Uuid> TimelineCanvas::clickMarkerAt(QPointF point)
{
    const TimelinePaintContext c = context(0, width());
    const double x = point.x() + scrollX_ - TimelineGeometry::leadingInset;
    if (x < 0 || point.y() < c.layout.clickLaneTop() || point.y() >= c.layout.trackTop())
        return std::nullopt;
    const auto hit = clickLane_.hitTest(c, x, point.y());
    if (!hit || hit->badge)
        return std::nullopt;
    return hit->ids.front();
}

bool TimelineCanvas::clickLaneHasFocus() const
{
    return clickFocus_->isFocused();
}

void TimelineCanvas::keyPressEvent(QKeyEvent* event)
{
    // A drag in progress takes every key; Escape cancels it.
    if (EditingGesture::handleKeyDown(*event))
        return;
    QWidget::keyPressEvent(event);
}
