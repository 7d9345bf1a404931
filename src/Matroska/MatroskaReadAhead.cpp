#include "Matroska/MatroskaReadAhead.h"

#include <pthread.h>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace {

enum : std::uint64_t {
    idSeekHead = 0x114D9B74,
    idSeek = 0x4DBB,
    idSeekID = 0x53AB,
    idSeekPosition = 0x53AC,
    idCues = 0x1C53BB6B,
    idCuePoint = 0xBB,
    idCueTrackPositions = 0xB7,
    idCueClusterPosition = 0xF1,
    idCluster = 0x1F43B675,
};

constexpr std::uint64_t pageSize = 4096;

} // namespace

MatroskaParser::ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopped_ = true;
    }
    work_.notify_all();
    {
        std::lock_guard lock(streamMutex_);
    }
    streamMore_.notify_all();
    {
        std::lock_guard lock(hintMutex_);
    }
    hintRoom_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    if (hintThread_.joinable())
        hintThread_.join();
    if (streamThread_.joinable())
        streamThread_.join();
}

bool MatroskaParser::ReadAhead::stopping()
{
    return stopped_ || (cancelled_ && cancelled_());
}

std::unique_ptr<MatroskaParser> MatroskaParser::ReadAhead::makeReader(OpeningStage stage)
{
    auto reader = std::make_unique<MatroskaParser>(file_, [this] { return stopping(); });
    reader->stage = stage;
    return reader;
}

void MatroskaParser::ReadAhead::hintClusters(std::uint64_t segmentStart, std::uint64_t segmentEnd)
{
    try {
        hintReader_ = makeReader(OpeningStage::hints);
        hintThread_ = std::thread([this, segmentStart, segmentEnd] {
            pthread_setname_np(pthread_self(), "mkv-cue-hints");
            hint(*hintReader_, segmentStart, segmentEnd);
        });
    } catch (const std::exception&) {
        // Without the hint the clusters are only read when the walk reaches them.
    }
}

void MatroskaParser::ReadAhead::hint(MatroskaParser& reader, std::uint64_t segmentStart, std::uint64_t segmentEnd)
{
    // Each loop reads the children of one element; any fault ends the hint.
    const auto children = [&](const Element& parent, auto&& each) {
        for (std::uint64_t position = parent.start; position < parent.end && !stopping();) {
            const Element child = reader.element(position, parent.end);
            if (child.unknown)
                return;
            each(child);
            position = child.end;
        }
    };
    try {
        // The SeekHead that names the Cues comes before the first cluster.
        std::optional<std::uint64_t> cues;
        for (std::uint64_t position = segmentStart; position < segmentEnd && !cues && !stopping();) {
            const Element child = reader.element(position, segmentEnd);
            if (child.unknown || child.id == idCluster)
                return;
            if (child.id == idSeekHead)
                children(child, [&](const Element& seek) {
                    if (seek.id != idSeek)
                        return;
                    std::optional<std::uint64_t> id;
                    std::optional<std::uint64_t> at;
                    children(seek, [&](const Element& field) {
                        if (field.id == idSeekID)
                            id = reader.uint(field);
                        else if (field.id == idSeekPosition)
                            at = reader.uint(field);
                    });
                    if (id == idCues && at && *at < segmentEnd - segmentStart)
                        cues = segmentStart + *at;
                });
            position = child.end;
        }
        if (!cues)
            return;
        const Element cueList = reader.element(*cues, segmentEnd);
        if (cueList.id != idCues || cueList.unknown)
            return;
        std::vector<std::uint64_t> pages; // in the Cues' order, which is the films' order of clusters
        children(cueList, [&](const Element& point) {
            if (point.id != idCuePoint)
                return;
            children(point, [&](const Element& positions) {
                if (positions.id != idCueTrackPositions)
                    return;
                children(positions, [&](const Element& field) {
                    if (field.id != idCueClusterPosition)
                        return;
                    const std::uint64_t cluster = reader.uint(field);
                    const std::uint64_t page = (segmentStart + cluster) / pageSize * pageSize;
                    if (cluster < segmentEnd - segmentStart && (pages.empty() || pages.back() != page))
                        pages.push_back(page);
                });
            });
        });
        // A page counts as reached once a cluster found ends past it; one out of order is only counted late.
        std::size_t reached = 0;
        for (std::size_t next = 0; next < pages.size(); ++next) {
            {
                std::unique_lock lock(hintMutex_);
                hintRoom_.wait(lock, [&] {
                    for (const std::uint64_t found = foundTo_; reached < next && pages[reached] < found;)
                        ++reached;
                    return next - reached < readAheadHints || streaming_ || stopping();
                });
            }
            if (streaming_ || stopping())
                return;
            if (pages[next] + pageSize <= foundTo_)
                continue; // the walk has read it already
            OpeningStages::unit(OpeningStage::hints);
            ::posix_fadvise(file_, static_cast<off_t>(pages[next]), pageSize, POSIX_FADV_WILLNEED);
        }
    } catch (...) {
        // A hint that cannot be read is no hint.
    }
}

