#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Hears SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in a terminal, a closed terminal) on the main loop.
// The handler only writes the signal's number into a pipe, which is all a signal handler may safely do;
// the pipe's reading end wakes the main loop, where `received` is emitted. One watcher a process; the
// signals' earlier handling comes back when it is destroyed, so a second signal during the ending that
// follows still ends the process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (a pipe could be made and no other watcher exists).
    bool isWatching() const { return notifier_ != nullptr; }

    Q_SIGNAL void received(int signal);

private:
    void readSignals();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
