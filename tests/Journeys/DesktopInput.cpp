/*
 * Queues input requests and runs each as one xdotool process, one at a time. Every public method
 * builds an argument list and hands it to send(), which starts it if nothing is running. When a
 * process finishes, its handler records any failure and starts the next entry, so the queue
 * advances only while the event loop runs.
 */
#include "Journeys/DesktopInput.h"

namespace velmora::test {

DesktopInput::DesktopInput()
{
    process_.setProgram("xdotool");
    // Merged, so readAll() below also returns what xdotool wrote to stderr.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || exitCode != 0)
            failure_ += "xdotool " + process_.arguments().join(' ') + " failed: " +
                        QString::fromLocal8Bit(process_.readAll()) + '\n';
        startNext();
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failure_ += "xdotool could not be started\n";
            // A process that never started emits no finished(), so nothing would drain the queue
            // and idle() would stay false.
            waiting_.clear();
        }
    });
}

DesktopInput::~DesktopInput()
{
    // Emptied first: finished() can fire during the wait below, and startNext() must then find
    // nothing to start.
    waiting_.clear();
    if (process_.state() != QProcess::NotRunning)
        process_.waitForFinished(5000);
}

void DesktopInput::click(QPoint screenPoint)
{
    // Moved first and waited for, so the press lands where the pointer already rests.
    send({"mousemove", "--sync", QString::number(screenPoint.x()), QString::number(screenPoint.y()), "click", "1"});
}

void DesktopInput::doubleClick(QPoint screenPoint)
{
    send({"mousemove", "--sync", QString::number(screenPoint.x()), QString::number(screenPoint.y()), "click", "--repeat",
          "2", "--delay", "60", "1"});
}

void DesktopInput::drag(QPoint from, QPoint to)
{
    // One command holds the whole drag, so no other queued input falls between press and release.
    QStringList steps{"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    // The drag protocol follows the pointer's motion: it has to pass over the target, not jump onto it.
    constexpr int stepCount = 8;
    for (int step = 1; step <= stepCount; ++step) {
        // From x 100 to 180, step 1 gives 110 and step 8 exactly 180.
        const QPoint at = from + (to - from) * step / stepCount;
        steps << "sleep" << "0.1" << "mousemove" << QString::number(at.x()) << QString::number(at.y());
    }
    steps << "sleep" << "0.3" << "mouseup" << "1";
    send(steps);
}

void DesktopInput::press(const QStringList& chords)
{
    send(QStringList{"key", "--delay", "40"} + chords);
}

void DesktopInput::type(const QString& text)
{
    // The "--" ends the options, so text beginning with a dash is still typed.
    send({"type", "--delay", "15", "--", text});
}

void DesktopInput::send(QStringList arguments)
{
    waiting_.push_back(std::move(arguments));
    if (process_.state() == QProcess::NotRunning && waiting_.size() == 1)
        startNext();
}

void DesktopInput::startNext()
{
    if (waiting_.empty())
        return;
    process_.setArguments(waiting_.front());
    waiting_.pop_front();
    process_.start();
}

} // namespace velmora::test
