#pragma once

#include "Matroska/MatroskaParser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Walks a parser's clusters ahead of it, in the order they were found, each walk by one of several readers with
// a thread and a read window of their own. The parser takes the walks in the same order; a walk that met any
// fault is not handed over, so the parser walks that cluster itself and fails exactly where it always would.
// The parser never waits for a reader: a cluster whose walk is not done when the parser reaches it is walked by
// the parser, whose reads find what the reader has fetched or wait for the same pages, and the reader's walk is
// dropped. When the clusters walked hold their children closer than a few pages apart, the index needs nearly
// every page of the film, so the film is fetched ahead of the parser's walk in large reads, and every cluster is
// walked as its bytes arrive, while the parser is still finding the clusters: the parser then indexes the blocks
// from the walks without reading the film again.
class MatroskaParser::ReadAhead {
public:
    // `cancelled` is asked by every thread of the read-ahead before each read or hint: a cancelled opening
    // stops them at once, each after the one read it has under way, without waiting for the walk to notice.
    ReadAhead(int file, std::function<bool()> cancelled) : file_(file), cancelled_(std::move(cancelled)) {}
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts fetching the first page of each cluster the Segment's Cues name, so the parser's walk from one
    // cluster to the next finds them in memory. Only a hint: nothing it reads or fails to read changes the index.
    // The pages are asked for in a window ahead of the clusters found, refilled as the walk reaches them, so the
    // disk never holds more than readAheadHints of them queued (a cancel would wait behind every one).
    void hintClusters(std::uint64_t segmentStart, std::uint64_t segmentEnd);
    // Queues cluster `number` of the parser's list; numbers are queued in increasing order, one after another.
    void add(std::size_t number, const Element& cluster);
    // The walk of cluster `number` when a reader has done it; nothing when it was not queued, is not done yet
    // (the parser walks it itself) or met a fault. Every queued number is asked for once, in order.
    std::optional<ClusterWalk> take(std::size_t number);
    // The clusters queued so far that the parser walked itself as the readers fell behind.
    std::size_t walkedBehind() const { return walkedBehind_; }

    // The film is fetched ahead in reads of this size, at most streamAhead bytes past the cluster last queued,
    // once the clusters walked hold at least one child for every denseBytes bytes (and at least denseSample
    // bytes were walked): reading such a film page by page would fetch nearly every page in a read of its own.
    // The fetching keeps a tenth of a second or more of the disk's reading ahead of the walk, so the disk stays busy
    // while a busy machine keeps the fetching thread or the walk waiting for a core.
    static constexpr std::uint64_t streamChunk = 2097152;
    static constexpr std::uint64_t streamAhead = 268435456;
    // Of those, at most this many bytes are asked for by the fetching thread and not yet in memory, refilled as
    // they arrive: the disk reads no faster with more queued (with a quarter as many it waited for the fetching
    // thread's turns on a busy machine), and a cancel leaves it only these to finish, about a hundredth of a
    // second. A read counts as done once its pages are in memory, or after arrivalLimit (the system may have let
    // them go again).
    static constexpr std::uint64_t streamInFlight = 33554432;
    static constexpr std::chrono::milliseconds arrivalLimit{100};
    // The walk never reads past what was asked for: when the fetching thread is kept from its core, the parser
    // asks for the next large reads itself as it queues each cluster, up to walkAhead bytes past the cluster's end,
    // so the clusters found and walked are never read page by page in requests of their own that the large reads
    // would queue behind.
    static constexpr std::uint64_t walkAhead = 8388608;
    // The walks must never hold the index back: when the clusters queued and not yet started by a reader span more
    // than walkBacklog bytes (the readers kept from their cores), the parser walks the next of them itself, as a
    // reader would, before it looks for the next cluster.
    static constexpr std::uint64_t walkBacklog = 16777216;
    static constexpr std::uint64_t denseBytes = 16384;
    static constexpr std::uint64_t denseSample = 1048576;
    // The children held in walks not yet taken while the film is fetched ahead (64 bytes each); a longer film's
    // later clusters are walked once the parser takes the first ones.
    static constexpr std::size_t streamedChildren = 1048576;
    // Readers waiting on a full window are woken once this many jobs may start.
    static constexpr std::size_t wakeBatch = 64;

private:
    struct Job {
        std::size_t number = 0;
        Element cluster;
        bool done = false;
        bool walked = false;
        bool taken = false; // the parser has asked for it (and walks it itself when it was not done)
        ClusterWalk walk;
    };

