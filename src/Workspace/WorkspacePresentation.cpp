/*
 * Holds which side panels and pages the main window shows and moves them as the application state
 * changes. Panel visibility, navigator width and the timeline section are read from UserDefaults
 * on each call, while tabs, click inspection and scroll target are plain members. The constructor
 * ties AppState signals to handlers that go through the same setters, and these announce
 * themselves with `changed`. The show methods and togglePanel first ask open editors to commit and
 * do nothing if refused; the follow methods never ask and instead step back while the user is
 * busy.
 */
#include "Workspace/WorkspacePresentation.h"

#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <memory>
#include <type_traits>

namespace {

constexpr const char* navigatorVisibleKey = "workspaceNavigatorVisible";
constexpr const char* inspectorVisibleKey = "workspaceInspectorVisible";
constexpr const char* navigatorWidthKey = "workspaceNavigatorWidth";
constexpr const char* timelineSectionKey = "inspectorSectionExpandedTimeline";
constexpr double defaultNavigatorWidth = 220;

bool remembered(const char* key, bool fallback)
{
    return UserDefaults::standard().boolValue(key).value_or(fallback);
}

// No show, no active act and no selected cue all give nullopt, so stateChanged sees no difference
// between them.
std::optional<Uuid> selectedCueOf(const AppState& state)
{
    if (!state.show())
        return std::nullopt;
    const ShowAct* act = state.show()->activeAct();
    return act ? act->selectedCueID : std::nullopt;
}

std::optional<Uuid> activeActOf(const AppState& state)
{
    if (!state.show())
        return std::nullopt;
    const ShowAct* act = state.show()->activeAct();
    return act ? std::optional<Uuid>(act->id) : std::nullopt;
}

// Connects `handler` to a published value's changed signal so that it runs only when the value
// differs from the one last seen: the state announces equal writes too.
template <typename Signal, typename Read, typename Handler>
void onChange(AppState& state, QObject* context, Signal signal, Read read, Handler handler)
{
    // Reading once at connection makes the present value count as seen. The shared pointer lets
    // the non-mutable lambda update it, and copies of the lambda share it.
    auto last = std::make_shared<std::decay_t<decltype(read())>>(read());
    QObject::connect(&state, signal, context, [last, read, handler] {
        auto now = read();
        if (now == *last)
            return;
        *last = std::move(now);
        // The new value is already stored, so a handler that causes the same signal again with an
        // equal value does not run twice.
        handler();
    });
}

} // namespace

WorkspacePresentation::WorkspacePresentation(AppState& state, QObject* parent) : QObject(parent), state_(state)
{
    // Seeds the last-seen values, so the first showChanged acts only on real differences.
    showOpen_ = state_.show().has_value();
    selectedCueID_ = selectedCueOf(state_);
    activeActID_ = activeActOf(state_);
    documentGeneration_ = state_.documentGeneration;

    // Clearing a selection also ends up here; followEventSelection returns when nothing is left
    // selected.
    const auto followEvents = [this] { followEventSelection(); };
    onChange(state_, this, &AppState::selectedStreamerIDsChanged, [this] { return state_.selectedStreamerIDs(); }, followEvents);
    onChange(state_, this, &AppState::selectedPunchIDsChanged, [this] { return state_.selectedPunchIDs(); }, followEvents);
    onChange(state_, this, &AppState::selectedFlutterIDsChanged, [this] { return state_.selectedFlutterIDs(); }, followEvents);
    // Connected directly, since stateChanged compares several values by itself.
    connect(&state_, &AppState::showChanged, this, &WorkspacePresentation::stateChanged);
    onChange(state_, this, &AppState::isShowPlaybackChanged, [this] { return state_.isShowPlayback(); }, [this] {
        // Starting or stopping show playback returns to the document pages, unless appearance is up.
        if (state_.exportSheetPresented() || exportContextHeld || inspectorTab_ == 1)
            return;
        setInspectorTab(0);
        setInspectingClick(false);
        setNavigatorTab(0);
    });
    auto review = [this](std::string target) {
        // A review request overrides playback, exports and text focus.
        setInspectorVisible(true);
        setInspectorTab(0);
        setInspectingClick(false);
        setNavigatorTab(0);
        // Handed to the main queue rather than set here, so the panel and page changes above have
        // been made and announced first.
        MainQueue::deliver(QPointer<WorkspacePresentation>(this),
                           [target](WorkspacePresentation& self) { self.setInspectorScrollTarget(target); });
    };
    onChange(state_, this, &AppState::cueStartReviewRequestChanged, [this] { return state_.cueStartReviewRequest(); },
             [review] { review("cue-start"); });
    onChange(state_, this, &AppState::showSettingsReviewRequestChanged,
             [this] { return state_.showSettingsReviewRequest(); }, [review] { review("inspector-top"); });
    onChange(state_, this, &AppState::clickEventEditRequestChanged, [this] { return state_.clickEventEditRequest(); },
             [this] { followClickSelection(); });
    onChange(state_, this, &AppState::timelineInspectorRequestChanged,
             [this] { return state_.timelineInspectorRequest(); }, [this] {
                 // A selected click event takes precedence over other selected events.
                 if (state_.selectedClickEventID())
                     followClickSelection();
                 else
                     followEventSelection();
             });
    onChange(state_, this, &AppState::exportRequestChanged, [this] { return state_.exportRequest(); },
             [this] { emit exportSheetRequested(); });
    // The element is set before showAppearance, so it changes even when an editor refuses to
    // commit and the pages stay as they are.
    historyAppearance_ = state_.historyAppearance().subscribe([this](const AppearanceElement& element) {
        setAppearanceElement(element);
        showAppearance(false);
    });
}

