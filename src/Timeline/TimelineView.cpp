/*
 * Holds the zoom level, the follow flag and the last focus request, and passes them to a scroll
 * view that is replaced when the MIDI file changes. Zoom commands, the animation, changes to the
 * timeline's content and resizes of the scroll view end in relayout, which refits the zoom, gives
 * the scroll view its timeline width and updates the navigation bar. Moving by hand, zooming from
 * the scroll view and focusing the selection turn following off. The zoom level is kept here and
 * not in the scroll view, so it survives the replacement.
 */
#include "Timeline/TimelineView.h"

#include "Click/ClickEvents.h"
#include "Controls/DividerLine.h"
#include "Controls/KeyboardHandOver.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineNavigationControls.h"
#include "Timeline/TimelineScrollView.h"
#include "Timeline/TimelineToolbar.h"
#include "Timeline/TimelineTheme.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

TimelineView::TimelineView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), zoomAnimation_(new QVariantAnimation(this))
{
    setObjectName("timeline.view");
    fillBackground(this, TimelineTheme::trackBG());

    TimelineNavigationControls::Actions actions;
    actions.toggleFollow = [this] { setFollowsPlayhead(!follow_); };
    actions.setZoom = [this](double position) { setZoomSliderPosition(position); };
    actions.fit = [this] { zoomToFit(); };
    actions.focusSelection = [this] { zoomToSelection(); };
    actions.zoomOut = [this] { zoomOut(); };
    actions.zoomIn = [this] { zoomIn(); };
    // Created before the toolbar, whose constructor puts it in a layout and so gives it a parent.
    navigation_ = new TimelineNavigationControls(std::move(actions));
    toolbar_ = new TimelineToolbar(state, navigation_, this);
    rule_ = dividerLine(DS::border, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar_);
    column->addWidget(rule_);

    zoomAnimation_->setDuration(int(TimelineZoom::animationSeconds * 1000));
    zoomAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step goes through the full relayout, so the document width and the navigation bar keep
    // up with the animation.
    connect(zoomAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setZoom(value.toDouble()); });

    // Another MIDI file gets a fresh document; the zoom and following stay.
    connect(&state, &AppState::midiFileURLChanged, this, [this] { makeDocument(); });
    auto relayoutOn = [this](auto changed) { connect(&state_, changed, this, [this] { relayout(); }); };
    relayoutOn(&AppState::midiParserChanged);
    relayoutOn(&AppState::timelineDisplayModeChanged);
    relayoutOn(&AppState::countInBeatsChanged);
    relayoutOn(&AppState::embeddedMarkersChanged);
    relayoutOn(&AppState::clickEventsChanged);
    relayoutOn(&AppState::activeStreamersChanged);
    relayoutOn(&AppState::activePunchesChanged);
    relayoutOn(&AppState::activeFluttersChanged);
    // These refresh only the navigation bar, where canFocusSelection depends on the selection; the
    // document's width does not.
    auto navigationOn = [this](auto changed) { connect(&state_, changed, this, [this] { showNavigation(); }); };
    navigationOn(&AppState::selectedStreamerIDsChanged);
    navigationOn(&AppState::selectedPunchIDsChanged);
    navigationOn(&AppState::selectedFlutterIDsChanged);
    navigationOn(&AppState::clickSelectionChanged);
    makeDocument();
}

TimelineView::~TimelineView() = default;

TimelineCanvas* TimelineView::canvas() const
{
    return scroll_->canvas();
}

// Sets up the new scroll view before the old one goes, and ends in relayout, which gives it its
// width and duration.
void TimelineView::makeDocument()
{
    QPointer<TimelineScrollView> previous = scroll_;
    scroll_ = new TimelineScrollView(state_, this);
    scroll_->setObjectName("timeline.scroll");
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll_, 1);
    // The visible width is learnt from the scroll view's own resize events, in eventFilter.
    scroll_->installEventFilter(this);
    scroll_->onManualNavigation = [this] {
        follow_ = false;
        showNavigation();
    };
    scroll_->onNavigationZoom = [this](double factor) { navigationZoom(factor); };
    scroll_->onAreaMenu = [this](QPoint at) { showAreaMenu(at); };
    scroll_->setFollowsPlayhead(follow_);
    scroll_->show();
    if (previous) {
        // The keyboard on the old document stays on the timeline, in the new one.
        KeyboardHandOver::pass(previous, scroll_);
        previous->hide();
        // Deferred to the event loop, so the old view outlives any of its calls still on the
        // stack.
        previous->deleteLater();
    }
    relayout();
}

