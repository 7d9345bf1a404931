#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace velmora::test {

// Runs the main loop until the condition holds; false once `timeoutMs` have passed without it.
// The limit is generous: a sanitized run on a busy machine opens films and writes files many
// times slower, and the wait ends as soon as the condition holds.
template <typename Condition>
bool runMainLoopUntil(Condition condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace velmora::test