WorkspacePresentation::~WorkspacePresentation() = default;

bool WorkspacePresentation::navigatorVisible() const { return remembered(navigatorVisibleKey, true); }
bool WorkspacePresentation::inspectorVisible() const { return remembered(inspectorVisibleKey, true); }
bool WorkspacePresentation::inspectorSectionExpandedTimeline() const { return remembered(timelineSectionKey, true); }

// A stored NaN or infinity falls back to 220 like a missing value; a finite width is returned as
// stored, with no range check here.
double WorkspacePresentation::navigatorWidth() const
{
    const double width = UserDefaults::standard().doubleValue(navigatorWidthKey).value_or(defaultNavigatorWidth);
    return std::isfinite(width) ? width : defaultNavigatorWidth;
}

// Writes and emits even for an equal value, as do the other remembered settings. Calling it
// unconditionally from a slot directly connected to `changed` would loop.
void WorkspacePresentation::setNavigatorVisible(bool visible)
{
    UserDefaults::standard().setValue(navigatorVisibleKey, visible);
    emit changed();
}

void WorkspacePresentation::setInspectorVisible(bool visible)
{
    UserDefaults::standard().setValue(inspectorVisibleKey, visible);
    emit changed();
}

void WorkspacePresentation::setNavigatorWidth(double width)
{
    UserDefaults::standard().setValue(navigatorWidthKey, width);
    emit changed();
}

void WorkspacePresentation::setInspectorSectionExpandedTimeline(bool expanded)
{
    UserDefaults::standard().setValue(timelineSectionKey, expanded);
    emit changed();
}

// Moves the navigator along with the inspector, but only on a real tab change. With the inspector
// on 0 and the navigator on 1, setInspectorTab(0) returns at once and the navigator stays on 1,
// which is why callers that want both pages also call setNavigatorTab. Without a show, going back
// to 0 leaves the navigator where it is.
void WorkspacePresentation::setInspectorTab(int tab)
{
    if (tab == inspectorTab_)
        return;
    inspectorTab_ = tab;
    // The appearance pages bring up the appearance list; back on the document, a show's cue list.
    if (tab == 1) {
        // Assigned directly instead of through the setters, so listeners get one `changed` with
        // all three values in place.
        navigatorTab_ = 1;
        inspectingClick_ = false;
    } else if (state_.show()) {
        navigatorTab_ = 0;
    }
    emit changed();
}

void WorkspacePresentation::setNavigatorTab(int tab)
{
    if (tab != navigatorTab_) {
        navigatorTab_ = tab;
        emit changed();
    }
}

void WorkspacePresentation::setInspectingClick(bool inspecting)
{
    if (inspecting != inspectingClick_) {
        inspectingClick_ = inspecting;
        emit changed();
    }
}

// Emits even for an unchanged target, so a second request for "inspector-top" is announced again.
void WorkspacePresentation::setInspectorScrollTarget(std::optional<std::string> target)
{
    inspectorScrollTarget_ = std::move(target);
    emit changed();
}

void WorkspacePresentation::setAppearanceElement(AppearanceElement element)
{
    if (element != appearanceElement_) {
        appearanceElement_ = element;
        emit changed();
    }
}

bool WorkspacePresentation::canTogglePanels() const
{
    return (state_.midiFileURL() || state_.show()) && !state_.isExporting();
}

// Takes the focus from whichever widget holds it in the active window; with no active window or no
// focused widget nothing happens.
void WorkspacePresentation::releaseKeyboard(bool preservingFocus)
{
    if (preservingFocus)
        return;
    if (QWidget* window = QApplication::activeWindow())
        if (QWidget* focus = window->focusWidget())
            focus->clearFocus();
}

