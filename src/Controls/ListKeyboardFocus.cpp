/*
 * Gives a list keyboard focus through an unseen child widget that holds it on the list's behalf.
 * ListFocusHandle::install creates that view, ties its size to the list and connects its focus
 * changes to the handle's flag and signal; claim later moves the focus there. Keys arrive through
 * Qt's events, through route when a caller has the event and the focused object, or through
 * sendCommand, which makes up a press. For a key view all three ways end in the same handleKey,
 * whose true answer means the key is used up.
 */
#include "Controls/ListKeyboardFocus.h"

#include <QEvent>
#include <QKeyEvent>

namespace ListKeyboardFocus {

namespace {

bool isTransportKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_K || key == Qt::Key_Space;
}

// Follows the list's size so the key view always lies behind all of it.
class FillParent final : public QObject {
public:
    // Parented to the view, so it is deleted with it and needs no stored pointer.
    FillParent(QWidget* view, QWidget* list) : QObject(view), view_(view) { list->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            view_->setGeometry(static_cast<QWidget*>(watched)->rect());
        // False lets the list go on to process its own resize.
        return false;
    }

private:
    QWidget* view_;
};

} // namespace

KeyView::KeyView(QWidget* parent)
    : QWidget(parent)
{
    // Never the target of a click: the rows above and beside it take them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
}

void KeyView::setKeysEnabled(bool enabled)
{
    enabled_ = enabled;
    // Without a focus policy Tab skips the view, but focus already held stays, hence the
    // clearFocus below.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled && hasFocus())
        clearFocus();
}

bool KeyView::event(QEvent* event)
{
    // Menu shortcuts are offered to the focused list first; one it uses never reaches the menu.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift alone makes no chord: Ctrl+A is offered to the handler here, Shift+Down waits for
        // keyPressEvent.
        const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (chord && keysEnabled() && hasFocus() && handleKey && handleKey(*key)) {
            // The list has already acted on this key. Qt delivers an accepted override again as an
            // ordinary press, which keyPressEvent must swallow or the handler would run twice.
            consumedShortcut_ = true;
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void KeyView::keyPressEvent(QKeyEvent* event)
{
    if (std::exchange(consumedShortcut_, false)) {
        event->accept();
        return;
    }
    if (keysEnabled() && handleKey && handleKey(*event)) {
        event->accept();
        return;
    }
    event->ignore(); // on to the parent, as any unused key
}

void KeyView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (focusChanged)
        focusChanged(true);
}

void KeyView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (focusChanged)
        focusChanged(false);
}

KeyRoute route(QKeyEvent& event, QObject* focused)
{
    if (!focused)
        return KeyRoute::passThrough;
    if (auto* view = qobject_cast<KeyView*>(focused)) {
        if (!view->keysEnabled())
            return KeyRoute::passThrough;
        if (view->handleKey && view->handleKey(event))
            return KeyRoute::handled;
        // A declined Left gives transport, a declined Down passThrough.
        return isTransportKey(event.key()) ? KeyRoute::transport : KeyRoute::passThrough;
    }
    // ListKeyResponder is not a QObject, so only dynamic_cast can cross over to it.
    if (auto* drawing = dynamic_cast<ListKeyResponder*>(focused)) {
        if (!drawing->listKeysEnabled())
            return KeyRoute::passThrough;
        if (drawing->hasListKeyHandler() && drawing->handleListKey(event))
            return KeyRoute::handled;
        // The show timeline moves its own position with the arrows; only K and Space fall back.
        return event.key() == Qt::Key_K || event.key() == Qt::Key_Space ? KeyRoute::transport : KeyRoute::passThrough;
    }
    return KeyRoute::passThrough;
}

bool sendCommand(int key, Qt::KeyboardModifiers modifiers, QWidget* window)
{
    if (!window)
        return false;
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Any widget of the window will do as `window`; with nothing focused both casts yield null and
    // the answer is false.
    QWidget* focused = window->window()->focusWidget();
    if (auto* view = qobject_cast<KeyView*>(focused))
        return view->keysEnabled() && view->handleKey ? view->handleKey(event) : false;
    if (auto* drawing = dynamic_cast<ListKeyResponder*>(focused); drawing && drawing->hasListKeyHandler())
        return drawing->handleListKey(event);
    return false;
}

} // namespace ListKeyboardFocus

ListKeyboardFocus::KeyView* ListFocusHandle::install(QWidget* list, std::function<bool(QKeyEvent&)> key)
{
    auto* view = new ListKeyboardFocus::KeyView(list);
    view->setAccessibleName(list->accessibleName());
    view->setGeometry(list->rect());
    view->lower(); // behind the rows
    new ListKeyboardFocus::FillParent(view, list);
    view->handleKey = std::move(key);
    // The view belongs to the list and may outlive this handle, so the callback must not hold a
    // bare pointer.
    QPointer<ListFocusHandle> self(this);
    view->focusChanged = [self](bool focused) {
        if (self)
            self->setFocused(focused);
    };
    view_ = view;
    return view;
}

void ListFocusHandle::claim()
{
    if (!view_ || !view_->window() || !view_->window()->isVisible())
        return;
    // The flag is not set here: the view's focusInEvent reports back through the callback made in
    // install.
    view_->setFocus(Qt::MouseFocusReason);
}

void ListFocusHandle::setFocused(bool focused)
{
    if (focused_ == focused)
        return;
    focused_ = focused;
    emit focusChanged(focused);
}
