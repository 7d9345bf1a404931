#pragma once

// moc reads only the widget; the layers stay out of its parser.
#ifndef Q_MOC_RUN
#include "Click/ClickEventLane.h"
#include "Timeline/PlayheadView.h"
#include "Timeline/TimelineEventIndex.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineGridView.h"
#include "Timeline/TimelinePaintContext.h"
#include "Timeline/TimelinePainting.h"
#endif

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class AppState;
class ListFocusHandle;

// The drawn document of the cue timeline as seen through its viewport: background and ruler band,
// grid, MIDI markers, playhead, streamers, punches, flutters and the click lane, painted only for
// the visible part of a document that may be far wider than the widget. The owner sets the width
// the mapping spreads over and the scroll offset; everything else is read from the state.
// Grid, ruler band and markers sit in a cached background redrawn after a state change, a resize
// or a scroll. A change of the events, their selection or the hovered bar repaints only where the
// events that changed were and are, over that background; a moving playhead only its old and new
// strips. Any other change of the state, or one that moves the mapping or the layout, repaints all.
class TimelineCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TimelineCanvas(AppState& state, QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    // The cue's length in seconds; until set, the state's (the MIDI file's, 60 without one).
    void setTotalDuration(double seconds);
    double totalDuration() const;
    // The width the mapping spreads the cue's span over; until set, the widget's width minus the inset.
    void setTimelineWidth(double width);
    // Content x at the widget's left edge.
    void setScrollX(double x);
    double scrollX() const { return scrollX_; }

    // The layout of the document at the widget's current height.
    TimelineLayout layout() const;
    // A paint context for the stretch of widget x from `left` to `right`.
    TimelinePaintContext context(double left, double right) const;
    // Widget x of a time, and the time at a widget x.
    double widgetX(double time) const;
    double timeAtWidgetX(double x) const;

    AppState& state() const { return state_; }
    const TimelineGridView& gridView() const { return grid_; }
    ClickEventLane& clickLane() { return clickLane_; }
    const PlayheadView& playhead() const { return *playhead_; }

    // The streamer under the pointer, drawn with its hover look.
    std::optional<Uuid> hoveredStreamer() const { return hoveredStreamer_; }
    // The items of a click badge's menu, in event order: the event and its text ("Click In · 17:3").
    std::vector<std::pair<Uuid, QString>> badgeMenuItems(const ClickEventLane::Hit& hit) const;
    // The help text at a widget point: a streamer, a click marker or badge, or a MIDI marker.
    QString toolTipAt(QPointF point);
    // The single click marker (not a badge) at a widget point.
    std::optional<Uuid> clickMarkerAt(QPointF point);
    // The click lane has the keyboard: a click on a marker gave it; keys go to the click list.
    bool clickLaneHasFocus() const;

    // How a punch or flutter was last asked to be drawn, to find what a change touches.
    struct DrawnMarker {
        Uuid id;
        double start = 0;
        double end = 0;
        bool selected = false;
        bool operator==(const DrawnMarker&) const = default;
    };

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void stateChanged();
    void streamersChanged();
    void punchesChanged();
    void fluttersChanged();
    // The markers' index is rebuilt, and the background they are drawn in redrawn.
    void markersChanged();
    // The selections: each kind repaints only where its looks changed.
    void streamerLooksChanged();
    void punchLooksChanged();
    void flutterLooksChanged();
    void clickSelectionChanged();
    // A published write the canvas draws nothing of: it asks for no repaint of its own.
    void writeExplained();
    // The writes since the last look are settled: what changed is asked to be repainted, or all of it.
    void scheduleRepaint();
    void repaintChanges();
    void paintRect(QPainter& painter, const QRect& dirty);
    void paintBackground(QPainter& painter, const TimelinePaintContext& context);
    // The streamer bars of the places that may meet [from, to], when every one is a thin opaque block
    // of `band`'s rows.
    void paintThinBarsFromTheBack(QPainter& painter, const TimelineEventIndex::Positions& at, double from,
                                  double to, const QRectF& band, TimelinePainting::Blocks& bars) const;
    void ensureBackground();
    void playheadMoved(double oldTime, double newTime);
    void showBadgeMenu(const ClickEventLane::Hit& hit, QPoint at);
    std::optional<std::size_t> streamerAt(QPointF point) const;

    AppState& state_;
    std::optional<double> totalDuration_;
    std::optional<double> timelineWidth_;
    double scrollX_ = 0;
    mutable std::optional<double> clickLaneHeight_;

    TimelineGridView grid_;
    ClickEventLane clickLane_;
    std::unique_ptr<PlayheadView> playhead_;
    TimelineEventIndex streamerIndex_;
    TimelineEventIndex punchIndex_;
    TimelineEventIndex flutterIndex_;
    TimelineEventIndex markerIndex_;
    std::optional<Uuid> hoveredStreamer_;
    ListFocusHandle* clickFocus_;

    QPixmap background_;
    bool backgroundStale_ = true;

    // How each event was last asked to be drawn, in list order, to find what a change touches.
    struct DrawnStreamer {
        Uuid id;
        double start = 0;
        double end = 0;
        std::string color; // the palette colour's hex text, all a bar's colour comes from
        bool selected = false;
        bool hovered = false;
        std::optional<std::string> label;
        bool operator==(const DrawnStreamer&) const = default;
    };
    // Everything else the picture stands on that an event change may move.
    struct Scene {
        std::array<double, 5> mapping{};
        double preRollRate = 0;
        const void* parser = nullptr;
        std::array<double, 6> layout{};
        double totalDuration = 0;
        double scrollX = 0;
        QSize size;
        std::string smpteTimecode;
        bool operator==(const Scene&) const = default;
    };
    Scene scene() const;
    std::vector<DrawnStreamer> drawnStreamers() const;
    std::vector<DrawnMarker> drawnPunches() const;
    std::vector<DrawnMarker> drawnFlutters() const;
    // Takes how every event is drawn now as what is on screen.
    void recordLooks();

    std::vector<DrawnStreamer> drawnStreamers_;
    std::vector<DrawnMarker> drawnPunches_;
    std::vector<DrawnMarker> drawnFlutters_;
    std::unordered_set<Uuid> drawnClickSelection_;
    Scene drawnScene_;
    // The time extents of the events changed since the last repaint was asked for, by kind.
    std::vector<std::pair<double, double>> changedStreamers_;
    std::vector<std::pair<double, double>> changedMarkers_;
    bool clickLaneChanged_ = false;
    // Published writes announced and not known to leave the picture alone.
    int unexplainedWrites_ = 0;
    bool repaintScheduled_ = false;
};