void WorkspacePresentation::togglePanel(PanelSide side)
{
    if (!canTogglePanels() || EditingGesture::active())
        return;
    // Asked last, so a toggle that is blocked anyway does not make editors commit. A refusal
    // leaves the panel as it was.
    if (!DocumentEditing::requestCommit())
        return;
    // A panel toggle used from the keyboard keeps it.
    const QWidget* focus = QApplication::focusWidget();
    // A widget without the property reads as false, so a focused text field loses the keyboard.
    // The toggle takes focus by Tab only, so clicking it while a field is focused ends here too.
    if (!focus || !focus->property("workspacePanelToggle").toBool())
        releaseKeyboard(false);
    if (side == PanelSide::trailing)
        setInspectorVisible(!inspectorVisible());
    else
        setNavigatorVisible(!navigatorVisible());
}

// A refused commit returns before anything has changed. On success the inspector is also revealed
// if it was hidden.
bool WorkspacePresentation::showAppearance(bool preservingFocus)
{
    if (!DocumentEditing::requestCommit())
        return false;
    releaseKeyboard(preservingFocus);
    // Cleared before the tabs are set: the selection signals may run followEventSelection, and any
    // page it brings up is then overridden below.
    state_.clearTimelineSelection();
    setInspectorTab(1);
    // Still needed after setInspectorTab(1), which does nothing when the appearance page is
    // already up.
    setInspectingClick(false);
    setNavigatorTab(1);
    setInspectorVisible(true);
    return true;
}

// With `reveal` false a hidden inspector stays hidden, but its page and scroll target are still
// set for when it is shown.
bool WorkspacePresentation::showDocumentInspector(bool reveal, bool preservingFocus)
{
    if (!DocumentEditing::requestCommit())
        return false;
    releaseKeyboard(preservingFocus);
    if (reveal)
        setInspectorVisible(true);
    state_.clearTimelineSelection();
    setInspectorTab(0);
    setInspectingClick(false);
    setNavigatorTab(0);
    setInspectorScrollTarget("inspector-top");
    return true;
}

// Brings up the document page for selected events, unless a pointer edit, playback, an export or
// typing is under way. An unset textFieldActive counts as no field in use.
void WorkspacePresentation::followEventSelection()
{
    if (state_.timelinePointerEditing || !state_.hasTimelineSelection() || state_.isPlaying() ||
        state_.exportSheetPresented() || exportContextHeld || (textFieldActive && textFieldActive()))
        return;
    setInspectorTab(0);
    setInspectingClick(false);
    setNavigatorTab(0);
    setInspectorVisible(true);
    setInspectorScrollTarget("inspector-top");
}

// Has fewer guards than followEventSelection: a focused text field or a held export context does
// not stop it.
void WorkspacePresentation::followClickSelection()
{
    if (state_.timelinePointerEditing || state_.isPlaying() || state_.exportSheetPresented())
        return;
    setInspectorVisible(true);
    setInspectorTab(0);
    setInspectingClick(true);
    MainQueue::deliver(QPointer<WorkspacePresentation>(this), [](WorkspacePresentation& self) {
        // Read when the queued call runs, so the target names the click event selected at that
        // moment; with none selected it is the whole "click-events" section.
        const auto selected = self.state_.selectedClickEventID();
        self.setInspectorScrollTarget(selected ? "click-event-" + selected->toString() : "click-events");
    });
}

// Runs on every showChanged and compares each watched value with the one last seen, storing the
// new one before acting on it.
void WorkspacePresentation::stateChanged()
{
    // Opening or closing a show starts on the document page.
    if (const bool open = state_.show().has_value(); open != showOpen_) {
        showOpen_ = open;
        setInspectorTab(0);
    }
    // Another selected cue: back to the document page, unless playing, exporting or styling.
    if (const auto cue = selectedCueOf(state_); cue != selectedCueID_) {
        // Stored even when the guard below blocks the page switch, so a cue change during playback
        // is not acted on later when playback stops.
        selectedCueID_ = cue;
        if (!state_.isPlaying() && !state_.exportSheetPresented() && !exportContextHeld && inspectorTab_ != 1) {
            setInspectorTab(0);
            setInspectingClick(false);
            setNavigatorTab(0);
        }
    }
    // Another act, or another document: the navigator starts over. Every replacement of the
    // document renews its generation and then drops the show, so it is seen here.
    bool resetNavigator = false;
    if (const auto act = activeActOf(state_); act != activeActID_) {
        activeActID_ = act;
        resetNavigator = true;
    }
    // Catches the same show opened again, where the act's id can be equal but the generation is
    // new.
    if (state_.documentGeneration != documentGeneration_) {
        documentGeneration_ = state_.documentGeneration;
        emit documentReplaced();
        resetNavigator = true;
    }
    // One flag serves both tests, so a new document that also has another active act resets the
    // navigator once, after documentReplaced.
    if (resetNavigator)
        emit navigatorResetRequested();
}
