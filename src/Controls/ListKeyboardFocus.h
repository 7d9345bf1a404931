#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

// Keyboard focus for lists and lanes the application draws itself. An invisible key view lies
// behind the list: clicks pass through it to the rows, and while it has focus every key goes first
// to the list's handler; keys the list declines go on their way, and the transport keys (Left,
// Right, K, Space) still reach the window's shortcuts.
namespace ListKeyboardFocus {

// The key view behind a list.
class KeyView final : public QWidget {
    Q_OBJECT
public:
    explicit KeyView(QWidget* parent = nullptr);

    std::function<bool(QKeyEvent&)> handleKey; // true when the list used the key
    std::function<void(bool)> focusChanged;

    void setKeysEnabled(bool enabled);
    bool keysEnabled() const { return enabled_ && isEnabled(); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool enabled_ = true;
    bool consumedShortcut_ = false;
};

// What another drawn view with list keys of its own offers (the show timeline's drawing).
class ListKeyResponder {
public:
    virtual ~ListKeyResponder() = default;
    virtual bool listKeysEnabled() const = 0;
    // True when the view used the key; an absent handler is none.
    virtual bool handleListKey(QKeyEvent& event) = 0;
    virtual bool hasListKeyHandler() const = 0;
};

enum class KeyRoute {
    handled,     // the focused list used the key
    transport,   // the focused list declined a transport key: the window's shortcuts take it
    passThrough, // none of a focused list's business
};

// Where a key goes given the widget that has keyboard focus (none: passThrough).
KeyRoute route(QKeyEvent& event, QObject* focused);

// Delivers a menu command (Select All: A with Control; Delete: Backspace) to the focused list of
// `window` as a key press; true when a focused list or show timeline used it.
bool sendCommand(int key, Qt::KeyboardModifiers modifiers, QWidget* window);

} // namespace ListKeyboardFocus

// A list's claim on keyboard focus and whether it has it. The list owns the handle; its rows claim
// focus on a click and read `isFocused` to draw their focused look.
class ListFocusHandle final : public QObject {
    Q_OBJECT
public:
    explicit ListFocusHandle(QObject* parent = nullptr) : QObject(parent) {}

    bool isFocused() const { return focused_; }
    ListKeyboardFocus::KeyView* view() const { return view_; }

    // Makes a key view behind `list` (filling it, below its rows) that hands keys to `key`.
    ListKeyboardFocus::KeyView* install(QWidget* list, std::function<bool(QKeyEvent&)> key);
    // The key view takes the window's keyboard focus; nothing before the list is in a window.
    void claim();

signals:
    void focusChanged(bool focused);

private:
    void setFocused(bool focused);

    QPointer<ListKeyboardFocus::KeyView> view_;
    bool focused_ = false;
};
