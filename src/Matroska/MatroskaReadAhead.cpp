#include "Matroska/MatroskaReadAhead.h"

#include "Platform/Error.h"

#include <chrono>
#include <fcntl.h>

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
    for (std::thread& thread : threads_)
        thread.join();
    if (hintThread_.joinable())
        hintThread_.join();
}

bool MatroskaParser::ReadAhead::stopping()
{
    return stopped_;
}

std::unique_ptr<MatroskaParser> MatroskaParser::ReadAhead::makeReader()
{
    return std::make_unique<MatroskaParser>(file_, [this] { return stopped_.load(); });
}

void MatroskaParser::ReadAhead::hintClusters(std::uint64_t segmentStart, std::uint64_t segmentEnd)
{
    try {
        hintReader_ = makeReader();
        hintThread_ = std::thread([this, segmentStart, segmentEnd] { hint(*hintReader_, segmentStart, segmentEnd); });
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
                    if (cluster < segmentEnd - segmentStart) {
                        const std::uint64_t page = (segmentStart + cluster) / pageSize * pageSize;
                        ::posix_fadvise(file_, static_cast<off_t>(page), pageSize, POSIX_FADV_WILLNEED);
                    }
                });
            });
        });
    } catch (...) {
        // A hint that cannot be read is no hint.
    }
}

void MatroskaParser::ReadAhead::add(std::size_t number, const Element& cluster)
{
    // A reader more for each queued cluster up to the limit, so a short film starts few threads.
    if (threads_.size() < readAheadThreads) {
        try {
            readers_.push_back(makeReader());
            try {
                threads_.emplace_back([this, &reader = *readers_.back()] { work(reader); });
            } catch (...) {
                readers_.pop_back();
                throw;
            }
        } catch (const std::exception&) {
            // Without a further reader the clusters are walked by the readers there are, or by the parser.
        }
    }
    if (threads_.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{number, cluster, false, false, {}});
    }
    work_.notify_one();
}

std::optional<MatroskaParser::ClusterWalk> MatroskaParser::ReadAhead::take(std::size_t number,
                                                                          const std::function<bool()>& cancelled)
{
    // A cancelled open must not wait for a reader to finish its cluster on a slow disk; the check is asked
    // without the lock, as it may take its time.
    constexpr auto poll = std::chrono::milliseconds(2);
    std::unique_lock lock(mutex_);
    if (jobs_.empty() || jobs_.front().number != number)
        return std::nullopt;
    while (!done_.wait_for(lock, poll, [this] { return jobs_.front().done; })) {
        lock.unlock();
        if (cancelled && cancelled())
            throw Error::cancelled();
        lock.lock();
    }
    std::optional<ClusterWalk> walk;
    held_ -= jobs_.front().walk.children.size();
    if (jobs_.front().walked)
        walk = std::move(jobs_.front().walk);
    jobs_.pop_front();
    ++taken_;
    lock.unlock();
    work_.notify_one();
    return walk;
}

void MatroskaParser::ReadAhead::work(MatroskaParser& reader)
{
    std::unique_lock lock(mutex_);
    while (true) {
        // The next job to be taken is always started, so the parser never waits on a full window.
        work_.wait(lock, [this] {
            return stopping_
                   || (started_ < taken_ + jobs_.size() && started_ < taken_ + readAheadClusters
                       && (started_ == taken_ || held_ < readAheadChildren));
        });
        if (stopping_)
            return;
        // Jobs are only dropped once done, so this one stays where it is while it is walked.
        Job& job = jobs_[started_++ - taken_];
        lock.unlock();
        ClusterWalk walk;
        bool walked = false;
        try {
            reader.walkCluster(job.cluster, walk);
            walked = walk.remembered;
        } catch (...) {
            walked = false; // the parser walks it again and meets the fault itself
        }
        lock.lock();
        held_ += walk.children.size();
        job.walk = std::move(walk);
        job.walked = walked;
        job.done = true;
        done_.notify_one(); // only the parser waits for walks
    }
}
