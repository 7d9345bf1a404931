#pragma once

#include "Support/WaitLimit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <string>
#include <source_location>

namespace velmora::test {

// ", inside \"<title> / <text>\"" for the modal window a wait is held in, else nothing.
inline std::string nestedLoopHolder()
{
    const QWidget* modal = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
    if (!modal)
        return {};
    QStringList words{modal->windowTitle()};
    if (const auto* box = qobject_cast<const QMessageBox*>(modal))
        words << box->text() << box->informativeText();
    words.removeAll(QString());
    return ", inside \"" + words.join(" / ").toStdString() + "\"";
}

// Runs the main loop until the condition holds; false only past the shared wait limit. A condition names the
// end of the work waited for, failures included. The loop sleeps between events rather than spin, so waiting
// tests leave the processors to the work they wait for; a timer wakes it to look at the condition every few
// milliseconds, also when nothing is posted to it. A wait that lasts a minute says where it is, so a test
// that ctest ends for its time tells which wait hung; the timer says it too while the wait is held inside a
// nested loop (a dialog nobody answers), naming the window that holds it.
template <typename Condition>
bool runMainLoopUntil(Condition condition, std::source_location where = std::source_location::current())
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    qint64 noticeAt = 60'000;
    QObject::connect(&wake, &QTimer::timeout, [&] {
        const qint64 waited = timer.elapsed();
        if (waited <= noticeAt)
            return;
        std::fprintf(stderr, "still waiting after %lld s at %s:%u%s\n", static_cast<long long>(waited / 1000),
                     where.file_name(), static_cast<unsigned>(where.line()), nestedLoopHolder().c_str());
        noticeAt += 60'000;
    });
    wake.start(5);
    while (!condition()) {
        if (timer.elapsed() > waitLimitMs)
            return false;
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
