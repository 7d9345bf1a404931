/*
 * Keeps one horizontal offset, offset_, and passes it to the canvas, the scroll bar and the
 * marquee overlay so that they show the same part of the document. Programmatic moves go through
 * scrollTo(), while wheel and scroll bar moves also report to userScrolled(), which can end
 * following. Canvas input arrives through the event filter, which routes it to scrubbing, the
 * gestures or a menu. Zooming is a round trip: zoomAtPointer() stores an anchor and calls the
 * owner, and the next setTimeline() turns that anchor into an offset.
 */
#include "Timeline/TimelineScrollView.h"

#include "Click/ClickSelectionCommands.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineMarqueeSelection.h"
#include "Timeline/TimelineRulerScrubStrip.h"
#include "Timeline/TimelineTrackHeaders.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

// The marquee drawn over the lanes while a drag on empty track space runs; it takes no pointer.
class TimelineScrollView::MarqueeOverlay : public QWidget {
public:
    explicit MarqueeOverlay(TimelineScrollView& view, QWidget* parent) : QWidget(parent), view_(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // The corners are stored in document coordinates, so scrolling during a drag leaves them on
    // the same content. Subtracting the offset gives canvas coordinates: corners at x 500 and 300
    // with an offset of 200 give a rectangle from 100 to 300, whichever way the drag ran.
    QRectF marqueeRect() const
    {
        const auto start = view_.marqueeStart_;
        const auto current = view_.marqueeCurrent_;
        if (!start || !current)
            return {};
        return QRectF(*start, *current).normalized().translated(-view_.offset_, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRectF rect = marqueeRect();
        if (rect.isNull())
            return;
        QPainter painter(this);
        QColor fill = DS::accent;
        fill.setAlphaF(0.15f);
        painter.fillRect(rect, fill);
        QColor border = DS::accent;
        border.setAlphaF(0.8f);
        painter.setPen(QPen(border, 1));
        // Moved in by half a pixel, the one-pixel outline falls inside the filled rectangle
        // instead of straddling its edge.
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    TimelineScrollView& view_;
};

// The child widgets belong to their Qt parents. The marquee is parented to canvas_, so canvas_
// must stay declared before marquee_ in the class, since members are initialised in declaration
// order.
TimelineScrollView::TimelineScrollView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), canvas_(new TimelineCanvas(state, this)),
      headers_(new TimelineTrackHeaders(state, [this] { return layout().trackHeight; }, this)),
      scrollBar_(new QScrollBar(Qt::Horizontal, this)), marquee_(new MarqueeOverlay(*this, canvas_)),
      rulerStrip_(new TimelineRulerScrubStrip(state, this))
{
    canvas_->setObjectName("timeline.canvas");
    headers_->setObjectName("timeline.headers");
    scrollBar_->setObjectName("timeline.scrollBar");
    canvas_->installEventFilter(this);
    headers_->installEventFilter(this);
    // The canvas spans the full width of the view, so the header column has to be stacked above it
    // to cover its left part.
    headers_->raise();

    TimelineGestures::Host host;
    host.layout = [this] { return layout(); };
    host.totalDuration = [this] { return totalDuration_; };
    host.setMarquee = [this](std::optional<QPointF> start, std::optional<QPointF> current) {
        // The old rectangle is read before the corners change, so that both the area left behind
        // and the area newly covered are repainted.
        const QRect before = marquee_->marqueeRect().toAlignedRect();
        marqueeStart_ = start;
        marqueeCurrent_ = current;
        marquee_->update(before.adjusted(-1, -1, 1, 1));
        marquee_->update(marquee_->marqueeRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    };
    host.marqueeEnded = [this](const TimelineRect& rect, bool additive) {
        performMarqueeSelection(state_, rect, layout(), additive);
    };
    host.setCursor = [this](Qt::CursorShape shape) { canvas_->setCursor(shape); };
    gestures_ = std::make_unique<TimelineGestures>(state, std::move(host));

    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        // scrollTo() sets this flag while it writes the bar. Without the check, the bar's rounded
        // value would replace the fractional offset and the move would count as the user's
        // navigation.
        if (scrolling_)
            return;
        const double from = offset_;
        offset_ = value;
        canvas_->setScrollX(offset_);
        marquee_->update();
        userScrolled(from);
    });
    playheadSubscription_ = state.playheadPublisher().subscribe([this](double time) { followPlayhead(time); });
}

TimelineScrollView::~TimelineScrollView()
{
    // The host callbacks capture this view, so a running drag is cancelled here, while the members
    // and child widgets they use still exist.
    gestures_->cancelDrag();
}

// The result is at least 1, even when the view is shorter than its scroll bar. A height of 200
// with a bar of 15 gives 185.
double TimelineScrollView::contentHeight(double height, const QWidget* styleSource)
{
    const int extent = styleSource->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, styleSource);
    return std::max(height - extent, 1.0);
}

