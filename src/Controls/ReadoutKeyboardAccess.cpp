/*
 * Exposes one segment of a readout to assistive technologies through a set of callbacks. The
 * accessible element stores no text, state or position of its own: each query runs the callbacks
 * afresh. Text and actions pass straight to the callback set, while geometry, state and window are
 * worked out here from the readout widget.
 */
#include "Controls/ReadoutKeyboardAccess.h"

#include <QWindow>

const QString ReadoutKeyboardAccess::help = QStringLiteral("Return to edit. Up or Down Arrow to adjust. Escape to leave.");

QString ReadoutKeyboardAccess::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name: return label ? label() : QString();
    case QAccessible::Value: return value ? value() : QString();
    // Linux screen readers read the description; both carry the help.
    case QAccessible::Help:
    case QAccessible::Description: return help;
    default: return {};
    }
}

QStringList ReadoutKeyboardAccess::actionNames()
{
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::increaseAction(),
            QAccessibleActionInterface::decreaseAction()};
}

bool ReadoutKeyboardAccess::perform(const QString& action) const
{
    // An unset `enabled` counts as disabled, here as in state(), so no action runs without that
    // callback.
    if (!enabled || !enabled())
        return false;
    if (action == QAccessibleActionInterface::pressAction()) {
        // A known action whose callback is unset does nothing, and the result is still true.
        if (edit)
            edit();
    } else if (action == QAccessibleActionInterface::increaseAction()) {
        if (adjust)
            adjust(1);
    } else if (action == QAccessibleActionInterface::decreaseAction()) {
        if (adjust)
            adjust(-1);
    } else {
        return false;
    }
    return true;
}

ReadoutSegmentAccessible::ReadoutSegmentAccessible(QWidget* readout, std::function<QRect()> rect,
                                                   std::function<bool()> focused, ReadoutKeyboardAccess access)
    : readout_(readout), rect_(std::move(rect)), focused_(std::move(focused)), access_(std::move(access))
{
}

QWindow* ReadoutSegmentAccessible::window() const
{
    return readout_ ? readout_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ReadoutSegmentAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(readout_.data());
}

QRect ReadoutSegmentAccessible::rect() const
{
    if (!readout_ || !rect_)
        return {};
    const QRect local = rect_();
    // Only the corner is mapped; the size stays. With the readout's origin at (100, 50) on screen,
    // a local rectangle at (20, 0) of 30 by 16 lands at (120, 50).
    return QRect(readout_->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State ReadoutSegmentAccessible::state() const
{
    QAccessible::State s;
    const bool enabled = access_.enabled && access_.enabled();
    s.disabled = !enabled;
    s.focusable = enabled;
    s.focused = enabled && focused_ && focused_();
    return s;
}

void* ReadoutSegmentAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters with two base classes: the action base has its own address inside the
    // object, which a bare `this` would miss.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}