void MatroskaParser::ReadAhead::add(std::size_t number, const Element& cluster)
{
    // A reader more for each queued cluster up to the limit, so a short film starts few threads.
    if (threads_.size() < readAheadThreads) {
        try {
            readers_.push_back(makeReader(OpeningStage::readAhead));
            try {
                threads_.emplace_back([this, &reader = *readers_.back()] {
                    pthread_setname_np(pthread_self(), "mkv-read-ahead");
                    work(reader);
                });
            } catch (...) {
                readers_.pop_back();
                throw;
            }
        } catch (const std::exception&) {
            // Without a further reader the clusters are walked by the readers there are, or by the parser.
        }
    }
    if (hintThread_.joinable()) {
        {
            std::lock_guard lock(hintMutex_);
            foundTo_ = cluster.end;
        }
        hintRoom_.notify_one();
    }
    if (threads_.empty())
        return;
    stream(cluster);
    bool startable = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{number, cluster, false, false, false, {}});
        startable = canStart();
    }
    // Readers waiting on a full window are not woken for a job they may not start.
    if (startable)
        work_.notify_one();
    if (streaming_)
        walkBehind();
}

void MatroskaParser::ReadAhead::walkBehind()
{
    // A cancelled opening walks no further cluster: its reads would each fail at once, one cluster after another.
    while (!stopping()) {
        std::unique_lock lock(mutex_);
        if (stopping_ || !canStart()
            || jobs_.back().cluster.end - jobs_[started_ - dropped_].cluster.start <= walkBacklog)
            return;
        if (!backlogReader_) {
            lock.unlock();
            try {
                backlogReader_ = makeReader(OpeningStage::walk);
            } catch (const std::exception&) {
                return; // the readers walk them all
            }
            continue;
        }
        walkNext(*backlogReader_, lock);
        ++walkedBehind_;
    }
}

bool MatroskaParser::ReadAhead::canStart() const
{
    return started_ < dropped_ + jobs_.size() && started_ < taken_ + clusterLimit()
           && (started_ == taken_ || held_ < childLimit());
}

void MatroskaParser::ReadAhead::stream(const Element& cluster)
{
    if (!streamThread_.joinable()) {
        const std::uint64_t bytes = walkedBytes_.load(std::memory_order_relaxed);
        if (bytes < denseSample || walkedChildren_.load(std::memory_order_relaxed) * denseBytes < bytes)
            return;
        struct stat status {};
        if (::fstat(file_, &status) != 0)
            return; // the walks read page by page
        fileSize_ = static_cast<std::uint64_t>(status.st_size);
        asked_ = cluster.start / pageSize * pageSize;
        streamTarget_ = cluster.end + streamAhead;
        try {
            streamThread_ = std::thread([this] {
                pthread_setname_np(pthread_self(), "mkv-fetch-ahead");
                fetchAhead();
            });
        } catch (const std::exception&) {
            return; // the walks read page by page
        }
        {
            // The readers may now walk the whole film ahead: wake those waiting on the narrower window.
            std::lock_guard lock(mutex_);
            streaming_ = true;
        }
        work_.notify_all();
    } else {
        // The fetching thread is woken only when the walk has gone a read's length on.
        const std::uint64_t target = cluster.end + streamAhead;
        if (target >= streamTarget_.load(std::memory_order_relaxed) + streamChunk) {
            {
                std::lock_guard lock(streamMutex_);
                streamTarget_ = target;
            }
            streamMore_.notify_one();
        }
    }
    // Whatever the fetching thread has asked for, the cluster and what follows it are asked for in large reads
    // before a reader or the parser reads them.
    while (!stopping()) {
        const std::optional<std::uint64_t> from = claimRead(cluster.end + walkAhead);
        if (!from)
            break;
        OpeningStages::unit(OpeningStage::walk);
        ::posix_fadvise(file_, static_cast<off_t>(*from), static_cast<off_t>(streamChunk), POSIX_FADV_WILLNEED);
    }
}

