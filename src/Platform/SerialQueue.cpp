/*
 * Runs queued tasks one after another on a thread owned by the queue, and keeps one such queue,
 * made on first use, for closing work. Callers push entries under the mutex and wake the worker
 * loop, which takes the earliest due entry and runs it with the mutex released. The destructor
 * sets the stop flag, wakes the worker and joins it.
 */
#include "Platform/SerialQueue.h"

#include <pthread.h>

#include <atomic>

#include <system_error>

namespace {

SerialQueue::StartHook& startHook()
{
    static SerialQueue::StartHook hook;
    return hook;
}

} // namespace

void SerialQueue::setStartHook(StartHook hook) { startHook() = std::move(hook); }

SerialQueue::SerialQueue(std::string label) : label_(std::move(label))
{
    if (const StartHook& hook = startHook())
        if (const int refused = hook(label_))
            throw std::system_error(refused, std::generic_category(), "thread start");
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SerialQueue::async(std::function<void()> task)
{
    asyncAfter(0, std::move(task));
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> task)
{
    // A negative or NaN delay fails the comparison and counts as 0.
    const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard guard(mutex_);
        tasks_.push(Entry{Clock::now() + delay, nextOrder_++, std::move(task)});
    }
    wake_.notify_all();
}

bool SerialQueue::idle()
{
    std::lock_guard guard(mutex_);
    return !running_ && tasks_.empty();
}

void SerialQueue::sync(const std::function<void()>& task)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        // Setting and signalling under the mutex keeps the waiter from returning, and so
        // destroying these locals, before notify_all is finished.
        std::lock_guard guard(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock wait(doneMutex);
    doneSignal.wait(wait, [&] { return done; });
}

void SerialQueue::run()
{
    // Linux limits thread names to 15 characters; keep the end, which is the distinctive part.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());

    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty()) {
            if (stopping_)
                return;
            wake_.wait(lock);
            continue;
        }
        const auto due = tasks_.top().due;
        if (due > Clock::now()) {
            if (stopping_)
                return; // only delayed tasks remain
            wake_.wait_until(lock, due);
            continue;
        }
        // top() is const, hence the cast; moving the task out leaves due and order intact, which
        // is all that pop compares.
        auto task = std::move(const_cast<Entry&>(tasks_.top()).task);
        tasks_.pop();
        running_ = true;
        // Unlocked, so that the task itself may queue more work.
        lock.unlock();
        task();
        task = nullptr; // what the task held goes before the queue counts as idle
        lock.lock();
        running_ = false;
    }
}

namespace {

std::atomic<SerialQueue*> closingQueueMade{nullptr};

} // namespace

SerialQueue& closingQueue()
{
    static SerialQueue queue("com.qorvane.Velmora.closing");
    closingQueueMade = &queue;
    return queue;
}

bool closingQueueIdle()
{
    // Reads the pointer rather than calling closingQueue(), which would start the thread just to
    // ask.
    SerialQueue* queue = closingQueueMade;
    return !queue || queue->idle();
}
