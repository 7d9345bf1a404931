/*
 * Turns pointer input on the timeline into selection changes, group moves of events and marquee
 * selection. A press records the events, the selection, the start point and what was hit; drag
 * steps then either move the selection or stretch a marquee, and a release or a cancel ends the
 * gesture. A set start_ marks a press in progress, and drag, release and cancelDrag do nothing
 * without it. Nothing starts during playback or export, and a drag that runs into either is
 * cancelled.
 */
#include "Timeline/TimelineGestures.h"

#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <algorithm>
#include <cmath>

namespace {

// Other flags, such as the keypad one, are masked out so that they don't stop a click from
// counting as unmodified.
constexpr Qt::KeyboardModifiers clickModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

TimelineGestures::TimelineGestures(AppState& state, Host host)
    : state_(state), host_(std::move(host)), self_(std::make_shared<TimelineGestures*>(this))
{
}

TimelineGestures::~TimelineGestures()
{
    // The drag is cancelled while the object is still whole. Clearing the shared pointer
    // afterwards tells a cancel callback that still holds it that the object is gone.
    cancelDrag();
    *self_ = nullptr;
}

bool TimelineGestures::busy() const
{
    return state_.isPlaying() || state_.isExporting();
}

bool TimelineGestures::inTrack(QPointF point, const TimelineLayout& layout) const
{
    // The lower limit is the content's height, not the track's bottom, so space left below a track
    // at its maximum height counts too.
    return point.y() >= layout.trackTop() && point.y() <= layout.contentHeight;
}

double TimelineGestures::contentX(double time) const
{
    const TimelineLayout layout = host_.layout();
    return TimelineGeometry::leadingInset +
           timelineX(state_.timelineMapping(), layout.timelineWidth, host_.totalDuration(), time);
}

double TimelineGestures::timeForContentX(double x) const
{
    const TimelineLayout layout = host_.layout();
    // Written as negated comparisons so that NaN is caught along with zero and negative values.
    if (!(layout.timelineWidth > 0) || !(host_.totalDuration() > 0))
        return 0;
    return state_.timelineMapping().timeForX(x - TimelineGeometry::leadingInset, layout.timelineWidth);
}

std::optional<TimelineGestures::Hit> TimelineGestures::hitTest(QPointF point) const
{
    const TimelineLayout layout = host_.layout();
    const TimelineMapping& mapping = state_.timelineMapping();
    const double duration = host_.totalDuration();
    const double x = point.x() - TimelineGeometry::leadingInset;
    // The order decides overlaps: a flutter is found before a punch at the same place. The hit
    // also keeps the event's time at this moment, which moveEvents uses as the origin of the drag.
    if (auto i = hitStreamer(state_.activeStreamers(), mapping, layout, duration, x, point.y()))
        return Hit{Kind::streamer, state_.activeStreamers()[*i].id, state_.activeStreamers()[*i].punchTime};
    if (auto i = hitFlutter(state_.activeFlutters(), mapping, layout, duration, x, point.y()))
        return Hit{Kind::flutter, state_.activeFlutters()[*i].id, state_.activeFlutters()[*i].flutterTime};
    if (auto i = hitPunch(state_.activePunches(), mapping, layout, duration, x, point.y()))
        return Hit{Kind::punch, state_.activePunches()[*i].id, state_.activePunches()[*i].punchTime};
    return std::nullopt;
}

void TimelineGestures::select(const Hit& hit, Qt::KeyboardModifiers modifiers, bool preservingGroup)
{
    switch (hit.kind) {
    case Kind::streamer: state_.selectStreamer(hit.id, modifiers, preservingGroup); break;
    case Kind::punch: state_.selectPunch(hit.id, modifiers, preservingGroup); break;
    case Kind::flutter: state_.selectFlutter(hit.id, modifiers, preservingGroup); break;
    }
}

bool TimelineGestures::exists(const Hit& hit) const
{
    auto named = [&](const auto& events) {
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.id == hit.id; });
    };
    switch (hit.kind) {
    case Kind::streamer: return named(state_.activeStreamers());
    case Kind::punch: return named(state_.activePunches());
    case Kind::flutter: return named(state_.activeFlutters());
    }
    return false;
}

