#pragma once

#include "Click/ClickEvents.h"
#include "State/OrderedSelection.h"
#include "Timeline/TimelineMarkerLayout.h"
#include "Timeline/TimelinePaintContext.h"

#include <QPointF>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// The click events on the cue timeline, under the ruler: a row of click-ins and click-outs with a
// band showing where clicks sound, and a row of pulse changes with their note symbols when the cue
// has any. Markers that would crowd each other at the current zoom become one badge per group.
// A painted layer of the timeline canvas: x is timeline x, y document y; the lane starts at the
// layout's click-lane top. Positions and groups are worked out again only when the click events,
// the mapping or the width change, so a paint walks only what is in view.
class ClickEventLane {
public:
    // Lane geometry, in points from the lane's top.
    static constexpr double bandY = 27;
    static constexpr double bandHeight = 3;
    static constexpr double markerHeight = 26;
    static constexpr double gateCenterY = 14;
    static constexpr double pulseCenterY = 47;
    static constexpr double stemCenterY = 48;
    static constexpr double stemHeight = 30;
    static constexpr double tickCenterY = 29;
    static constexpr double gateMarkerWidth = 28;
    static constexpr double pulseMarkerWidth = 48;

    // 64 when any click event of the cue is a pulse change, else 32.
    static double height(AppState& state);

    explicit ClickEventLane(AppState& state);

    // Something the lane shows changed (click events, MIDI file, selection while dragging).
    void invalidate() { stale_ = true; }

    void paint(QPainter& painter, const TimelinePaintContext& context);

    // What lies under a point of the lane (timeline x, document y).
    struct Hit {
        bool badge = false;          // a group of two or more
        bool gateRow = true;
        std::vector<Uuid> ids;       // the marker's event, or the badge's events in x order
        double x = 0;                // the event's own x (a marker)
        TimelineRect frame;          // the marker's or badge's box
    };
    std::optional<Hit> hitTest(const TimelinePaintContext& context, double x, double y);

    // The rows as last worked out: each event's x and the groups, for tests and the badge menus.
    struct Row {
        std::vector<ClickEvent> events;
        std::vector<TimelineMarkerLayout::Marker> points; // x in event order
        // For each point, the next one in another whole-point column: the points between share its column.
        std::vector<std::size_t> nextColumn;
        std::vector<TimelineMarkerLayout::Cluster> clusters;
        double maxSpan = 0; // the widest lastX - firstX of a cluster
    };
    const Row& row(bool gate) const { return gate ? rows_[0] : rows_[1]; }

    // Pointer editing: a press takes the marker; a release without a drag selects it with Shift
    // and Ctrl; a drag of 4 points keeps a selection the marker belongs to (else selects it) and
    // moves the selected clicks by beats as one undo step; Escape (the gesture's cancel) restores them.
    enum class Press { missed, refused, pressed }; // no marker there; playing or exporting; taken
    Press press(const TimelinePaintContext& context, QPointF point);
    // True when this move started the drag.
    bool drag(const TimelinePaintContext& context, QPointF point);
    // True when the release was a click whose selection the state took.
    bool release(Qt::KeyboardModifiers modifiers);
    void cancelDrag();
    bool dragging() const { return dragStartX_.has_value(); }

    // The marker under the pointer, drawn with its hover look while editing is possible.
    void setHovered(std::optional<Uuid> id) { hovered_ = id; }
    const std::optional<Uuid>& hovered() const { return hovered_; }

private:
    void refresh(const TimelinePaintContext& context);
    void paintBand(QPainter& painter, const TimelinePaintContext& context, double top) const;
    void paintRow(QPainter& painter, const TimelinePaintContext& context, double top, bool gate) const;
    std::pair<std::size_t, std::size_t> visibleClusters(const Row& row, double minX, double maxX) const;

    AppState& state_;
    bool stale_ = true;
    std::array<Row, 2> rows_;
    std::vector<ClickEvent> gates_; // click-ins and click-outs with their x, for the band
    std::vector<double> gateXs_;
    std::array<double, 5> signature_{};
    double width_ = -1;
    bool hasParser_ = false;

    // The press and the drag it may become.
    std::optional<Uuid> pressedID_;
    QPointF pressPoint_;
    double pressedX_ = 0;
    std::optional<double> dragStartX_;
    bool moved_ = false; // past 4 points: no longer a click
    bool cancelled_ = false;
    std::optional<OrderedSelection<Uuid>> initialSelection_;
    std::optional<Uuid> hovered_;
};
