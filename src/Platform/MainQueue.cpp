#include "Platform/MainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace MainQueue {

void async(std::function<void()> block)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return; // no main loop left to run it: the process is ending
    // A queued call on the application object is posted to the main thread's event queue.
    QMetaObject::invokeMethod(application, std::move(block), Qt::QueuedConnection);
}

void after(double seconds, std::function<void()> block)
{
    if (!(seconds > 0)) {
        async(std::move(block));
        return;
    }
    const int milliseconds = static_cast<int>(std::lround(std::min(seconds, 2.0e6) * 1000.0));
    // The timer must be started on the main thread, which owns it.
    async([milliseconds, block = std::move(block)]() mutable {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(), std::move(block));
    });
}

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace MainQueue
