/*
 * Gathers the show state and the bindings into one Inputs value and hands it to the scroll view.
 * State changes arrive through a scheduled refresh, while film time updates position_ and calls
 * apply directly. While the widget is hidden apply does nothing, so showEvent fetches the film
 * time and refreshes. User actions travel back through the closures placed in the same Inputs.
 */
#include "ShowEditor/ShowTimeline.h"

#include "Platform/UserInteraction.h"
#include "Show/ShowTimelineMath.h"
#include "ShowEditor/CueRowCommands.h"
#include "ShowEditor/ShowTimelineGeometry.h"
#include "ShowEditor/ShowTimelineScroll.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <cmath>

ShowTimeline::ShowTimeline(AppState& state, Bindings bindings, QWidget* parent)
    : QWidget(parent), state_(state), bindings_(std::move(bindings)), scroll_(new ShowTimelineScroll(this))
{
    setObjectName("showTimeline");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(scroll_);
    connect(&state_, &AppState::objectWillChange, this, &ShowTimeline::scheduleRefresh);
    filmTimeSubscription_ = state_.filmTimePublisher().subscribe([this](double time) {
        // Stored even while hidden, although apply then returns at once.
        position_ = time;
        apply();
    });
    position_ = state_.filmTime();
    // The widget is not visible yet, so this call only sets the enabled state; the first inputs
    // reach the scroll view from showEvent.
    refresh();
}

void ShowTimeline::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    position_ = state_.filmTime();
    refresh();
}

void ShowTimeline::scheduleRefresh()
{
    refresher_.schedule();
}

void ShowTimeline::refresh()
{
    // Qt passes the disabled state on to child widgets, so an export also stops input in the
    // scroll view.
    setEnabled(!state_.isExporting());
    apply();
}

void ShowTimeline::apply()
{
    // Hidden (the cue editor has the band), it reads nothing; showing it reads everything again.
    if (!isVisible())
        return;
    const std::vector<ShowCueTiming> timings = state_.showTimings();
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    // More lanes raise the minimum height, so it is set again on each apply.
    scroll_->setMinimumHeight(int(ShowTimelineGeometry::panelMinimumHeight(ShowTimelineMath::lanes(timings))));

    ShowTimelineScroll::Inputs in;
    in.cues = timings;
    const auto& selection = state_.cueSelection();
    in.selectedIDs = std::set<Uuid>(selection.ids.begin(), selection.ids.end());
    in.focusID = selection.focus;
    in.duration = state_.showDuration();
    in.origin = state_.showOriginSeconds();
    in.fps = act ? act->frameRate : 24;
    // The act's own start text decides the labelling: a semicolon in it selects drop-frame.
    // Without an active act the rate is 24 and drop-frame is off.
    in.dropFrame = act && act->origin.find(';') != std::string::npos;
    in.position = position_;
    // The binding holds an exponent, so 0 gives a factor of 1 and 3 gives 8. zoomChanged reports
    // an exponent as well and is stored unconverted.
    in.zoom = std::exp2(bindings_.zoom());
    in.playing = state_.isPlaying();
    in.followsPlayhead = bindings_.followPlayhead();
    in.focusRequest = bindings_.focusRequest ? bindings_.focusRequest() : std::nullopt;

    // The closures below keep this pointer, so the state must outlive the inputs held by the
    // scroll view.
    AppState* state = &state_;
    in.seek = [state](double time) { state->seekFilm(time); };
    in.zoomChanged = [set = bindings_.zoom.set](double exponent) { set(exponent); };
    in.manualNavigation = [set = bindings_.followPlayhead.set] { set(false); };
    // The order clicks and keys follow is read anew for every call: the cues may have moved.
    const auto order = [state] { return ShowTimelineGeometry::timelineOrder(state->showTimings()); };
    in.select = [state, order](const Uuid& id, Qt::KeyboardModifiers modifiers) {
        return state->selectCueRow(id, order(), modifiers);
    };
    in.edit = [state](const Uuid& id) {
        // The cue opens only if the pending edit could be committed; otherwise the double click
        // has no effect here.
        if (DocumentEditing::requestCommit())
            state->selectShowCue(id);
    };
    in.listKey = [state, order](QKeyEvent& event) {
        return state->cueListKey(event, order(), [state](const Uuid& id) { state->selectShowCue(id); });
    };
    in.fillCueMenu = [state](QMenu& menu, const Uuid& id) { CueRowCommands::populate(menu, *state, id); };
    scroll_->apply(in);
}
