#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace velmora::test {

// Sends one mouse event to `widget` at `local`, with the window position filled in, the left
// button and the modifiers given (QTest's moves carry no modifiers).
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF local, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF scene = QPointF(widget->mapTo(widget->window(), QPoint(0, 0))) + local;
    const QPointF global = QPointF(widget->mapToGlobal(QPoint(0, 0))) + local;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, scene, global, button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A press at `from`, moves straight up or down by `dy` in steps of `stride` points, and (unless
// `release` is false) a release at the end.
inline void dragVertically(QWidget* widget, QPointF from, double dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                           bool release = true, double stride = 2)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, modifiers);
    const int moves = static_cast<int>(std::abs(dy) / stride);
    const double direction = dy < 0 ? -1 : 1;
    for (int i = 1; i <= moves; ++i)
        sendMouse(widget, QEvent::MouseMove, from + QPointF(0, direction * stride * i), modifiers);
    if (release)
        sendMouse(widget, QEvent::MouseButtonRelease, from + QPointF(0, dy), modifiers);
}

// Focuses the entry, types `text` over all of it (an empty text clears it) and commits with Return.
inline void typeAndCommit(QLineEdit* entry, const QString& text)
{
    entry->setFocus();
    entry->selectAll();
    if (text.isEmpty())
        QTest::keyClick(entry, Qt::Key_Backspace);
    QTest::keyClicks(entry, text);
    QTest::keyClick(entry, Qt::Key_Return);
}

} // namespace velmora::test
