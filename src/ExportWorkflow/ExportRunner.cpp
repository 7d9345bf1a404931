/*
 * Runs export work on a queue of its own and carries its progress back across threads. The export
 * thread writes the fraction and the label under one mutex, and a reader takes both together as a
 * pair. The queue is made at the first start, with the priority change queued ahead of the work.
 */
#include "ExportWorkflow/ExportRunner.h"

#include "Platform/SerialQueue.h"

#include <algorithm>
#include <cmath>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Exports yield to the interface: the export thread, and the encoder threads it starts, which
// inherit its niceness, run below the main thread.
void lowerExportThreadPriority()
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    // A nice value of 0 becomes 10, while 15 stops at 19, the weakest priority Linux has.
    const int current = ::getpriority(PRIO_PROCESS, thread);
    ::setpriority(PRIO_PROCESS, thread, std::min(current + 10, 19));
}

} // namespace

void ExportReports::progress(double fraction)
{
    if (std::isnan(fraction))
        return;
    std::lock_guard lock(mutex_);
    fraction_ = std::max(fraction_, std::clamp(fraction, 0.0, 1.0));
}

void ExportReports::item(std::string label)
{
    double fraction = 0;
    {
        // The lock ends before the callback runs, so the callback can call read() without
        // deadlock.
        std::lock_guard lock(mutex_);
        if (label_ == label)
            return;
        label_ = label;
        fraction = fraction_;
    }
    if (itemChanged_)
        itemChanged_(fraction, label);
}

std::pair<double, std::optional<std::string>> ExportReports::read() const
{
    std::lock_guard lock(mutex_);
    return {fraction_, label_};
}

ExportRunner::ExportRunner(std::shared_ptr<ExportCancelFlag> cancelFlag) : cancelFlag_(std::move(cancelFlag)) {}

ExportRunner::~ExportRunner()
{
    if (queue_) {
        cancelFlag_->setValue(true);
        queue_.reset();
    }
}

void ExportRunner::start(std::function<void()> work)
{
    if (!queue_) {
        queue_ = std::make_unique<SerialQueue>("com.velmora.export");
        queue_->async(lowerExportThreadPriority);
    }
    queue_->async(std::move(work));
}
