#pragma once

#include <mutex>

// The cancel request of the running export: set on the main thread, read by the export threads.
// Every read and write of the flag happens under its own lock.
class ExportCancelFlag {
public:
    bool value() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void setValue(bool value)
    {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = false;
};
