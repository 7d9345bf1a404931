/*
 * Filters the application's events and turns plain keys in the main window into transport and
 * editing commands on AppState. A key press has to pass a row of gates first: modal dialogs,
 * running drags, other windows, exports, menus, text fields and the focused list or control. Their
 * order matters, because the first one that claims the key decides. Returning true consumes the
 * event, and false lets it go on to its usual receiver. Arrow releases are handled to match their
 * presses, and a mouse press outside a text field ends editing there.
 */
#include "Workspace/WorkspaceKeyMonitor.h"

#include "Click/ClickKeys.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/NumericTextInput.h"
#include "Platform/MainQueue.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Workspace/SegmentedReadout.h"
#include "Workspace/StreamerColorKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

namespace {

// Shift, Command (Ctrl), Option (Alt) and Control (Meta) count; keypad and other flags do not.
Qt::KeyboardModifiers counted(Qt::KeyboardModifiers modifiers)
{
    // On macOS Qt sets the keypad flag on the arrow keys, so comparing the raw modifiers with
    // NoModifier would fail for them.
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool noCommandOptionControl(Qt::KeyboardModifiers modifiers)
{
    // Shift is left out, so Shift+G passes this test just as G does.
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// In show mode these keys are always left to the show editor and the menus.
bool isShowModePassThrough(int key)
{
    // Streamer colours, flutter, punch and delete are all in this list, so those shortcuts work
    // only outside show mode. Space, Return, K, N and the arrows are not, and work in both.
    switch (key) {
    case Qt::Key_A: case Qt::Key_F: case Qt::Key_G: case Qt::Key_Z: case Qt::Key_X: case Qt::Key_C:
    case Qt::Key_V: case Qt::Key_W: case Qt::Key_R: case Qt::Key_Y: case Qt::Key_P: case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

const char* streamerColorWord(int key)
{
    // Null means the key is no colour key, and handleKeyDown uses that as its test.
    switch (key) {
    case Qt::Key_G: return "green";
    case Qt::Key_W: return "white";
    case Qt::Key_R: return "red";
    case Qt::Key_Y: return "yellow";
    default: return nullptr;
    }
}

QWidget* activeFocusWidget()
{
    // There is no active window while another application is in front, hence the null result.
    QWidget* window = QApplication::activeWindow();
    return window ? window->focusWidget() : nullptr;
}

} // namespace

WorkspaceKeyMonitor::WorkspaceKeyMonitor(AppState& state, QWidget* mainWindow)
    : QObject(mainWindow), state_(state), mainWindow_(mainWindow)
{
    // A filter on the application object sees each event before its receiver does, whichever
    // widget has the keyboard.
    qApp->installEventFilter(this);
}

WorkspaceKeyMonitor::~WorkspaceKeyMonitor()
{
    qApp->removeEventFilter(this);
}

bool WorkspaceKeyMonitor::isTextEditor(const QWidget* widget)
{
    // Read-only fields do not count: nothing can be typed there, so the shortcuts may have the
    // keys. A null widget fails every cast and gives false.
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return false;
}

bool WorkspaceKeyMonitor::isTextFieldOrDescendant(const QWidget* widget)
{
    // The widget with the keyboard can be an inner part of a field, such as the line edit of an
    // editable combo box, so the parents are tested too.
    for (const QWidget* current = widget; current; current = current->parentWidget())
        if (isTextEditor(current))
            return true;
    return false;
}

bool WorkspaceKeyMonitor::isAnyTextFieldActive(const QWidget* mainWindow)
{
    if (isTextFieldOrDescendant(activeFocusWidget()))
        return true;
    // With another window in front, the main window still remembers its own focus widget, and a
    // field there counts as active as well.
    if (mainWindow && QApplication::activeWindow() != mainWindow)
        return isTextFieldOrDescendant(mainWindow->focusWidget());
    return false;
}

bool WorkspaceKeyMonitor::isListFocusOwner(const QWidget* widget)
{
    // The responder is found with dynamic_cast, which does not need the class to be a QObject.
    return qobject_cast<const ListKeyboardFocus::KeyView*>(widget) ||
           dynamic_cast<const ListKeyboardFocus::ListKeyResponder*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

bool WorkspaceKeyMonitor::isInteractiveControl(const QWidget* widget)
{
    // Read-only fields count here, unlike in isTextEditor. The window itself is tested before the
    // walk stops, so a menu, which is a window of its own, is still recognised.
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (qobject_cast<const QAbstractButton*>(current) || qobject_cast<const QAbstractSlider*>(current) ||
            qobject_cast<const QAbstractSpinBox*>(current) || qobject_cast<const QComboBox*>(current) ||
            qobject_cast<const QLineEdit*>(current) || qobject_cast<const QTextEdit*>(current) ||
            qobject_cast<const QPlainTextEdit*>(current) || qobject_cast<const QTabBar*>(current) ||
            qobject_cast<const QMenu*>(current) || qobject_cast<const SegmentedReadout*>(current))
            return true;
        if (current->isWindow())
            break;
    }
    return false;
}

bool WorkspaceKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKeyDown(*static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return handleKeyUp(*static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        // The press is only observed: returning false lets the click reach its target.
        handleMouseDown(*static_cast<QMouseEvent*>(event), watched);
        return false;
    // Starts the grace period that handleKeyDown checks.
    case QEvent::Hide:
        if (qobject_cast<QMenu*>(watched))
            sinceMenuClosed_.restart();
        return false;
    default:
        return false;
    }
}

bool WorkspaceKeyMonitor::handleKeyDown(const QKeyEvent& event)
{
    // Tested before the gesture, so a modal dialog gets its keys in any case. The gesture comes
    // before the window test, so a drag can be cancelled whichever window is active.
    if (QApplication::activeModalWidget())
        return false;
    // A drag or scrub takes every key; Escape cancels it.
    if (EditingGesture::handleKeyDown(event))
        return true;
    if (!mainWindow_ || QApplication::activeWindow() != mainWindow_)
        return false;
    if (state_.isExporting())
        return false;
    if (QApplication::activePopupWidget())
        return false;
    // For menuCloseGraceMs after a menu hides, keys are left alone, so one struck as the menu
    // closes does not also act as a shortcut. The timer is invalid until the first menu has
    // closed.
    if (sinceMenuClosed_.isValid() && sinceMenuClosed_.elapsed() < menuCloseGraceMs)
        return false;
    auto dropFocus = [this] {
        // The keyboard returns to the window itself, so no control keeps the next keys.
        if (QWidget* centre = mainWindow_->focusProxy() ? mainWindow_->focusProxy() : mainWindow_.data())
            centre->setFocus(Qt::OtherFocusReason);
    };
    // A number holds no space: Space in a number field commits what is typed, then plays.
    if (event.key() == Qt::Key_Space && counted(event.modifiers()) == Qt::NoModifier &&
        NumericTextInput::holdsNumber(mainWindow_->focusWidget())) {
        // If the commit is refused, the field keeps the keyboard and playback stays as it is. The
        // key is consumed either way, so no space is typed. This has to come before the text field
        // test below, which would hand the key to the field.
        if (DocumentEditing::requestCommit()) {
            dropFocus();
            state_.togglePlayback();
        }
        return true;
    }
    if (isAnyTextFieldActive(mainWindow_))
        return false;

    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = counted(event.modifiers());
    QWidget* focus = mainWindow_->focusWidget();
    // A focused list or show timeline takes its own keys first; the transport keys come back here.
    switch (ListKeyboardFocus::route(const_cast<QKeyEvent&>(event), focus)) {
    case ListKeyboardFocus::KeyRoute::handled:
        return true;
    case ListKeyboardFocus::KeyRoute::transport:
        break;
    case ListKeyboardFocus::KeyRoute::passThrough:
        // A list view gives up only Space, K, Left and Right here. Other list owners have already
        // been offered the key, and it goes on to them unchanged.
        if (isListFocusOwner(focus)) {
            // A plain list view keeps every key but the transport's.
            const bool transport = qobject_cast<QAbstractItemView*>(focus) &&
                                   (key == Qt::Key_Space || key == Qt::Key_K || key == Qt::Key_Left || key == Qt::Key_Right);
            if (!transport)
                return false;
        } else if (isInteractiveControl(focus) || DocumentEditing::accessibilityControlOwnsFocusIn(mainWindow_)) {
            // A focused control keeps its keys, so Space presses a button reached with Tab instead
            // of starting playback.
            return false;
        }
        break;
    }

    // Click authoring comes before the show mode test and the table below, so a key it takes does
    // nothing else.
    if (state_.handleClickAuthoringShortcut(clickKeyPress(event)))
        return true;
    const bool showMode = state_.isShowPlayback();
    if (showMode && isShowModePassThrough(key))
        return false;

    const bool cueLoaded = state_.midiFileURL().has_value();
    const bool textViewFocused = isTextEditor(activeFocusWidget());

    if (const char* word = streamerColorWord(key); word && noCommandOptionControl(modifiers)) {
        // Without a cue there is nothing to add a streamer to, and the key stays free for others.
        if (!cueLoaded)
            return false;
        StreamerColorKeys::addStreamerNamed(state_, word);
        return true;
    }
    switch (key) {
    case Qt::Key_F:
    case Qt::Key_P:
        if (!noCommandOptionControl(modifiers) || textViewFocused || !cueLoaded)
            return false;
        // Both are placed at the playhead as it stands when the key goes down.
        key == Qt::Key_F ? state_.addFlutter(state_.playheadPosition()) : state_.addPunch(state_.playheadPosition());
        return true;
    case Qt::Key_Return:
        // The keypad's Enter arrives as Qt::Key_Enter and is not handled here.
        if (modifiers != Qt::NoModifier || textViewFocused)
            return false;
        dropFocus();
        state_.stopAndRewind();
        return true;
    case Qt::Key_K:
        if (!noCommandOptionControl(modifiers))
            return false;
        state_.setIsClickMuted(!state_.isClickMuted()); // no undo step, unlike the bar's button
        return true;
    case Qt::Key_N:
        if (!noCommandOptionControl(modifiers))
            return false;
        state_.setIsMagneticSnappingEnabled(!state_.isMagneticSnappingEnabled());
        return true;
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier)
            return false;
        dropFocus();
        state_.togglePlayback();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: // PC keyboards delete with either key
        if (modifiers != Qt::NoModifier || textViewFocused)
            return false;
        // After the key event is over.
        MainQueue::deliver(QPointer<AppState>(&state_), [](AppState& state) { state.deleteSelectedTimelineItems(); });
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool forward = key == Qt::Key_Right;
        if (modifiers == Qt::ShiftModifier) {
            if (!showMode)
                return false;
            // Used when there is no show or no active act.
            double fps = 24;
            if (state_.show())
                if (const ShowAct* act = state_.show()->activeAct())
                    fps = act->frameRate;
            // This is a time in seconds, not a count: ten frames at a rate of 25 last 10 / 25 =
            // 0.4 s, so Shift+Right moves from 60 s to 60.4 s.
            const double frames = 10 / ShowTimecode::rate(fps);
            state_.seekFilm(state_.filmTime() + (forward ? frames : -frames));
            return true;
        }
        if (modifiers != Qt::NoModifier)
            return false;
        // The counterpart is handleArrowKeyUp, called on release. Auto-repeat is not filtered on
        // the way down, so a held key calls this again for each repeat.
        state_.handleArrowKeyDown(forward ? AppState::rightArrowKeyCode : AppState::leftArrowKeyCode);
        return true;
    }
    default:
        return false;
    }
}

bool WorkspaceKeyMonitor::handleKeyUp(const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Left && event.key() != Qt::Key_Right)
        return false;
    // Held keys repeat as release and press pairs; only the real release resumes playback.
    if (event.isAutoRepeat())
        return false;
    if (QApplication::activeModalWidget() || !mainWindow_ || QApplication::activeWindow() != mainWindow_)
        return false;
    if (counted(event.modifiers()) != Qt::NoModifier)
        return false;
    QWidget* focus = mainWindow_->focusWidget();
    // Controls and text fields keep the release as they keep the press. List views are exempt
    // because handleKeyDown takes plain arrows from them, and the release has to follow.
    if ((isInteractiveControl(focus) && !qobject_cast<QAbstractItemView*>(focus)) ||
        DocumentEditing::accessibilityControlOwnsFocusIn(mainWindow_) || isAnyTextFieldActive(mainWindow_))
        return false;
    state_.handleArrowKeyUp(event.key() == Qt::Key_Right ? AppState::rightArrowKeyCode : AppState::leftArrowKeyCode);
    return true;
}

void WorkspaceKeyMonitor::handleMouseDown(const QMouseEvent& event, QObject* receiver)
{
    if (event.button() != Qt::LeftButton || !isAnyTextFieldActive(mainWindow_))
        return;
    // Qt delivers a press to the native window object before the widget. That first receiver is
    // not a QWidget and is skipped.
    auto* target = qobject_cast<QWidget*>(receiver);
    if (!target)
        return;
    // Only the focus of the clicked window is touched, so a field in another window goes on
    // editing. A press inside a text field changes nothing here.
    QWidget* window = target->window();
    if (isTextFieldOrDescendant(target))
        return;
    // The window keeps the keyboard, but no field edits any more.
    if (QWidget* focus = window->focusWidget(); focus && isTextFieldOrDescendant(focus)) {
        // With a focus proxy the keyboard passes to that widget; without one the field just gives
        // up its focus.
        if (QWidget* holder = window->focusProxy())
            holder->setFocus(Qt::MouseFocusReason);
        else
            focus->clearFocus();
    }
}
