#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmora::test {

// Acts on the first top-level widget of type W once the modal loop has shown it.
template <class W>
inline void whenShown(std::function<void(W&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<W*>(widget); found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*found);
                return;
            }
        }
    });
    timer->start();
}

// The offscreen platform remarks on every dialog it sizes; nothing a test needs to see.
class QuietOffscreenDialogs {
public:
    QuietOffscreenDialogs() { previous_ = qInstallMessageHandler(&filter); }
    ~QuietOffscreenDialogs() { qInstallMessageHandler(previous_); }

private:
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (!message.contains("propagateSizeHints"))
            previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace velmora::test
