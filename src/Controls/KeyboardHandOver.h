#pragma once

class QWidget;

// Where the keyboard goes when the widget holding it is taken away. Qt would hand it to the next
// control of the window's Tab chain (a toolbar button that the next Space presses); here it goes to
// the same control of the widget built in its place, else to the window's workspace (its focus
// proxy), else nowhere.
namespace KeyboardHandOver {

// True when the keyboard focus of `widget`'s window lies in `widget` or one of its children.
bool holdsKeyboard(const QWidget* widget);

// When `from` holds its window's keyboard: gives it to the control of `to` found by the same
// path of names (object name, accessible name, class and order among like siblings), else to the
// workspace. Call it before `from` is hidden; `to` may be none.
void pass(QWidget* from, QWidget* to);

} // namespace KeyboardHandOver
