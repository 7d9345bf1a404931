#pragma once

#include "Timeline/TimelineEventSnapshot.h"
#include "Timeline/TimelineGeometry.h"

#include <QPointF>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class AppState;

// The pointer editing of the cue timeline's event track: a press selects the event under it with
// the click modifiers, a drag past 4 points moves the selected events together (snapped, held
// within the mapped span) as one undo step "Move Cue Events", a drag on empty track space draws
// a marquee, and Escape (the edit gesture's cancel) puts events and selection back as they were
// at the press. Points are in document coordinates: content x, y from the document's top.
class TimelineGestures {
public:
    // What the gestures need of the timeline they sit on.
    struct Host {
        std::function<TimelineLayout()> layout;
        std::function<double()> totalDuration;
        // The marquee's two corners while one is drawn; none clears it.
        std::function<void(std::optional<QPointF> start, std::optional<QPointF> current)> setMarquee;
        std::function<void(const TimelineRect& rect, bool additive)> marqueeEnded;
        std::function<void(Qt::CursorShape)> setCursor;
    };

    // The kind of event a hit found, its identifier and its time (a streamer's hit point) when hit:
    // a press remembers the event itself, so the lists may change while the button is held.
    enum class Kind { streamer, punch, flutter };
    struct Hit {
        Kind kind;
        Uuid id;
        double time;
    };

    TimelineGestures(AppState& state, Host host);
    ~TimelineGestures();

    // The event under a document point: streamers first (the later in the list wins), then
    // flutters (at their first flash), then punches.
    std::optional<Hit> hitTest(QPointF point) const;

    void press(QPointF point, Qt::KeyboardModifiers modifiers);
    void drag(QPointF point);
    void release(QPointF point, Qt::KeyboardModifiers modifiers);
    // Abandons a tracked press: a running drag is rolled back, the selection restored.
    void cancelDrag();

    // A press is tracked (from the press to its release or cancel).
    bool isTracking() const { return start_.has_value(); }
    bool isDragging() const { return dragging_; }
    Qt::CursorShape cursorAt(QPointF point) const;

    // The title of the secondary-click menu at a point, after selecting the event there as the
    // menu does; none off the events, while busy or when an editor refuses to commit.
    std::optional<QString> menuTitle(QPointF point);

    double contentX(double time) const;
    double timeForContentX(double x) const;

private:
    bool busy() const;
    bool inTrack(QPointF point, const TimelineLayout& layout) const;
    void select(const Hit& hit, Qt::KeyboardModifiers modifiers, bool preservingGroup);
    bool exists(const Hit& hit) const;
    bool isSelected(const Hit& hit) const;
    void moveEvents(QPointF point);
    void finish();

    AppState& state_;
    Host host_;
    std::optional<QPointF> start_;
    std::optional<Hit> pressed_;
    bool dragging_ = false;
    bool pushedUndo_ = false;
    Qt::KeyboardModifiers modifiers_;
    TimelineEventSnapshot initialEvents_;
    std::set<Uuid> initialStreamers_, initialPunches_, initialFlutters_;
    // The edit gesture's cancel holds this weakly: it may outlive the gestures.
    std::shared_ptr<TimelineGestures*> self_;
};
