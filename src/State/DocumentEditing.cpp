/*
 * Runs the commit handshake between actions and open editing fields, and answers which widget
 * holds the keyboard. A request travels as a shared object through the notification centre; each
 * observer runs its commit and may lower the flag, which the requester reads as soon as the post
 * returns, so observers have to answer during the post. The focus helpers build on Qt's focus
 * state and keep no state of their own.
 */
#include "State/DocumentEditing.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserInteraction.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <array>

namespace DocumentEditing {

// With no field observing, the flag keeps its initial true and the request succeeds.
bool requestCommit()
{
    auto request = std::make_shared<Request>();
    NotificationCenter::defaultCenter().post(notification, request);
    if (request->accepted)
        return true;
    UserInteraction::current().beep();
    return false;
}

bool commitAndEndEditing()
{
    if (!requestCommit())
        return false;
    // Reached only after all fields accepted, so a refused entry keeps its focus.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    return true;
}

Cancellable observeCommitRequests(std::function<bool()> commit)
{
    return NotificationCenter::defaultCenter().observe(
        notification, [commit = std::move(commit)](const Notification& posted) {
            // The pointer form of any_cast yields null for another type instead of throwing, and
            // it matches only the exact shared_ptr type that requestCommit posts.
            const auto* request = std::any_cast<std::shared_ptr<Request>>(&posted.object);
            if (!request || !*request)
                return;
            // The flag is only ever lowered: if the second of three fields refuses, the third
            // still commits its entry, yet the request stays refused.
            if (!commit())
                (*request)->accepted = false;
        });
}

namespace {

// Holds a field's subscription for as long as the field lives.
class CommitSubscription final : public QObject {
public:
    // Having the field as QObject parent makes Qt delete this object with it, which also destroys
    // the handle.
    CommitSubscription(QObject* field, Cancellable subscription)
        : QObject(field), subscription_(std::move(subscription))
    {
    }

private:
    Cancellable subscription_;
};

bool hasEditingRole(QWidget* widget)
{
    static constexpr std::array roles{
        QAccessible::Button,     QAccessible::CheckBox,     QAccessible::RadioButton,    QAccessible::ButtonDropDown,
        QAccessible::ComboBox,   QAccessible::Slider,       QAccessible::SpinBox,        QAccessible::EditableText,
        QAccessible::ButtonMenu, QAccessible::MenuItem,     QAccessible::PageTabList,
    };
    // Widgets without an accessible interface count as not editing.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return false;
    return std::find(roles.begin(), roles.end(), accessible->role()) != roles.end();
}

} // namespace

void onDocumentCommit(QObject* field, std::function<bool()> commit)
{
    if (!field)
        return;
    new CommitSubscription(field, observeCommitRequests(std::move(commit)));
}

bool accessibilityControlOwnsFocus(const QObject* element)
{
    // The const_cast is needed because the accessibility query takes a non-const object; nothing
    // is changed through it.
    auto* widget = qobject_cast<QWidget*>(const_cast<QObject*>(element));
    if (!widget || !widget->hasFocus())
        return false;
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
        return true;
    return hasEditingRole(widget);
}

bool accessibilityControlOwnsFocusIn(const QWidget* window)
{
    // The application-wide focus widget belongs to the active window, so this test must come
    // first. A null focus widget then gives false.
    if (!window || QApplication::activeWindow() != window->window())
        return false;
    return accessibilityControlOwnsFocus(QApplication::focusWidget());
}

void releasePointerFocus(QWidget* window, QObject* receiver, const QEvent* event)
{
    if (!window || !receiver || !event)
        return;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return;
    // The cast relies on the type check above: both accepted types are delivered as QMouseEvent.
    if (static_cast<const QMouseEvent*>(event)->button() != Qt::LeftButton)
        return;
    auto* target = qobject_cast<QWidget*>(receiver);
    if (!target || target->window() != window->window())
        return;
    if (QWidget* focused = window->window()->focusWidget())
        focused->clearFocus();
}

} // namespace DocumentEditing