double TimelineScrollView::contentWidth() const
{
    return TimelineGeometry::leadingInset + timelineWidth_;
}

TimelineLayout TimelineScrollView::layout() const
{
    return canvas_->layout();
}

TimelineViewportGeometry TimelineScrollView::viewport() const
{
    return {offset_, double(width()), contentWidth(), TimelineGeometry::leadingInset};
}

// The result is a document position that includes the leading inset; subtracting offset_ gives the
// x within the view.
double TimelineScrollView::contentX(double time) const
{
    return TimelineGeometry::leadingInset + timelineX(state_.timelineMapping(), timelineWidth_, totalDuration_, time);
}

void TimelineScrollView::relayout()
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int height = int(contentHeight(this->height(), this));
    canvas_->setGeometry(0, 0, width(), height);
    marquee_->setGeometry(canvas_->rect());
    headers_->setGeometry(0, 0, int(TimelineGeometry::headerWidth), height);
    const int left = int(TimelineGeometry::headerWidth);
    // A view narrower than the header column gives the strip a width of zero rather than a
    // negative one.
    rulerStrip_->setGeometry(left, 0, std::max(width() - left, 0), int(layout().rulerHeight));
    scrollBar_->setGeometry(0, height, width(), extent);
    // A drag in progress is abandoned when the document changes its shape under it.
    const TimelineLayout now = layout();
    if (gestures_->isTracking() &&
        (now.contentWidth() != lastLayout_.contentWidth() || now.contentHeight != lastLayout_.contentHeight ||
         now.trackTop() != lastLayout_.trackTop()))
        gestures_->cancelDrag();
    lastLayout_ = now;
    // Scrolling to the current offset clamps it to the new widths and refreshes the bar's range
    // and page step.
    scrollTo(offset_);
}

void TimelineScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TimelineScrollView::setTimeline(double timelineWidth, double totalDuration)
{
    // The old geometry is taken before the new width is stored, because the default anchor has to
    // be measured where the content stood until now. The new offset is then computed against the
    // new viewport.
    const TimelineViewportGeometry old = viewport();
    const double oldTimeline = timelineWidth_;
    totalDuration_ = totalDuration;
    timelineWidth_ = timelineWidth;
    canvas_->setTotalDuration(totalDuration);
    canvas_->setTimelineWidth(timelineWidth);
    std::optional<double> anchored;
    // While the old timeline width is still 0, the content is no wider than the inset and there is
    // nothing to hold in place.
    if (timelineWidth != oldTimeline && old.contentWidth > TimelineGeometry::leadingInset) {
        TimelineScrolling::Anchor anchor;
        if (pointerAnchor_) {
            anchor = *pointerAnchor_;
        } else {
            // Asked for x over a width of 1, the mapping returns the playhead as a fraction of the
            // timeline, the unit an anchor uses.
            const double playhead =
                totalDuration > 0 ? state_.timelineMapping().x(state_.playheadPosition(), 1) : 0;
            anchor = TimelineScrolling::defaultAnchor(playhead, old);
        }
        anchored = TimelineScrolling::anchoredOffset(anchor, timelineWidth, viewport());
    }
    // A pointer anchor serves one call, even if the width did not change, so that it cannot steer
    // a later, unrelated zoom.
    pointerAnchor_.reset();
    relayout();
    if (anchored)
        scrollTo(*anchored);
}

void TimelineScrollView::scrollTo(double offset)
{
    const TimelineViewportGeometry v = viewport();
    const double before = offset_;
    offset_ = v.clamped(std::isfinite(offset) ? offset : 0);
    // The flag must surround every write to the bar, since changing its range can change its value
    // too. The bar holds whole numbers while offset_ keeps its fraction: at 250.6 the bar stands
    // at 251 and the canvas still gets 250.6.
    scrolling_ = true;
    scrollBar_->setRange(0, int(std::ceil(v.maxOffset())));
    scrollBar_->setPageStep(std::max(1, width()));
    scrollBar_->setSingleStep(20);
    scrollBar_->setValue(int(std::lround(offset_)));
    scrolling_ = false;
    canvas_->setScrollX(offset_);
    // The marquee is drawn where the document is; the view lays itself out again after every event
    // change, and an overlay repainted in full repaints the whole canvas under it.
    if (offset_ != before)
        marquee_->update();
}

