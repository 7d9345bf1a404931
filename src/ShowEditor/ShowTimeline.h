#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Controls/Binding.h"
#include "Controls/NextTurnRefresh.h"
#include "Platform/Cancellable.h"
#include "Timeline/TimelineViewport.h"
#endif

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class ShowTimelineScroll;

// The show timeline of the active act: the cues on their lanes over the act's film time, with the
// ruler and the playhead. It reads the state into the scroll view's inputs after every published
// change and follows the film time as it is sent; clicks select through the cue list's selection,
// a double click opens a cue, a secondary click offers the cue list's commands, the pointer and arrows seek the film, and the list's keys work here
// in the timeline's order. The film overview owns the zoom, following and focus requests.
class ShowTimeline final : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        Binding<double> zoom; // the exponent, 0 ... 12
        Binding<bool> followPlayhead;
        std::function<std::optional<TimelineFocusRequest>()> focusRequest;
    };

    ShowTimeline(AppState& state, Bindings bindings, QWidget* parent = nullptr);

    ShowTimelineScroll* scroll() const { return scroll_; }
    double position() const { return position_; }
    // Reads the state again now.
    void refresh();
    // Reads it on the next turn of the main loop, once for a burst of changes.
    void scheduleRefresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    AppState& state_;
    Bindings bindings_;
    ShowTimelineScroll* scroll_;
    double position_ = 0;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
    Cancellable filmTimeSubscription_;
};
