/*
 * Holds the view state of the act's timeline (zoom, follow switch and focus request) and shares it
 * with two children: the navigation bar, which is handed a snapshot, and the timeline, which reads
 * it through bindings. Both send changes back to the same setters, which end in changed() to
 * update the two together. Changes of the application state arrive through a scheduled refresh(),
 * which picks the page and then calls changed() as well.
 */
#include "ShowEditor/FilmOverview.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/DS.h"
#include "Controls/DividerLine.h"
#include "ShowEditor/ShowTimeline.h"
#include "State/AppState.h"
#include "Timeline/TimelineNavigationControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The transport-coloured strip behind the navigation controls.
class NavigationBar final : public QWidget {
public:
    explicit NavigationBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DS::transportBG);
    }
};

} // namespace

FilmOverview::FilmOverview(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("filmOverview");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new NavigationBar(this);
    bar_->setObjectName("filmOverview.navigation");
    bar_->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(12, 0, 12, 0);
    row->addStretch(1);
    TimelineNavigationControls::Actions actions;
    actions.toggleFollow = [this] { setFollowPlayhead(!followPlayhead_); };
    // The bar works in fractions of the largest zoom, and changed() divides by it again on the way
    // back. Half way gives 6, which is 64 times fit.
    actions.setZoom = [this](double fraction) { setZoom(fraction * largestZoom); };
    actions.fit = [this] { setZoom(0); };
    actions.focusSelection = [this] { zoomToSelection(); };
    actions.zoomOut = [this] { zoomOut(); };
    actions.zoomIn = [this] { zoomIn(); };
    navigation_ = new TimelineNavigationControls(std::move(actions), bar_);
    row->addWidget(navigation_);
    column->addWidget(bar_);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    fillBackground(divider, DS::divider);
    column->addWidget(divider);

    body_ = new QStackedWidget(this);
    // Added first because refresh() fetches it as page 0.
    body_->addWidget(new QWidget(body_)); // the empty area without a timeline
    ShowTimeline::Bindings bindings;
    bindings.zoom = {[this] { return zoom_; }, [this](double zoom) { setZoom(zoom); }};
    bindings.followPlayhead = {[this] { return followPlayhead_; }, [this](bool follow) { setFollowPlayhead(follow); }};
    bindings.focusRequest = [this] { return focusRequest_; };
    timeline_ = new ShowTimeline(state_, std::move(bindings), body_);
    body_->addWidget(timeline_);
    column->addWidget(body_, 1);

    connect(&state_, &AppState::objectWillChange, this, [this] { refresher_.schedule(); });
    // Comes last, since it uses the bar, the pages and the timeline made above.
    refresh();
}

void FilmOverview::setZoom(double zoom)
{
    // A NaN would pass through the clamp, as its comparisons are all false, and would then stay in
    // zoom_.
    if (!std::isfinite(zoom))
        return;
    zoom_ = std::clamp(zoom, 0.0, largestZoom);
    changed();
}

void FilmOverview::setFollowPlayhead(bool follow)
{
    followPlayhead_ = follow;
    changed();
}

void FilmOverview::zoomIn()
{
    setZoom(std::min(zoom_ + 1, largestZoom));
}

void FilmOverview::zoomOut()
{
    setZoom(std::max(zoom_ - 1, 0.0));
}

QString FilmOverview::zoomValueText(double zoom)
{
    // The zoom is an exponent, so 0 would otherwise read as 1.0 times fit. A zoom of 3 reads as
    // 8.0 times fit.
    if (zoom < 0.01)
        return QStringLiteral("Fit");
    return QString::asprintf("%.1f times fit", std::exp2(zoom));
}

std::optional<TimelineViewport::Range> FilmOverview::selectionRange() const
{
    const auto& selected = state_.cueSelection().ids;
    std::vector<TimelineViewport::Range> spans;
    for (const ShowCueTiming& timing : state_.showTimings())
        if (selected.count(timing.id))
            spans.push_back({std::min(timing.start, timing.start - timing.leadIn),
                             std::max(timing.start, timing.start + timing.duration)});
    if (spans.empty())
        return std::nullopt;
    // The act counts as at least one second long, so the bounds have a length to divide by even
    // when the show has none.
    return TimelineViewport::focusRange(spans, {0, std::max(state_.showDuration(), 1.0)}, 1);
}

void FilmOverview::zoomToSelection()
{
    const auto range = selectionRange();
    if (!range)
        return;
    // The fields are set directly and not through the setters, so the children are updated once,
    // with all three values in place.
    followPlayhead_ = false;
    // The zoom is the base-2 logarithm of how often the range fits into the act: a width of 0.25
    // gives 2, four times fit. The floor on the width prevents a division by zero.
    zoom_ = std::clamp(std::log2(1 / std::max(range->upper - range->lower, 0.000001)), 0.0, largestZoom);
    // The new id tells a repeated request for the same range from the one before.
    focusRequest_ = TimelineFocusRequest{Uuid::random(), *range};
    changed();
}

bool FilmOverview::showsTimeline() const
{
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    return act && (act->video || !act->cues.empty());
}

void FilmOverview::changed()
{
    TimelineNavigationControls::Shown shown;
    shown.follow = followPlayhead_;
    shown.zoom = zoom_ / largestZoom;
    shown.showsSlider = true;
    shown.canFocusSelection = selectionRange().has_value();
    shown.zoomValue = zoomValueText(zoom_);
    navigation_->show(shown);
    if (showsTimeline())
        timeline_->refresh();
}

void FilmOverview::refresh()
{
    bar_->setEnabled(!state_.isExporting());
    KeyboardHandOver::showPage(body_, showsTimeline() ? static_cast<QWidget*>(timeline_) : body_->widget(0));
    changed();
}

void FilmOverview::showEvent(QShowEvent* event)
{
    // Back on screen after the cue editor had the band: the view starts afresh.
    if (!event->spontaneous()) {
        // The first showing keeps whatever was set beforehand. Events from the window system, such
        // as restoring a minimised window, do not get here and so keep the zoom too.
        if (shownBefore_) {
            zoom_ = 0;
            followPlayhead_ = true;
            focusRequest_.reset();
        }
        shownBefore_ = true;
        refresh();
    }
    QWidget::showEvent(event);
}

void FilmOverview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
}
