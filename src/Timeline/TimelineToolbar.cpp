/*
 * Builds the strip from controls that take their settings from the application state: a pick or
 * click reads the current value, pushes an undo step and writes the new value, and the state's
 * change signals then bring the controls up to date. The insert actions read the playhead when
 * they are picked. The navigation bar is handed in from outside and moves between the two row
 * layouts when the width crosses the limit, while two spacers swap the role of the stretching one.
 */
#include "Timeline/TimelineToolbar.h"

#include "Controls/AccessibleButtonValue.h"
#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/WorkbenchButtons.h"
#include "State/AppState.h"
#include "Timeline/TimelineNavigationControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

// The snap toggle: an inline toolbar button whose label is a coloured symbol and the text "Snap".
class SnapToggleButton final : public WorkbenchContainerButton {
public:
    // The labels are children of the button and sit in its content layout. setOn runs last because
    // it writes to symbol_, giving it its first mark and colour.
    explicit SnapToggleButton(QWidget* parent) : WorkbenchContainerButton(4, parent)
    {
        symbol_ = new QLabel(this);
        symbol_->setFont(DS::systemFont(12, QFont::Medium));
        symbol_->setAccessibleName(QString());
        auto* text = new QLabel(QStringLiteral("Snap"), this);
        text->setFont(DS::systemFont(13, QFont::Medium));
        contentLayout()->setContentsMargins(8, 0, 8, 0);
        contentLayout()->setSpacing(6);
        contentLayout()->addWidget(symbol_);
        contentLayout()->addWidget(text);
        setFixedHeight(28);
        setOn(false);
    }
    // Changes only the look. The button's checked flag is separate, so showSnapping sets both
    // together; calling one alone would let them drift apart.
    void setOn(bool on)
    {
        on_ = on;
        symbol_->setText(on ? QStringLiteral("\u2713") : QStringLiteral("\u2212"));
        ControlLabels::setTextColour(symbol_, on ? DS::accentIndicator : DS::textTertiary);
        applyLabelLook();
        update();
    }
    QLabel* symbol() const { return symbol_; }
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override
    {
        return WorkbenchStyle::inlineButton(on_, state);
    }

private:
    QLabel* symbol_;
    bool on_ = false;
};

namespace {

using Mode = AppState::TimelineDisplayMode;

// The playhead is read here, at the moment of the call, so an action built earlier still inserts
// at the current place.
void addClick(AppState& state, ClickEvent::Kind kind)
{
    state.addClickEvent(kind, state.playheadPosition(), std::nullopt);
}

} // namespace

