#pragma once

// moc reads only the widget; the rest stays out of its parser.
#ifndef Q_MOC_RUN
#include "Timeline/TimelineViewport.h"
#include "Timeline/TimelineZoom.h"
#endif

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;

class QVariantAnimation;
class TimelineCanvas;
class TimelineNavigationControls;
class TimelineScrollView;
class TimelineToolbar;

// The editor of one cue's timeline: the toolbar, a rule, and the scrolling document with its
// pinned header column. It owns the zoom (points per second of the mapped span) and whether the
// view follows the playhead, works out the document's geometry on every layout, and re-creates the
// document when another MIDI file is opened, keeping zoom and following.
class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(AppState& state, QWidget* parent = nullptr);
    ~TimelineView() override;

    // The cue's length in seconds; until set, the state's (the MIDI file's, 60 without one).
    void setTotalDuration(double seconds);
    double totalDuration() const;

    TimelineToolbar* toolbar() const { return toolbar_; }
    TimelineNavigationControls* navigation() const { return navigation_; }
    TimelineScrollView* scrollView() const { return scroll_; }
    TimelineCanvas* canvas() const;

    double zoomLevel() const { return zoomLevel_; }
    bool followsPlayhead() const { return follow_; }
    TimelineZoom::Limits zoomLimits() const;
    // The zoom slider's position, 0 at the fit and 1 at the maximum, and its spoken value.
    double zoomSliderPosition() const;
    QString zoomAccessibilityValue() const;
    // The selected events' extent as a range of the timeline to frame (fractions of its width).
    std::optional<TimelineViewport::Range> selectionRange();
    // Whether there is a selection range to frame, found without gathering it.
    bool hasSelectionRange();

    // The navigation bar's actions.
    void zoomToFit();
    void zoomIn();
    void zoomOut();
    void zoomToSelection();
    void setZoomSliderPosition(double position);
    void setFollowsPlayhead(bool follows);
    // Zoom by a factor about the pointer (a pinch or Alt with the wheel): following stops.
    void navigationZoom(double factor);

    // The timeline area's context menu while it is open.
    QMenu* areaMenu() const { return areaMenu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeDocument();
    void relayout();
    void animateZoom(double target);
    void setZoom(double level);
    void showNavigation();
    void showAreaMenu(QPoint globalPosition);

    AppState& state_;
    std::optional<double> totalDuration_;
    TimelineNavigationControls* navigation_;
    TimelineToolbar* toolbar_;
    QWidget* rule_;
    TimelineScrollView* scroll_ = nullptr;
    QVariantAnimation* zoomAnimation_;
    QPointer<QMenu> areaMenu_;

    double zoomLevel_ = TimelineZoom::initialLevel;
    bool follow_ = true;
    std::optional<TimelineFocusRequest> focusRequest_;
    double viewportWidth_ = 0; // the timeline area's width, 0 until measured
    double lastMinimum_ = TimelineZoom::unmeasuredFit;
    bool relayingOut_ = false;
};
