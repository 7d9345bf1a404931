#pragma once

#include "ExportWorkflow/ExportCancelFlag.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class SerialQueue;

// What a running export has to tell the main thread: the overall fraction, which never goes back,
// and the item being written. Written on the export thread, sampled by the main thread.
class ExportReports {
public:
    // `itemChanged` runs on the export thread whenever a new item begins, so no item goes unseen.
    using ItemChanged = std::function<void(double fraction, const std::string& label)>; // fraction at the change
    explicit ExportReports(ItemChanged itemChanged = {}) : itemChanged_(std::move(itemChanged)) {}

    void progress(double fraction);
    void item(std::string label);
    std::pair<double, std::optional<std::string>> read() const;

private:
    const ItemChanged itemChanged_;
    mutable std::mutex mutex_;
    double fraction_ = 0;
    std::optional<std::string> label_;
};

// The export thread: one export's work at a time, which the main thread never waits for.
class ExportRunner {
public:
    explicit ExportRunner(std::shared_ptr<ExportCancelFlag> cancelFlag);
    // Raises the cancel flag so the running work stops at its next test, then joins the thread.
    ~ExportRunner();
    ExportRunner(const ExportRunner&) = delete;
    ExportRunner& operator=(const ExportRunner&) = delete;

    // Runs `work` on the export thread after any work queued before it.
    void start(std::function<void()> work);

private:
    std::shared_ptr<ExportCancelFlag> cancelFlag_;
    std::unique_ptr<SerialQueue> queue_; // made on first use
};