bool TimelineGestures::isSelected(const Hit& hit) const
{
    switch (hit.kind) {
    case Kind::streamer: return state_.selectedStreamerIDs().contains(hit.id);
    case Kind::punch: return state_.selectedPunchIDs().contains(hit.id);
    case Kind::flutter: return state_.selectedFlutterIDs().contains(hit.id);
    }
    return false;
}

void TimelineGestures::press(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (busy())
        return;
    // A refused commit returns before start_ is set, so the drag and release that follow have
    // nothing to act on. The snapshot comes after the commit and so includes whatever it wrote.
    if (!DocumentEditing::requestCommit())
        return;
    modifiers_ = modifiers & clickModifiers;
    initialEvents_ = TimelineEventSnapshot(state_);
    // The selection is saved before select() below can change it, so that cancelDrag can bring it
    // back.
    initialStreamers_ = state_.selectedStreamerIDs();
    initialPunches_ = state_.selectedPunchIDs();
    initialFlutters_ = state_.selectedFlutterIDs();
    host_.setCursor(Qt::ArrowCursor);
    if (!inTrack(point, host_.layout()) || state_.timelinePointerEditing || busy())
        return;
    state_.timelinePointerEditing = true;
    host_.setMarquee(std::nullopt, std::nullopt);
    start_ = point;
    pressed_ = hitTest(point);
    if (pressed_) {
        // Selecting has to happen at the press because moveEvents moves whatever is selected.
        select(*pressed_, modifiers_, true);
    }
    dragging_ = false;
    pushedUndo_ = false;
}

void TimelineGestures::drag(QPointF point)
{
    if (!start_)
        return;
    // Points outside the track are skipped, so the move or marquee stays at its last step until
    // the pointer returns.
    if (!inTrack(point, host_.layout()))
        return;
    if (!dragging_) {
        const QPointF d = point - *start_;
        // 16 is the square of a 4-point distance: an offset of (3, 2) gives 13 and is still a
        // click, while (4, 0) starts a drag. Once dragging, the distance no longer matters.
        if (d.x() * d.x() + d.y() * d.y() < 16)
            return;
        // The callback holds a weak pointer, so it can outlive this object; it then ends the
        // gesture itself. If begin() refuses, dragging_ stays false, the next step tries again,
        // and a release counts as a click.
        std::weak_ptr<TimelineGestures*> weak = self_;
        if (!EditingGesture::begin([weak] {
                if (auto self = weak.lock(); self && *self)
                    (*self)->cancelDrag();
                else
                    EditingGesture::end(true);
            }))
            return;
        dragging_ = true;
        // The move starts from the events as they are now: a delete or an undo while the button
        // was held is not taken back by the drag.
        initialEvents_ = TimelineEventSnapshot(state_);
    }
    if (busy()) {
        cancelDrag();
        return;
    }
    if (pressed_) {
        moveEvents(point);
        host_.setCursor(Qt::ClosedHandCursor);
    } else {
        host_.setMarquee(*start_, point);
        host_.setCursor(Qt::CrossCursor);
    }
}

void TimelineGestures::moveEvents(QPointF point)
{
    // One undo entry covers the whole drag, pushed before the first step writes any list.
    if (!pushedUndo_) {
        state_.pushUndo("Move Cue Events");
        pushedUndo_ = true;
    }
    // Adding the pointer's travel to the event's time keeps the grab offset. An event at 10.0
    // grabbed at 10.2 and dragged to 12.9 gives 12.7; snapping to whole seconds makes it 13, so
    // the group moves by 3.
    const double raw = pressed_->time + (timeForContentX(point.x()) - timeForContentX(start_->x()));
    double snapped = raw;
    if (state_.isMagneticSnappingEnabled()) {
        if (state_.timelineDisplayMode() == AppState::TimelineDisplayMode::time)
            snapped = std::round(raw);
        else
            snapped = state_.snapToBarsInBarsAndBeats() ? state_.snapToNearestBar(raw) : state_.snapToNearestBeat(raw);
    }
    const TimelineMapping& mapping = state_.timelineMapping();
    // The pressed event alone is snapped; the others follow by the same offset and keep their
    // distances. The limit to the mapped span is applied after snapping, so at a bound the event
    // may rest off the grid.
    const TimelineEventSnapshot moved =
        initialEvents_.moved(state_.selectedStreamerIDs(), state_.selectedPunchIDs(), state_.selectedFlutterIDs(),
                             snapped - pressed_->time, mapping.startTime, mapping.endTime);
    // Only the lists that differ from the state's are written, so each step announces what moved.
    if (moved.streamers != state_.activeStreamers())
        state_.setActiveStreamers(moved.streamers);
    if (moved.punches != state_.activePunches())
        state_.setActivePunches(moved.punches);
    if (moved.flutters != state_.activeFlutters())
        state_.setActiveFlutters(moved.flutters);
}

