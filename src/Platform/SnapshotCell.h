#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Hands immutable values from a writer to one real-time reader. The reader never locks, allocates
// or frees: it marks the value it holds, and the writer frees a replaced value only once unmarked.
// Writers must be serialised by their owner (one queue, or a mutex on the writing side).
template <class T>
class SnapshotCell {
public:
    SnapshotCell() = default;
    ~SnapshotCell()
    {
        delete current_.load();
        for (const T* old : retired_)
            delete old;
    }
    SnapshotCell(const SnapshotCell&) = delete;
    SnapshotCell& operator=(const SnapshotCell&) = delete;

    // Writer: installs the next value (or none) and frees every replaced value the reader let go.
    void publish(std::unique_ptr<const T> next)
    {
        const T* old = current_.exchange(next.release());
        if (old)
            retired_.push_back(old);
        collect();
    }

    // Writer: publishes, then waits (at most one reader pass) until the reader no longer holds the old value.
    void publishAndWait(std::unique_ptr<const T> next)
    {
        const T* old = current_.load();
        publish(std::move(next));
        while (old && hazard_.load() == old)
            std::this_thread::yield();
        collect();
    }

    // Writer: the value last published.
    const T* latest() const { return current_.load(); }

    // Reader: the current value, valid until release() or the next acquire().
    const T* acquire()
    {
        const T* value = current_.load();
        for (;;) {
            hazard_.store(value);
            const T* again = current_.load();
            if (again == value)
                return value;
            value = again;
        }
    }

    // Reader: done with the value.
    void release() { hazard_.store(nullptr); }

private:
    void collect()
    {
        const T* held = hazard_.load();
        std::erase_if(retired_, [held](const T* old) {
            if (old == held)
                return false;
            delete old;
            return true;
        });
    }

    std::atomic<const T*> current_{nullptr};
    std::atomic<const T*> hazard_{nullptr};
    std::vector<const T*> retired_;
};