    // A reader of its own for a thread: its walk stops at its next read once the read-ahead is stopping.
    std::unique_ptr<MatroskaParser> makeReader(OpeningStage stage);
    void work(MatroskaParser& reader);
    // With the lock, which it lets go while it walks: walks the next job to be started, as a reader.
    void walkNext(MatroskaParser& reader, std::unique_lock<std::mutex>& lock);
    void walkBehind(); // on the parser's thread, for each cluster queued

    void hint(MatroskaParser& reader, std::uint64_t segmentStart, std::uint64_t segmentEnd);
    void stream(const Element& cluster); // on the parser's thread, for each cluster queued
    void fetchAhead();                    // the fetching thread
    // Claims the next large read when the film is asked for to below `to` (and the file goes on): its start.
    std::optional<std::uint64_t> claimRead(std::uint64_t to);
    void dropTaken(); // with the lock: drops the leading jobs taken and done
    bool canStart() const; // with the lock: whether a reader may start the next job
    // With the lock: how far the readers may walk ahead of the parser. While the film is fetched ahead in order
    // every cluster is walked as its bytes arrive, before the parser asks for any, so its bytes are read once.
    std::size_t clusterLimit() const { return streaming_ ? maxClusters : readAheadClusters; }
    std::size_t childLimit() const { return streaming_ ? streamedChildren : readAheadChildren; }
    bool stopping(); // stopped by the parser or the opening cancelled

    int file_;
    std::function<bool()> cancelled_;
    std::mutex mutex_;
    std::condition_variable work_; // a job may be started, or stopping
    std::deque<Job> jobs_;     // queued and not yet dropped, in order
    std::size_t dropped_ = 0;  // jobs dropped from the front of jobs_ (counted from the first ever queued)
    std::size_t taken_ = 0;    // jobs taken by the parser (likewise)
    std::size_t started_ = 0;  // jobs handed to a reader or taken before one started them (likewise)
    std::size_t held_ = 0;     // children in the walks done and not yet taken
    // What the readers walked, for the choice to fetch the film ahead: children and bytes of their clusters.
    std::atomic<std::uint64_t> walkedChildren_{0};
    std::atomic<std::uint64_t> walkedBytes_{0};
    std::atomic<bool> streaming_{false}; // once set, the Cues' clusters are no longer fetched one by one
    std::mutex streamMutex_;
    std::condition_variable streamMore_; // the film is to be fetched further, or stopping
    std::atomic<std::uint64_t> streamTarget_{0}; // fetched up to here, as the walk goes on
    std::atomic<std::uint64_t> asked_{0};        // the film is asked for up to here, in large reads from where the fetching started
    std::uint64_t fileSize_ = 0;                 // set before the fetching starts
    std::unique_ptr<MatroskaParser> backlogReader_; // the parser's own, for the clusters it walks as a reader
    std::size_t walkedBehind_ = 0;                  // on the parser's thread
    std::thread streamThread_;
    bool stopping_ = false;
    std::atomic<bool> stopped_{false}; // stopping_, read by the readers' walks without the lock
    std::vector<std::unique_ptr<MatroskaParser>> readers_;
    std::vector<std::thread> threads_;
    std::unique_ptr<MatroskaParser> hintReader_;
    std::thread hintThread_;
    std::mutex hintMutex_;
    std::condition_variable hintRoom_;            // the walk found a cluster further on, or stopping
    std::atomic<std::uint64_t> foundTo_{0};       // the end of the last cluster queued
};
