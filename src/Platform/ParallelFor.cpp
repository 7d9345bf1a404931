#include "Platform/ParallelFor.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the caller and its helpers share; a helper that starts after all parts were taken touches
// nothing else, so it may outlive the call.
struct Parts {
    int count = 0;
    const std::function<void(int)>* work = nullptr;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;

    // Takes and runs parts until none is left.
    void take()
    {
        for (int index; (index = next.fetch_add(1)) < count;) {
            (*work)(index);
            const std::lock_guard lock(mutex);
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

void parallelFor(int count, const std::function<void(int index)>& work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    auto parts = std::make_shared<Parts>();
    parts->count = count;
    parts->work = &work;
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int i = 1; i < count; ++i)
        pool->start([parts] { parts->take(); });
    parts->take();
    std::unique_lock lock(parts->mutex);
    parts->finished.wait(lock, [&] { return parts->done == count; });
}
