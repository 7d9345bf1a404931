#pragma once

#include "Support/WaitLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <source_location>

namespace velmora::test {

// Runs the main loop until the condition holds; false only past the shared wait limit. A condition names the
// end of the work waited for, failures included. The loop sleeps between events rather than spin, so waiting
// tests leave the processors to the work they wait for; a timer wakes it to look at the condition every few
// milliseconds, also when nothing is posted to it. A wait that lasts a minute says where it is, so a test
// that ctest ends for its time tells which wait hung.
template <typename Condition>
bool runMainLoopUntil(Condition condition, std::source_location where = std::source_location::current())
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    qint64 noticeAt = 60'000;
    while (!condition()) {
        const qint64 waited = timer.elapsed();
        if (waited > waitLimitMs)
            return false;
        if (waited > noticeAt) {
            std::fprintf(stderr, "still waiting after %lld s at %s:%u\n", static_cast<long long>(waited / 1000),
                         where.file_name(), static_cast<unsigned>(where.line()));
            noticeAt += 60'000;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

// Runs the main loop for a stretch of wall time. Only benches, which measure time, run it: a test waits for
// the condition it needs.
inline void runMainLoopFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace velmora::test
