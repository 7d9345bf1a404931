#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

// A named worker thread that runs its tasks one at a time, in the order they become due.
// Destroying the queue runs every task already due, drops delayed ones and joins the thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> task);
    void asyncAfter(double seconds, std::function<void()> task);
    // Runs the task on the queue and waits for it; never call from a task of this same queue.
    void sync(const std::function<void()>& task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Whether no task is running and none is due or delayed.
    bool idle();

    // Asked before each new queue starts its thread; answering an errno value makes the start fail
    // as the system's refusal does (std::system_error). Empty by default; for tests of a machine
    // that runs out of threads, not for concurrent use.
    using StartHook = std::function<int(const std::string& label)>;
    static void setStartHook(StartHook hook);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point due;
        std::uint64_t order;
        std::function<void()> task;
        bool operator>(const Entry& other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> tasks_;
    std::uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    bool running_ = false; // a task is under way
    std::thread thread_;
};

// The process-wide queue on which film players and openings that were let go end and are destroyed, so that no
// caller (the main thread switching or closing films) waits for a decoder or a read of the film to wind down.
// What is queued there only frees memory and closes files it read: the process's end does not wait for it
// (ProcessEnd::finish).
SerialQueue& closingQueue();
// Whether the closing queue has nothing to do (also when it was never used).
bool closingQueueIdle();