std::optional<std::uint64_t> MatroskaParser::ReadAhead::claimRead(std::uint64_t to)
{
    std::uint64_t from = asked_.load();
    while (from < std::min(to, fileSize_)) {
        if (asked_.compare_exchange_weak(from, from + streamChunk))
            return from;
    }
    return std::nullopt;
}

void MatroskaParser::ReadAhead::fetchAhead()
{
    // Only a hint: whatever it fetches or fails to fetch, the walks read the same bytes. On a thread of its own,
    // as asking the kernel to fetch waits while it takes each read in hand.
    const std::uint64_t size = fileSize_;
    using Clock = std::chrono::steady_clock;
    struct Asked {
        std::uint64_t from = 0;
        Clock::time_point at;
    };
    std::deque<Asked> inFlight; // in the order asked
    std::unique_lock lock(streamMutex_);
    while (true) {
        // Past the film's end there is nothing to fetch: the thread waits for the stop.
        streamMore_.wait(lock, [&] { return stopped_.load() || asked_ < std::min(streamTarget_.load(), size); });
        if (stopped_)
            return;
        const std::uint64_t target = std::min(streamTarget_.load(), size);
        lock.unlock();
        while (asked_ < target && !stopping()) {
            if (inFlight.size() >= streamInFlight / streamChunk) {
                const Asked& oldest = inFlight.front();
                if (!inMemory(file_, oldest.from, std::min(size, oldest.from + streamChunk))
                    && Clock::now() - oldest.at < arrivalLimit) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    continue;
                }
                inFlight.pop_front();
            }
            const std::optional<std::uint64_t> from = claimRead(target);
            if (!from)
                break; // the parser asked for the rest
            OpeningStages::unit(OpeningStage::fetchAhead);
            ::posix_fadvise(file_, static_cast<off_t>(*from), static_cast<off_t>(streamChunk), POSIX_FADV_WILLNEED);
            inFlight.push_back({*from, Clock::now()});
        }
        lock.lock();
    }
}

void MatroskaParser::ReadAhead::dropTaken()
{
    while (!jobs_.empty() && jobs_.front().taken && jobs_.front().done) {
        jobs_.pop_front();
        ++dropped_;
    }
}

std::optional<MatroskaParser::ClusterWalk> MatroskaParser::ReadAhead::take(std::size_t number)
{
    std::unique_lock lock(mutex_);
    if (jobs_.empty() || number < jobs_.front().number || number - jobs_.front().number >= jobs_.size())
        return std::nullopt;
    Job& job = jobs_[number - jobs_.front().number];
    job.taken = true;
    ++taken_;
    std::optional<ClusterWalk> walk;
    if (!job.done) {
        // Not started: no reader will; started: its reader's walk is dropped when it is done.
        if (started_ < taken_) {
            started_ = taken_;
            job.done = true;
        }
    } else {
        held_ -= job.walk.children.size();
        if (job.walked)
            walk = std::move(job.walk);
    }
    dropTaken();
    // Readers that wait on a full window are woken together once a batch of jobs may start (or the next to be
    // taken may), not one for every job taken.
    const bool wake = canStart() && (started_ == taken_ || started_ + wakeBatch <= taken_ + clusterLimit());
    lock.unlock();
    if (wake)
        work_.notify_all();
    return walk;
}

void MatroskaParser::ReadAhead::work(MatroskaParser& reader)
{
    std::unique_lock lock(mutex_);
    while (true) {
        // The next job to be taken may always be started, so a walk is under way where the parser is.
        work_.wait(lock, [this] { return stopping_ || canStart(); });
        if (stopping_)
            return;
        walkNext(reader, lock);
    }
}

void MatroskaParser::ReadAhead::walkNext(MatroskaParser& reader, std::unique_lock<std::mutex>& lock)
{
    // Jobs are only dropped once done, so this one stays where it is while it is walked.
    Job& job = jobs_[started_++ - dropped_];
    lock.unlock();
    ClusterWalk walk;
    bool walked = false;
    try {
        reader.walkCluster(job.cluster, walk);
        walked = walk.remembered;
    } catch (...) {
        walked = false; // the parser walks it again and meets the fault itself
    }
    walkedChildren_.fetch_add(walk.children.size(), std::memory_order_relaxed);
    walkedBytes_.fetch_add(job.cluster.end - job.cluster.start, std::memory_order_relaxed);
    lock.lock();
    job.done = true;
    if (job.taken) {
        dropTaken(); // the parser walked it itself
        return;
    }
    held_ += walk.children.size();
    job.walk = std::move(walk);
    job.walked = walked;
}