// Takes the offset from before the move, so a wheel turn against the end of the document, where
// clamping leaves the offset unchanged, does not end following. follows_ is cleared before the
// callback, so the owner sees the new state, and further scrolling does not call it again until
// following is switched back on.
void TimelineScrollView::userScrolled(double from)
{
    if (std::abs(offset_ - from) <= TimelineScrolling::navigationThreshold || !follows_)
        return;
    follows_ = false;
    if (onManualNavigation)
        onManualNavigation();
}

void TimelineScrollView::setFollowsPlayhead(bool follows)
{
    // Only the change from off to on reveals the playhead; setting true again leaves the scroll
    // position alone.
    const bool switchedOn = follows && !follows_;
    follows_ = follows;
    if (switchedOn)
        if (const auto target = TimelineScrolling::revealPlayhead(contentX(state_.playheadPosition()), viewport()))
            scrollTo(*target);
}

// Only the latest id is remembered, so a request with an older id scrolls again once another has
// come between.
void TimelineScrollView::focus(const TimelineFocusRequest& request)
{
    if (lastFocusRequest_ == request.id)
        return;
    lastFocusRequest_ = request.id;
    scrollTo(TimelineScrolling::focusOffset(request.range, timelineWidth_, viewport()));
}

void TimelineScrollView::zoomAtPointer(double delta, double viewportX)
{
    if (delta == 0 || !std::isfinite(delta))
        return;
    if (follows_) {
        follows_ = false;
        if (onManualNavigation)
            onManualNavigation();
    }
    // The anchor is stored before the callback, because the owner may call setTimeline() from
    // inside it and that call consumes the anchor. A delta of 0.5 asks for a factor of 2, a delta
    // of -0.5 for one half.
    pointerAnchor_ = TimelineScrolling::pointerAnchor(viewportX, viewport());
    if (onNavigationZoom)
        onNavigationZoom(std::pow(2.0, 2 * delta));
}

void TimelineScrollView::followPlayhead(double time)
{
    // Until the view has its first layout there is nothing to scroll.
    if (!(timelineWidth_ > 0) || width() <= 0)
        return;
    // The follower is updated even when no scroll is wanted, for instance during a scrub, because
    // it compares each position with the last one it was given.
    PlayheadFollower::Situation situation;
    situation.scrubbing = scrubbing_;
    situation.playing = state_.isPlaying();
    situation.following = follows_;
    situation.stepping = state_.isPlayheadStepping;
    if (const auto target = follower_.update(contentX(time), situation, viewport()))
        scrollTo(*target);
}

void TimelineScrollView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        // Ctrl zooms, as elsewhere on the desktop (most window managers take Alt with the wheel);
        // Alt, where it arrives, too. Qt turns the wheel sideways while Alt is held.
        const double turn = !pixels.isNull() ? (pixels.y() ? pixels.y() : pixels.x())
                                             : (angle.y() ? angle.y() : angle.x()) / 12.0;
        // An angle step of 120 becomes a turn of 10 and a delta of -0.1, which asks for a factor
        // of about 0.87. A positive turn therefore shrinks the timeline and a negative one widens
        // it.
        zoomAtPointer(turn / -100.0, event->position().x());
        event->accept();
        return;
    }
    // Pixel deltas are used as they come, while an angle step of 120 counts as 48 points. A
    // positive delta moves the content to the right, so it is subtracted from the offset below.
    const double dx = !pixels.isNull() ? pixels.x() : angle.x() / 120.0 * 48;
    if (dx == 0) {
        // A vertical turn does not scroll a timeline that only scrolls sideways.
        event->ignore();
        return;
    }
    const double from = offset_;
    scrollTo(offset_ - dx);
    userScrolled(from);
    event->accept();
}

bool TimelineScrollView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The event may have been delivered to the canvas and forwarded by eventFilter(), so
            // the position is mapped from global coordinates into this view.
            zoomAtPointer(gesture->value(), mapFromGlobal(gesture->globalPosition()).x());
            // Accepted, or the gesture would go on to the parents of the canvas and zoom again.
            gesture->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

QPointF TimelineScrollView::contentPoint(QPointF canvasPoint) const
{
    return {canvasPoint.x() + offset_, canvasPoint.y()};
}