TimelineToolbar::TimelineToolbar(AppState& state, TimelineNavigationControls* navigation, QWidget* parent)
    : QWidget(parent), state_(state), navigation_(navigation)
{
    setObjectName("cue.editingTools");
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(0);
    auto* first = new QWidget(this);
    first->setFixedHeight(rowHeight);
    firstRow_ = new QHBoxLayout(first);
    firstRow_->setContentsMargins(0, 0, 0, 0);
    firstRow_->setSpacing(12);
    rows->addWidget(first);
    secondRow_ = new QWidget(this);
    secondRow_->setFixedHeight(rowHeight);
    auto* second = new QHBoxLayout(secondRow_);
    second->setContentsMargins(0, 0, 0, 0);
    // The stretch in front pushes the navigation bar to the right edge when it is placed in this
    // row.
    second->addStretch(1);
    rows->addWidget(secondRow_);

    // The time display: SMPTE or bars and beats, each switch one undo step.
    pill_ = new DSSegmentedPicker(
        Binding<int>{[this] { return state_.timelineDisplayMode() == Mode::time ? 0 : 1; },
                     [this](int index) {
                         // The old mode is read before the write, so the undo step can restore it.
                         // The closures hold a pointer to the state rather than to this toolbar,
                         // so they do not depend on the toolbar still existing; the state has to
                         // outlive them.
                         const Mode old = state_.timelineDisplayMode();
                         const Mode now = index == 0 ? Mode::time : Mode::barsAndBeats;
                         AppState* state = &state_;
                         state_.pushGeneralUndo(
                             "Change Timeline Display", [state, old] { state->setTimelineDisplayMode(old); },
                             [state, now] { state->setTimelineDisplayMode(now); });
                         state_.setTimelineDisplayMode(now);
                     }},
        {QStringLiteral("SMPTE"), QStringLiteral("Bar / Beat")}, {}, first);
    pill_->setObjectName("timeline.units");
    pill_->setAccessibleName(QStringLiteral("Timeline units"));
    pill_->setFixedWidth(178);

    add_ = new QToolButton(first);
    add_->setObjectName("timeline.add");
    add_->setText(QStringLiteral("+ Add"));
    add_->setAccessibleName(QStringLiteral("Add Cue Event"));
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setAutoRaise(true);
    add_->setFocusPolicy(Qt::NoFocus);
    addMenu_ = new QMenu(add_);
    add_->setMenu(addMenu_);
    // Built when opened: the markers may have come or gone, and the playhead is read at the pick.
    connect(addMenu_, &QMenu::aboutToShow, this, [this] {
        addMenu_->clear();
        fillAddMenu(*addMenu_, state_);
    });
    // A first fill, so that addMenu() has its items before the menu is ever opened.
    fillAddMenu(*addMenu_, state_);

    snap_ = new SnapToggleButton(first);
    snap_->setObjectName("timeline.snap");
    AccessibleButtonValue::set(snap_, QStringLiteral("On"));
    snap_->setAccessibleName(QStringLiteral("Timeline Snapping"));
    snap_->setAccessibleDescription(QStringLiteral("Press N to toggle"));
    snap_->setCheckable(true);
    snap_->setFocusPolicy(Qt::NoFocus);
    connect(snap_, &QAbstractButton::clicked, this, [this] {
        // The state decides, not the button's checked flag, which the click has already flipped.
        // The undo and redo steps store fixed values instead of a toggle, so each gives the same
        // result whatever the setting is when it runs.
        const bool was = state_.isMagneticSnappingEnabled();
        AppState* state = &state_;
        state_.pushGeneralUndo(
            "Change Snapping", [state, was] { state->setIsMagneticSnappingEnabled(was); },
            [state, was] { state->setIsMagneticSnappingEnabled(!was); });
        state_.setIsMagneticSnappingEnabled(!was);
    });

    resolution_ = new QToolButton(first);
    resolution_->setObjectName("timeline.snapResolution");
    AccessibleButtonValue::set(resolution_, QStringLiteral("Beats"));
    resolution_->setAccessibleName(QStringLiteral("Snap Resolution"));
    resolution_->setToolTip(QStringLiteral("Choose Snap Resolution"));
    resolution_->setPopupMode(QToolButton::InstantPopup);
    resolution_->setAutoRaise(true);
    resolution_->setFixedSize(24, 28);
    resolution_->setFocusPolicy(Qt::NoFocus);
    resolutionMenu_ = new QMenu(resolution_);
    resolution_->setMenu(resolutionMenu_);
    // The order matters: Beats becomes action 0 and Bars action 1, and showSnapping ticks them by
    // those positions.
    for (const bool bars : {false, true}) {
        QAction* action = resolutionMenu_->addAction(bars ? QStringLiteral("Snap to Bars") : QStringLiteral("Snap to Beats"));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, bars] {
            // Also when the resolution is already chosen: the pick is still one step.
            const bool was = state_.snapToBarsInBarsAndBeats();
            AppState* state = &state_;
            state_.pushGeneralUndo(
                "Change Snap Grid", [state, was] { state->setSnapToBarsInBarsAndBeats(was); },
                [state, bars] { state->setSnapToBarsInBarsAndBeats(bars); });
            state_.setSnapToBarsInBarsAndBeats(bars);
        });
    }

    auto* snapControls = new QHBoxLayout;
    snapControls->setSpacing(0);
    snapControls->addWidget(snap_);
    snapControls->addWidget(resolution_);
    // The spacers start in the one-row arrangement, with the free space after the snap controls,
    // to match twoRows_ being false. setWorkspaceWidth returns early while that flag is unchanged,
    // so a different start would stay uncorrected.
    leadingSpace_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    trailingSpace_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    firstRow_->addWidget(pill_);
    firstRow_->addWidget(add_);
    firstRow_->addItem(leadingSpace_);
    firstRow_->addLayout(snapControls);
    firstRow_->addItem(trailingSpace_);
    // Adding the bar to the layout also makes it a child of the first row's widget, so it needs no
    // parent beforehand.
    firstRow_->addWidget(navigation_);

    connect(&state, &AppState::isMagneticSnappingEnabledChanged, this, &TimelineToolbar::showSnapping);
    connect(&state, &AppState::snapToBarsInBarsAndBeatsChanged, this, &TimelineToolbar::showSnapping);
    connect(&state, &AppState::timelineDisplayModeChanged, this, [this] {
        pill_->refresh();
        showSnapping();
    });
    showSnapping();
    secondRow_->setVisible(false);
}

