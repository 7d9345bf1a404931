/*
 * Counts holds in one shared, mutex-guarded record and ends the process once the count is zero.
 * Finishing first sets the ending flag, so later holds stay empty, then waits for those already
 * given, and last picks a full or a quick exit by whether the closing queue is idle.
 */
#include "Platform/ProcessEnd.h"

#include "Platform/SerialQueue.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Holds {
    std::mutex mutex;
    std::condition_variable released;
    int count = 0;
    bool ending = false;
};

// Never destroyed: a thread may still take or release a hold while the process ends.
Holds& holds()
{
    static Holds* shared = new Holds();
    return *shared;
}

} // namespace

ProcessEnd::Hold::Hold()
{
    Holds& shared = holds();
    std::lock_guard lock(shared.mutex);
    if (shared.ending)
        return;
    ++shared.count;
    held_ = true;
}

ProcessEnd::Hold::~Hold()
{
    if (!held_)
        return;
    Holds& shared = holds();
    {
        std::lock_guard lock(shared.mutex);
        --shared.count;
    }
    shared.released.notify_all();
}

void ProcessEnd::finish(int status)
{
    {
        Holds& shared = holds();
        std::unique_lock lock(shared.mutex);
        shared.ending = true;
        shared.released.wait(lock, [&] { return shared.count == 0; });
    }
    if (closingQueueIdle())
        std::exit(status);
    // quick_exit need not flush C streams, so their buffered output is written here.
    std::fflush(nullptr);
    std::quick_exit(status);
}
