#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Show/ShowCueTiming.h"
#include "Timeline/TimelineViewport.h"
#endif

#include "ShowEditor/ShowTimelineDrawing.h"
#include "ShowEditor/ShowTimelineScrollView.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

// Between the show timeline panel and its two views: it makes the scroll view and its drawing
// once and, on every change of the panel's inputs, copies them in, then reveals the focused cue,
// carries out a new focus request and follows the playhead.
class ShowTimelineScroll final : public QWidget {
    Q_OBJECT
public:
    using TimelineDrawing = ShowTimelineDrawing;
    using TimelineScrollView = ShowTimelineScrollView;

    struct Inputs {
        std::vector<ShowCueTiming> cues;
        std::set<Uuid> selectedIDs;
        std::optional<Uuid> focusID;
        double duration = 1;
        double origin = 0;
        double fps = 24;
        bool dropFrame = false;
        double position = 0;
        double zoom = 1; // magnification, not its exponent
        bool playing = false;
        std::function<void(double)> seek;
        std::function<void(double)> zoomChanged;
        bool followsPlayhead = true;
        std::function<void()> manualNavigation;
        std::optional<TimelineFocusRequest> focusRequest;
        std::function<bool(const Uuid&, Qt::KeyboardModifiers)> select;
        std::function<void(const Uuid&)> edit;
        std::function<bool(QKeyEvent&)> listKey;
        std::function<void(QMenu&, const Uuid&)> fillCueMenu;
    };

    explicit ShowTimelineScroll(QWidget* parent = nullptr);

    void apply(const Inputs& inputs);

    TimelineScrollView* scrollView() const { return scrollView_; }
    TimelineDrawing* drawing() const { return scrollView_->drawing(); }

private:
    TimelineScrollView* scrollView_;
};
