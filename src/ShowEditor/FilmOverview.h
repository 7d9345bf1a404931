#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Timeline/TimelineViewport.h"
#endif

#include "Controls/NextTurnRefresh.h"

#include <QWidget>

#include <optional>

class AppState;
class QStackedWidget;
class ShowTimeline;
class TimelineNavigationControls;

// The show editor's timeline area: the navigation bar (follow playhead, zoom, zoom to selection,
// zoom to fit) over the active act's show timeline. It keeps the zoom, the follow switch and the
// latest focus request, which start again every time the overview comes back on screen.
class FilmOverview final : public QWidget {
    Q_OBJECT
public:
    static constexpr double largestZoom = 12;

    explicit FilmOverview(AppState& state, QWidget* parent = nullptr);

    // The zoom as an exponent: 0 fits the act, each step doubles the magnification.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    bool followPlayhead() const { return followPlayhead_; }
    void setFollowPlayhead(bool follow);
    const std::optional<TimelineFocusRequest>& focusRequest() const { return focusRequest_; }

    // The part of the act (fractions of its length) that frames the selected cues; none without one.
    std::optional<TimelineViewport::Range> selectionRange() const;
    // Zooms to frame the selected cues and asks the timeline to centre them; following stops.
    void zoomToSelection();
    void zoomIn();
    void zoomOut();
    // "Fit" at no magnification, else "2.0 times fit".
    static QString zoomValueText(double zoom);

    QWidget* navigationBar() const { return bar_; }
    TimelineNavigationControls* navigation() const { return navigation_; }
    // Shown while a show is open whose active act has a film or a cue.
    ShowTimeline* timeline() const { return timeline_; }
    bool showsTimeline() const;

    // Reads the state again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();

    AppState& state_;
    double zoom_ = 0;
    bool followPlayhead_ = true;
    std::optional<TimelineFocusRequest> focusRequest_;
    QWidget* bar_;
    TimelineNavigationControls* navigation_;
    QStackedWidget* body_;
    ShowTimeline* timeline_;
    bool shownBefore_ = false;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
};
