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

// Runs `turns` turns of the main loop, each handling what is waiting without waiting for more:
// enough for queued calls, deferred refreshes and the events they post in turn.
inline void runMainLoopTurns(int turns)
{
    for (int turn = 0; turn < turns; ++turn)
        QCoreApplication::processEvents();
}

} // namespace velmora::test