void TimelineView::setTotalDuration(double seconds)
{
    totalDuration_ = seconds;
    relayout();
}

double TimelineView::totalDuration() const
{
    return totalDuration_ ? *totalDuration_ : state_.cueTimelineDuration();
}

TimelineZoom::Limits TimelineView::zoomLimits() const
{
    const TimelineMapping& mapping = state_.timelineMapping();
    return TimelineZoom::limits(viewportWidth_, TimelineZoom::effectiveSpan(mapping.startTime, mapping.endTime));
}

void TimelineView::relayout()
{
    // A call that comes back here while the layout is under way returns at once, so it cannot
    // recurse.
    if (!scroll_ || relayingOut_)
        return;
    relayingOut_ = true;
    // A new visible width or span moves the fit; a fitted zoom stays fitted.
    const TimelineZoom::Limits limits = zoomLimits();
    if (limits.minimum != lastMinimum_) {
        zoomLevel_ = TimelineZoom::refitted(zoomLevel_, lastMinimum_, limits);
        lastMinimum_ = limits.minimum;
    }
    const TimelineMapping& mapping = state_.timelineMapping();
    const double span = TimelineZoom::effectiveSpan(mapping.startTime, mapping.endTime);
    const double width = scroll_->width();
    const double available = std::max(width - TimelineGeometry::leadingInset, 1.0);
    // This clamp uses the live width and affects only what is shown; zoomLevel_ itself is left
    // alone. Both widths are held at 1 or more, for a scroll view with no size yet.
    const TimelineZoom::Limits live = TimelineZoom::limits(std::max(width, 1.0), span);
    scroll_->setTimeline(TimelineZoom::timelineWidth(span, live.clamp(zoomLevel_), available), totalDuration());
    // Comes after setTimeline, so the range is applied to the new width. The request stays stored
    // and is passed again, with the same id, at later relayouts.
    if (focusRequest_)
        scroll_->focus(*focusRequest_);
    relayingOut_ = false;
    showNavigation();
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toolbar_->setWorkspaceWidth(width());
    showNavigation();
}

