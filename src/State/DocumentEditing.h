#pragma once

#include "Platform/Cancellable.h"

#include <functional>
#include <memory>
#include <string>

class QEvent;
class QObject;
class QWidget;

// The commit-before-edit handshake: before an action reads, changes or replaces the document,
// every open editing field commits its pending entry or refuses, and one refusal stops the action.
namespace DocumentEditing {

// The notice posted on the default centre; its object is a std::shared_ptr<Request>.
inline const std::string notification = "Velmora.CommitDocumentEditing";

// Posted to the editing fields; a field whose entry is invalid sets `accepted` to false, never back.
struct Request {
    bool accepted = true;
};

// Asks every open field to commit; on a refusal beeps once and returns false (the caller stops).
bool requestCommit();
// The same, and once every field has committed, ends text editing: the focused widget lets go of
// the keyboard focus. The commit step of a panel's "Done", copy and paste.
bool commitAndEndEditing();

// Runs `commit` on every commit request until the handle ends; a false result refuses the request.
[[nodiscard]] Cancellable observeCommitRequests(std::function<bool()> commit);

// The same for an editing field: the subscription ends when `field` is destroyed.
void onDocumentCommit(QObject* field, std::function<bool()> commit);

// True when `element` is a focused widget that edits: a text or number editor, or a control whose
// accessible role is button, check box, radio button, pop-up or combo box, slider, spin box, text
// field or area, menu button, menu item or tab bar. Anything else is false.
bool accessibilityControlOwnsFocus(const QObject* element);

// True only when `window` is the active window and its focused widget is such a control; the
// window's key handling then leaves keys to that control.
bool accessibilityControlOwnsFocusIn(const QWidget* window);

// A left press or release in `window` (delivered to `receiver`, a widget of that window) clears its
// keyboard focus, which ends any text editing there. Other buttons and other windows change nothing.
void releasePointerFocus(QWidget* window, QObject* receiver, const QEvent* event);

} // namespace DocumentEditing