// Brings the snap controls in line with the state. setChecked emits toggled but not clicked, so
// this cannot run the click handler and push another undo step.
void TimelineToolbar::showSnapping()
{
    const bool on = state_.isMagneticSnappingEnabled();
    snap_->setOn(on);
    snap_->setChecked(on);
    snap_->setToolTip(on ? QStringLiteral("Turn Timeline Snapping Off (N)") : QStringLiteral("Turn Timeline Snapping On (N)"));
    AccessibleButtonValue::set(snap_, on ? QStringLiteral("On") : QStringLiteral("Off"));
    const bool bars = state_.snapToBarsInBarsAndBeats();
    // The choice is offered only in the bars and beats display; hiding the button leaves the
    // stored setting as it is.
    resolution_->setVisible(state_.timelineDisplayMode() == Mode::barsAndBeats);
    AccessibleButtonValue::set(resolution_, bars ? QStringLiteral("Bars") : QStringLiteral("Beats"));
    const auto actions = resolutionMenu_->actions();
    actions[0]->setChecked(!bars);
    actions[1]->setChecked(bars);
}

QAbstractButton* TimelineToolbar::snapToggle() const
{
    return snap_;
}

QLabel* TimelineToolbar::snapSymbol() const
{
    return snap_->symbol();
}

// A width of 680 or more gives one row, 679.9 gives two. The widgets move only when that answer
// changes, so this can be called at each resize.
void TimelineToolbar::setWorkspaceWidth(double width)
{
    const bool two = width < twoRowWidth;
    if (two == twoRows_)
        return;
    twoRows_ = two;
    // Wide: the navigation bar ends the first row; narrow: the snap controls move to the right of
    // the first row and the navigation bar gets a row of its own.
    auto* second = static_cast<QHBoxLayout*>(secondRow_->layout());
    // The bar is in one of the two layouts; removeWidget does nothing in the other, so no test is
    // needed.
    firstRow_->removeWidget(navigation_);
    second->removeWidget(navigation_);
    const auto expanding = [](QSpacerItem* item, bool expands) {
        item->changeSize(0, 0, expands ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Minimum);
    };
    expanding(leadingSpace_, two);
    expanding(trailingSpace_, !two);
    if (two)
        second->addWidget(navigation_);
    else
        firstRow_->addWidget(navigation_);
    // A QSpacerItem does not tell its layout about changeSize, so without this the old spacer
    // policies could stay in use.
    firstRow_->invalidate();
    secondRow_->setVisible(two);
}

void TimelineToolbar::fillAddMenu(QMenu& menu, AppState& state)
{
    // The actions outlive this call, so they capture a pointer to the state by value. The state
    // must live as long as the menu's actions.
    AppState* s = &state;
    menu.addAction(QStringLiteral("Streamer"), [s] { s->addNewStreamer(s->playheadPosition()); });
    menu.addAction(QStringLiteral("Punch"), [s] { s->addPunch(s->playheadPosition()); });
    menu.addAction(QStringLiteral("Flutter"), [s] { s->addFlutter(s->playheadPosition()); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Click Out"), [s] { addClick(*s, ClickEvent::Kind::clickOut); });
    menu.addAction(QStringLiteral("Click In"), [s] { addClick(*s, ClickEvent::Kind::clickIn); });
    if (!state.embeddedMarkers().empty()) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Convert Markers to Streamers"), [s] { s->convertAllMarkersToStreamers(); });
    }
}

void TimelineToolbar::fillAreaMenu(QMenu& menu, AppState& state)
{
    AppState* s = &state;
    menu.addAction(QStringLiteral("Add Streamer at Playhead"), [s] { s->addNewStreamer(s->playheadPosition()); });
    menu.addAction(QStringLiteral("Add Punch at Playhead"), [s] { s->addPunch(s->playheadPosition()); });
    menu.addAction(QStringLiteral("Add Click Out at Playhead"), [s] { addClick(*s, ClickEvent::Kind::clickOut); });
    menu.addAction(QStringLiteral("Add Click In at Playhead"), [s] { addClick(*s, ClickEvent::Kind::clickIn); });
    menu.addAction(QStringLiteral("Add Flutter at Playhead"), [s] { s->addFlutter(s->playheadPosition()); });
}

// Paints the background beneath the child widgets, which Qt draws after their parent.
void TimelineToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::transportBG);
}
