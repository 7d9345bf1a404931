/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received(), emitted from the event loop
 * instead of from a signal handler. The handler writes the signal's number as one byte into a
 * pipe, whose reading end wakes a QSocketNotifier that calls readSignals(). One watcher at a time
 * owns the pipe and the handlers.
 */
#include "Shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> watchedSignals{SIGTERM, SIGINT, SIGHUP};

// The writing end of the pipe of the one watcher; -1 while none exists. Read by the handler.
std::atomic<int> signalPipe{-1};
std::array<struct sigaction, watchedSignals.size()> earlierActions{};

extern "C" void noteSignal(int signal)
{
    // Only async-signal-safe calls: write(2) on a non-blocking pipe, errno kept for the code interrupted.
    const int saved = errno;
    const int fd = signalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // One byte is enough: SIGHUP is 1, SIGINT 2 and SIGTERM 15.
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1); // a full pipe already wakes the loop
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe without a lock");
    // A second watcher, or a failed pipe, leaves notifier_ null, and the destructor then does
    // nothing.
    if (signalPipe.load() >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    // Set before the handlers are installed, so the first signal already finds the pipe.
    signalPipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = &noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < watchedSignals.size(); ++i)
        ::sigaction(watchedSignals[i], &action, &earlierActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    // Restored before the pipe closes, so later signals do not reach noteSignal().
    for (std::size_t i = 0; i < watchedSignals.size(); ++i)
        ::sigaction(watchedSignals[i], &earlierActions[i], nullptr);
    signalPipe = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::readSignals()
{
    unsigned char numbers[16];
    // Reads until the non-blocking pipe is empty.
    for (;;) {
        const ssize_t count = ::read(pipe_[0], numbers, sizeof numbers);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}