void TimelineGestures::release(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!start_)
        return;
    if (dragging_ && !pressed_) {
        // The corners are sorted so that dragging up or left works: from (200, 150) to (140, 100)
        // gives a 60 by 50 rectangle at (140, 100). Shift counts as it was at the press.
        const TimelineRect rect{std::min(point.x(), start_->x()), std::min(point.y(), start_->y()),
                                std::abs(point.x() - start_->x()), std::abs(point.y() - start_->y())};
        host_.marqueeEnded(rect, modifiers_.testFlag(Qt::ShiftModifier));
        host_.setMarquee(std::nullopt, std::nullopt);
    }
    if (!dragging_) {
        const Qt::KeyboardModifiers held = modifiers & clickModifiers;
        // An event deleted while the button was held is not selected again.
        if (held == Qt::NoModifier && pressed_ && exists(*pressed_))
            select(*pressed_, Qt::NoModifier, false);
        // A click on empty track clears the selection unless Control or Shift is held at the
        // release.
        if (inTrack(point, host_.layout()) && !hitTest(point) &&
            !(held & (Qt::ControlModifier | Qt::ShiftModifier))) {
            state_.setSelectedStreamerIDs({});
            state_.setSelectedPunchIDs({});
            state_.setSelectedFlutterIDs({});
        }
    }
    // Passes true when the events equal those at the start of the drag, as after a marquee that
    // left them alone. This must run before finish() resets dragging_.
    if (dragging_)
        EditingGesture::end(initialEvents_ == TimelineEventSnapshot(state_));
    finish();
    host_.setCursor(Qt::ArrowCursor);
    if (state_.timelinePointerEditing) {
        state_.timelinePointerEditing = false;
        // A fresh random id makes each release a distinct request, even when the selection is the
        // same.
        state_.setTimelineInspectorRequest(Uuid::random());
    }
}

void TimelineGestures::finish()
{
    start_.reset();
    pressed_.reset();
    dragging_ = false;
    pushedUndo_ = false;
}

void TimelineGestures::cancelDrag()
{
    if (!start_)
        return;
    const bool wasDragging = dragging_;
    // finish() clears start_ before the gesture ends, so a cancelDrag called again from within
    // end() returns at once. The dragging flag is saved first because finish() resets it.
    finish();
    if (wasDragging)
        EditingGesture::end(true);
    state_.setSelectedStreamerIDs(initialStreamers_);
    state_.setSelectedPunchIDs(initialPunches_);
    state_.setSelectedFlutterIDs(initialFlutters_);
    host_.setMarquee(std::nullopt, std::nullopt);
    state_.timelinePointerEditing = false;
    host_.setCursor(Qt::ArrowCursor);
}

Qt::CursorShape TimelineGestures::cursorAt(QPointF point) const
{
    if (busy())
        return Qt::ArrowCursor;
    const TimelineLayout layout = host_.layout();
    // The header column covers the area left of the inset, so events under it offer no grab
    // cursor.
    if (point.x() < TimelineGeometry::leadingInset || point.x() > layout.contentWidth() || !inTrack(point, layout))
        return Qt::ArrowCursor;
    return hitTest(point) ? Qt::OpenHandCursor : Qt::CrossCursor;
}

std::optional<QString> TimelineGestures::menuTitle(QPointF point)
{
    if (busy())
        return std::nullopt;
    if (!DocumentEditing::requestCommit())
        return std::nullopt;
    const std::optional<Hit> hit = hitTest(point);
    if (!hit)
        return std::nullopt;
    // Opening the menu on an unselected event selects it first; on a selected one the whole
    // selection is kept. The count below must follow, as it decides between the singular and
    // plural title.
    if (!isSelected(*hit))
        select(*hit, Qt::NoModifier, false);
    const std::size_t count =
        state_.selectedStreamerIDs().size() + state_.selectedPunchIDs().size() + state_.selectedFlutterIDs().size();
    return count < 2 ? QStringLiteral("Delete Event") : QStringLiteral("Delete Selected Events");
}
