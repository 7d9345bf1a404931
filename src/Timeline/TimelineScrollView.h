#pragma once

// moc reads only the widget; the rest stays out of its parser.
#ifndef Q_MOC_RUN
#include "Platform/Cancellable.h"
#include "Timeline/TimelineGestures.h"
#include "Timeline/TimelineScrolling.h"
#include "Timeline/TimelineViewport.h"
#endif

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;

class QScrollBar;
class TimelineCanvas;
class TimelineRulerScrubStrip;
class TimelineTrackHeaders;

// The cue timeline's horizontally scrolling document: the canvas, which paints only what is in
// view, a scroll bar below it counting document points, and the header column pinned over its
// left edge. It decides every programmatic scroll (keeping the time under the pointer, the
// playhead or the middle in place while the zoom changes; centring a focus request; following the
// playhead) and notices the user's own scrolling, which turns following off. The pointer on the
// event track goes to the gestures, a press on the ruler scrubs the playhead, and a wheel with Alt
// (or a pinch) zooms about the pointer.
class TimelineScrollView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineScrollView(AppState& state, QWidget* parent = nullptr);
    ~TimelineScrollView() override;

    TimelineCanvas* canvas() const { return canvas_; }
    TimelineTrackHeaders* headers() const { return headers_; }
    QScrollBar* scrollBar() const { return scrollBar_; }
    TimelineRulerScrubStrip* rulerStrip() const { return rulerStrip_; }
    TimelineGestures& gestures() { return *gestures_; }

    // The height the document gets: the view's height less the scroll bar's.
    static double contentHeight(double height, const QWidget* styleSource);

    // The width the mapped span is drawn over and the cue's length; a change of the document's
    // width keeps the pointer's time (after a zoom at the pointer), the visible playhead or the
    // middle of the visible timeline in place.
    void setTimeline(double timelineWidth, double totalDuration);
    double timelineWidth() const { return timelineWidth_; }
    double contentWidth() const;
    TimelineLayout layout() const;

    double offset() const { return offset_; }
    // A programmatic scroll: it never counts as the user's navigation.
    void scrollTo(double offset);
    TimelineViewportGeometry viewport() const;
    double contentX(double time) const;

    // Following the playhead; the owner sets it, the view turns it off on the user's navigation.
    void setFollowsPlayhead(bool follows);
    bool followsPlayhead() const { return follows_; }
    std::function<void()> onManualNavigation;
    // Zoom by a factor about the pointer (a pinch or Alt with the wheel).
    std::function<void(double factor)> onNavigationZoom;
    // A secondary click where no event offers its own menu.
    std::function<void(QPoint globalPosition)> onAreaMenu;

    // Brings a range (fractions of the timeline) into the middle of the view, once per request id.
    void focus(const TimelineFocusRequest& request);
    // Asks the owner to zoom by 2^(2 delta) about a viewport x.
    void zoomAtPointer(double delta, double viewportX);

    bool isScrubbing() const { return scrubbing_; }
    std::optional<QPointF> marqueeStart() const { return marqueeStart_; }
    std::optional<QPointF> marqueeCurrent() const { return marqueeCurrent_; }
    // The menu a secondary click opened on an event or a click marker, while it is open.
    QMenu* eventMenu() const { return eventMenu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    class MarqueeOverlay;

    void relayout();
    void syncScrollBar();
    void userScrolled(double from);
    void followPlayhead(double time);
    void scrub(double canvasX);
    void showEventMenu(QPointF point, QPoint globalPosition);
    // A click marker's menu: its delete command.
    void showClickMenu(const Uuid& id, QPoint globalPosition);
    QPointF contentPoint(QPointF canvasPoint) const;

    AppState& state_;
    TimelineCanvas* canvas_;
    TimelineTrackHeaders* headers_;
    QScrollBar* scrollBar_;
    MarqueeOverlay* marquee_;
    TimelineRulerScrubStrip* rulerStrip_;
    std::unique_ptr<TimelineGestures> gestures_;

    double timelineWidth_ = 0;
    double totalDuration_ = 0;
    double offset_ = 0;
    bool follows_ = true;
    bool scrolling_ = false; // a programmatic scroll is writing the scroll bar
    bool scrubbing_ = false;
    std::optional<TimelineScrolling::Anchor> pointerAnchor_;
    std::optional<Uuid> lastFocusRequest_;
    PlayheadFollower follower_;
    Cancellable playheadSubscription_;
    std::optional<QPointF> marqueeStart_;
    std::optional<QPointF> marqueeCurrent_;
    QPointer<QMenu> eventMenu_;
    TimelineLayout lastLayout_;
};