// Turns a canvas x into a time and moves the playhead there. A position left of the timeline's
// start is ignored rather than clamped, so the playhead stays where it is.
void TimelineScrollView::scrub(double canvasX)
{
    const double x = canvasX + offset_ - TimelineGeometry::leadingInset;
    if (x < 0)
        return;
    const TimelineMapping& mapping = state_.timelineMapping();
    double time = mapping.clamp(timelineWidth_ > 0 ? mapping.timeForX(x, timelineWidth_) : mapping.startTime);
    if (state_.isMagneticSnappingEnabled()) {
        // In time display the playhead snaps to whole units, so 12.4 becomes 12; otherwise it
        // snaps to the nearest bar or beat, as the state's setting says.
        if (state_.timelineDisplayMode() == AppState::TimelineDisplayMode::time)
            time = std::round(time);
        else
            time = state_.snapToBarsInBarsAndBeats() ? state_.snapToNearestBar(time) : state_.snapToNearestBeat(time);
        // Snapping can carry the time out of the span, as rounding 12.7 to 13 does when the span
        // ends at 12.8, so it is clamped a second time.
        time = state_.timelineMapping().clamp(time);
    }
    state_.setPlayheadPosition(time);
}

void TimelineScrollView::showEventMenu(QPointF point, QPoint globalPosition)
{
    const std::optional<QString> title = gestures_->menuTitle(point);
    if (!title) {
        if (onAreaMenu)
            onAreaMenu(globalPosition);
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The action carries no event of its own: it deletes whatever is selected at the moment it is
    // triggered.
    menu->addAction(*title, this, [this] { state_.deleteSelectedTimelineItems(); });
    // The menu deletes itself when closed, and the QPointer then becomes null, so eventMenu() does
    // not return a dangling pointer.
    eventMenu_ = menu;
    menu->popup(globalPosition);
}

void TimelineScrollView::showClickMenu(const Uuid& id, QPoint globalPosition)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ClickSelectionCommands::addTo(*menu, state_, id);
    eventMenu_ = menu;
    menu->popup(globalPosition);
}

// Returning true keeps an event from the watched widget; returning false lets the widget handle it
// as well. The press decides between scrubbing and a gesture, and later moves and the release
// follow that choice wherever the pointer goes.
bool TimelineScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == headers_ && event->type() == QEvent::ContextMenu) {
        // The header column belongs to the timeline area and offers its menu.
        if (onAreaMenu)
            onAreaMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (watched != canvas_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const TimelineLayout l = layout();
        const QPointF point = contentPoint(mouse->position());
        if (point.y() < l.rulerHeight) {
            scrubbing_ = true;
            scrub(mouse->position().x());
            return true;
        }
        // A press between the ruler and the first track belongs to neither and is left to the
        // canvas.
        if (point.y() >= l.trackTop()) {
            canvas_->setFocus(Qt::MouseFocusReason);
            gestures_->press(point, mouse->modifiers());
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (scrubbing_) {
            scrub(mouse->position().x());
            return true;
        }
        if (gestures_->isTracking()) {
            // Past the visible timeline the document scrolls along with the pointer.
            const double x = mouse->position().x();
            // Each move scrolls by the distance the pointer lies outside: at x 830 in a view 800
            // wide, by 30. The left limit is the inset, not 0.
            if (gestures_->isDragging()) {
                if (x > width())
                    scrollTo(offset_ + (x - width()));
                else if (x < TimelineGeometry::leadingInset)
                    scrollTo(offset_ - (TimelineGeometry::leadingInset - x));
            }
            // Converted after the scrolling above, so that the gesture gets the document point now
            // under the pointer.
            gestures_->drag(contentPoint(mouse->position()));
            return true;
        }
        if (mouse->buttons() == Qt::NoButton) {
            const QPointF point = contentPoint(mouse->position());
            if (point.y() >= layout().trackTop())
                canvas_->setCursor(gestures_->cursorAt(point));
            else
                canvas_->unsetCursor();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (scrubbing_) {
            scrubbing_ = false;
            return true;
        }
        if (gestures_->isTracking()) {
            gestures_->release(contentPoint(mouse->position()), mouse->modifiers());
            return true;
        }
        return false;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const QPointF point = contentPoint(menu->pos());
        // The track area is tested first. A click marker gets its own menu only while the state is
        // neither playing nor exporting; otherwise the click falls through to the area menu.
        if (point.y() >= layout().trackTop())
            showEventMenu(point, menu->globalPos());
        else if (const auto click = canvas_->clickMarkerAt(menu->pos()); click && !state_.isPlaying() && !state_.isExporting())
            showClickMenu(*click, menu->globalPos());
        else if (onAreaMenu)
            onAreaMenu(menu->globalPos());
        return true;
    }
    case QEvent::Wheel: {
        // Taken here rather than left to propagate: a wheel event sent to the canvas goes no further.
        auto* wheel = static_cast<QWheelEvent*>(event);
        wheelEvent(wheel);
        return wheel->isAccepted();
    }
    case QEvent::NativeGesture:
        // Passed to the view's own event(), so a pinch over the canvas zooms the same way as one
        // on the view itself.
        return this->event(event);
    default:
        return false;
    }
}