bool TimelineView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_ && event->type() == QEvent::Resize) {
        // An event filter runs before the scroll view handles the event, so the width is taken
        // from the event itself. One pass runs now and another from the queue.
        viewportWidth_ = static_cast<QResizeEvent*>(event)->size().width();
        // After the scroll view has laid out its own parts for the new size.
        QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void TimelineView::setZoom(double level)
{
    zoomLevel_ = level;
    relayout();
}

void TimelineView::animateZoom(double target)
{
    // A running animation would otherwise go on writing its own values over the new zoom.
    zoomAnimation_->stop();
    if (AccessibilityPreferences::shared().reduceMotion() || !isVisible()) {
        setZoom(target);
        return;
    }
    zoomAnimation_->setStartValue(zoomLevel_);
    zoomAnimation_->setEndValue(target);
    zoomAnimation_->start();
}

void TimelineView::zoomToFit()
{
    animateZoom(zoomLimits().fit);
}

void TimelineView::zoomIn()
{
    // Steps from the level reached so far, so a second press in mid-animation multiplies the
    // current value, not the earlier target.
    animateZoom(std::min(zoomLevel_ * TimelineZoom::stepFactor, zoomLimits().maximum));
}

void TimelineView::zoomOut()
{
    animateZoom(std::max(zoomLimits().minimum, zoomLevel_ / TimelineZoom::stepFactor));
}

double TimelineView::zoomSliderPosition() const
{
    return TimelineZoom::sliderPosition(zoomLevel_, zoomLimits());
}

void TimelineView::setZoomSliderPosition(double position)
{
    zoomAnimation_->stop();
    setZoom(TimelineZoom::levelForSlider(position, zoomLimits()));
}

QString TimelineView::zoomAccessibilityValue() const
{
    return QString::fromStdString(TimelineZoom::spokenValue(zoomLevel_, zoomLimits().fit));
}

void TimelineView::navigationZoom(double factor)
{
    zoomAnimation_->stop();
    // Following is switched off before setZoom, so the relayout that causes already works and
    // reports without it.
    follow_ = false;
    scroll_->setFollowsPlayhead(false);
    setZoom(zoomLimits().clamp(factor * zoomLevel_));
}

void TimelineView::setFollowsPlayhead(bool follows)
{
    follow_ = follows;
    scroll_->setFollowsPlayhead(follows);
    showNavigation();
}

namespace {

// Calls `visit(lower, upper)` with each selected event's extent as fractions of the timeline, in list
// order, until it returns false.
template <class Visit>
void visitSelection(AppState& state, Visit visit)
{
    const TimelineMapping& mapping = state.timelineMapping();
    // Accepts the two times in either order. A punch, flutter or click passes the same time twice
    // and gives a range of no width.
    auto add = [&](double a, double b) { return visit(mapping.fraction(std::min(a, b)), mapping.fraction(std::max(a, b))); };
    for (std::size_t place : state.selectedStreamerPlaces())
        if (const StreamerConfig& streamer = state.activeStreamers()[place]; !add(streamer.punchTime, streamer.startTime()))
            return;
    for (std::size_t place : state.selectedPunchPlaces())
        if (const PunchConfig& punch = state.activePunches()[place]; !add(punch.punchTime, punch.punchTime))
            return;
    for (std::size_t place : state.selectedFlutterPlaces())
        if (const FlutterConfig& flutter = state.activeFlutters()[place]; !add(flutter.flutterTime, flutter.flutterTime))
            return;
    // Click times are worked out with the parser, so without one, or without a file, selected
    // clicks are left out.
    if (const auto& parser = state.midiParser(); parser && state.midiFileURL() && !state.clickSelection().ids.empty())
        for (const ClickEvent& event : state.resolvedClickEvents())
            if (state.clickSelection().ids.contains(event.id)) {
                const double time = ClickAutomation::time(event, *parser);
                if (!add(time, time))
                    return;
            }
}

} // namespace

std::optional<TimelineViewport::Range> TimelineView::selectionRange()
{
    std::vector<TimelineViewport::Range> ranges;
    visitSelection(state_, [&](double lower, double upper) {
        ranges.push_back({lower, upper});
        return true;
    });
    const TimelineMapping& mapping = state_.timelineMapping();
    const double span = mapping.endTime - mapping.startTime;
    // The least width to frame, as a fraction of the timeline, since a single point has none: a
    // span of 100 gives 4 / 100 = 0.04, and a span of 2 is capped at 1, the whole timeline. A span
    // near zero takes 1 without dividing.
    const double minimumSpan = span <= 0.001 ? 1.0 : std::min(4 / span, 1.0);
    return TimelineViewport::focusRange(ranges, {0, 1}, minimumSpan);
}

bool TimelineView::hasSelectionRange()
{
    // What `selectionRange` frames: any selected event with a finite extent.
    bool found = false;
    // Stops at the first event with a finite extent; one without lets the search go on.
    visitSelection(state_, [&](double lower, double upper) {
        found = std::isfinite(lower) && std::isfinite(upper);
        return !found;
    });
    return found;
}

void TimelineView::zoomToSelection()
{
    const auto range = selectionRange();
    if (!range)
        return;
    zoomAnimation_->stop();
    follow_ = false;
    scroll_->setFollowsPlayhead(false);
    const TimelineZoom::Limits limits = zoomLimits();
    // A range from 0.25 to 0.5 gives four times the fit level, held within the limits, and the
    // small floor avoids dividing by zero. The level is set directly and not through setZoom, so
    // that a single relayout sees both it and the request.
    zoomLevel_ = std::min(limits.maximum, std::max(limits.minimum, limits.fit / std::max(range->upper - range->lower, 0.000001)));
    // A fresh id makes this a new request even when the range is the same as last time.
    focusRequest_ = TimelineFocusRequest{Uuid::random(), *range};
    relayout();
}

void TimelineView::showNavigation()
{
    if (!navigation_)
        return;
    TimelineNavigationControls::Shown shown;
    shown.follow = follow_;
    shown.zoom = zoomSliderPosition();
    // From 680 up to 820 the bar shares the first row with the other controls and has no slider:
    // 700 hides it, 679 and 820 show it.
    shown.showsSlider = width() >= 820 || width() < TimelineToolbar::twoRowWidth;
    shown.canFocusSelection = hasSelectionRange();
    shown.zoomValue = zoomAccessibilityValue();
    navigation_->show(shown);
}

void TimelineView::showAreaMenu(QPoint globalPosition)
{
    // popup returns at once while the menu is still open, so the menu lives on the heap and
    // deletes itself on closing.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    TimelineToolbar::fillAreaMenu(*menu, state_);
    areaMenu_ = menu;
    menu->popup(globalPosition);
}
