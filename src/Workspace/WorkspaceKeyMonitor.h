#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class AppState;
class QKeyEvent;
class QMouseEvent;
class QWidget;

// The main window's single-key shortcuts (Space, Return, K, N, the streamer, punch and flutter
// letters, the arrows) and the rule that a click outside a text field ends its editing. One
// application-wide event filter sees every key and left click before any widget does; it acts and
// swallows the event, or lets it go on untouched. Keys with a menu shortcut (Ctrl+S, Ctrl+Z, ...)
// are the menu's.
class WorkspaceKeyMonitor : public QObject {
    Q_OBJECT

public:
    // Installs itself on the application; `mainWindow` is the window whose shortcuts these are.
    WorkspaceKeyMonitor(AppState& state, QWidget* mainWindow);
    ~WorkspaceKeyMonitor() override;

    // True when the key was acted on and must go no further.
    bool handleKeyDown(const QKeyEvent& event);
    bool handleKeyUp(const QKeyEvent& event);
    // Ends text editing when a left click lands outside every text field; the click always goes on.
    void handleMouseDown(const QMouseEvent& event, QObject* receiver);

    // Focus tests shared with the menus and the workspace.
    static bool isTextEditor(const QWidget* widget);            // a field that takes typing
    static bool isTextFieldOrDescendant(const QWidget* widget); // the widget or one of its parents is one
    static bool isAnyTextFieldActive(const QWidget* mainWindow);
    static bool isInteractiveControl(const QWidget* widget);    // buttons, sliders, readouts, fields
    static bool isListFocusOwner(const QWidget* widget);        // a keyboard-navigable list or the show timeline

    // Keys within this long after a menu closed are left alone (the key that closed it).
    static constexpr qint64 menuCloseGraceMs = 150;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& state_;
    QPointer<QWidget> mainWindow_;
    QElapsedTimer sinceMenuClosed_;
};
