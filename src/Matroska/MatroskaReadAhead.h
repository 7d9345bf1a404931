#pragma once

#include "Matroska/MatroskaParser.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Walks a parser's clusters ahead of it, in the order they were found, each walk by one of several readers with
// a thread and a read window of their own. The parser takes the walks in the same order; a walk that met any
// fault is not handed over, so the parser walks that cluster itself and fails exactly where it always would.
class MatroskaParser::ReadAhead {
public:
    explicit ReadAhead(int file) : file_(file) {}
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts fetching the first page of each cluster the Segment's Cues name, so the parser's walk from one
    // cluster to the next finds them in memory. Only a hint: nothing it reads or fails to read changes the index.
    void hintClusters(std::uint64_t segmentStart, std::uint64_t segmentEnd);
    // Queues cluster `number` of the parser's list; numbers are queued in increasing order.
    void add(std::size_t number, const Element& cluster);
    // The walk of cluster `number`, waiting for it when it is queued; nothing when it was not queued or failed.
    // While it waits, `cancelled` (the parser's) is asked every few milliseconds; throws Error::cancelled().
    std::optional<ClusterWalk> take(std::size_t number, const std::function<bool()>& cancelled);

private:
    struct Job {
        std::size_t number = 0;
        Element cluster;
        bool done = false;
        bool walked = false;
        ClusterWalk walk;
    };

    // A reader of its own for a thread: its walk stops at its next read once the read-ahead is stopping.
    std::unique_ptr<MatroskaParser> makeReader();
    void work(MatroskaParser& reader);
    void hint(MatroskaParser& reader, std::uint64_t segmentStart, std::uint64_t segmentEnd);
    bool stopping();

    int file_;
    std::mutex mutex_;
    std::condition_variable work_; // a job may be started, or stopping
    std::condition_variable done_; // a job is done
    std::deque<Job> jobs_;     // queued and not yet taken, in order
    std::size_t taken_ = 0;    // jobs taken by the parser
    std::size_t started_ = 0;  // jobs handed to a reader (counted from the first ever queued)
    std::size_t held_ = 0;     // children in the walks done and not yet taken
    bool stopping_ = false;
    std::atomic<bool> stopped_{false}; // stopping_, read by the readers' walks without the lock
    std::vector<std::unique_ptr<MatroskaParser>> readers_;
    std::vector<std::thread> threads_;
    std::unique_ptr<MatroskaParser> hintReader_;
    std::thread hintThread_;
};
