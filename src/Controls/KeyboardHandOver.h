#pragma once

#include <QMainWindow>

class QStackedWidget;
class QWidget;

// Where the keyboard goes when the widget holding it is hidden, disabled, deleted or replaced.
// Qt would hand it to the next control of the window's Tab chain (a toolbar button that the next
// Space presses, a name field the next letter types into); here it goes to the same control of
// the widget built in its place, else to the successor the widget named, else to the window's
// workspace (its focus proxy), else nowhere.
namespace KeyboardHandOver {

// True when the keyboard focus of `widget`'s window lies in `widget` or one of its children.
bool holdsKeyboard(const QWidget* widget);

// When `from` holds its window's keyboard: gives it to the control of `to` found by the same
// path of names (object name, accessible name, class and order among like siblings), else to the
// successor, else to the workspace. Call it before `from` is hidden; `to` may be none.
void pass(QWidget* from, QWidget* to);

// Names the control that takes the keyboard when `widget`, or a control inside it, goes away
// while holding it; none forgets the name, and the workspace takes it.
void setSuccessor(QWidget* widget, QWidget* successor);

// Shows another page of a stack; a keyboard on the page going away is passed, not moved by the
// stack to the first Tab stop of the new page.
void showPage(QStackedWidget* stack, QWidget* page);

// A main window that keeps the rule for every control inside it: the keyboard of a control
// hidden or disabled goes to its successor or the workspace, and with no control holding the
// keyboard of the active window (a control deleted) the workspace takes it on the next turn.
// A dialog, sheet or alert of the window gives the keyboard back to it when it closes, to the
// control that held it, else to the workspace; while one holds the window, the window brought
// forward hands the keyboard to it.
class Window : public QMainWindow {
public:
    Window();
    ~Window() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void restLater();
    void takeBackLater();
    // The visible modal window that blocks this one (application-modal, or window-modal of it), else none.
    QWidget* holder() const;
    void passToHolderLater();
};

} // namespace KeyboardHandOver
