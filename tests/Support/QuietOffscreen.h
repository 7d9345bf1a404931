#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora::test {

// The offscreen platform remarks on every window it is asked to raise or size; while one of these
// exists those remarks are dropped and every other message goes where it went before.
class QuietOffscreen {
public:
    QuietOffscreen() { previous() = qInstallMessageHandler(&filter); }
    ~QuietOffscreen() { qInstallMessageHandler(previous()); }
    QuietOffscreen(const QuietOffscreen&) = delete;
    QuietOffscreen& operator=(const QuietOffscreen&) = delete;

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (!message.startsWith("This plugin does not support") && previous())
            previous()(type, context, message);
    }
};

} // namespace velmora::test
