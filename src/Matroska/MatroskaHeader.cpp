/*
 * Turns a film's index into the movie prefix that is served ahead of its payload, and keeps recent
 * results in memory. Each DTS or AC-3 track is given a PCM region behind the file's own bytes; the
 * compressed track is set aside for decoding, and the prefix is written from the replaced one. The
 * file identity supplies the cache key, so a changed file misses the cache. `mutex_` guards the
 * cache's list, cost and store for the length of one call.
 */
#include "Matroska/MatroskaHeader.h"

#include "Matroska/MatroskaAudio.h"
#include "Matroska/MatroskaIndexStore.h"
#include "Matroska/MatroskaMovie.h"
#include "Matroska/OpeningStages.h"
#include "Platform/Error.h"

#include <sys/stat.h>

MatroskaFileIdentity MatroskaFileIdentity::of(int fd)
{
    struct stat status {};
    // Asking the descriptor and not a path ties the identity to the file actually open, even if
    // its name is later given to another.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        throw MatroskaFailure::invalidData();
    MatroskaFileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNS = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    // The change time is kept too because programs can set a modification time back, while the
    // system updates this one itself.
    identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    identity.changedNS = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

std::string MatroskaFileIdentity::key() const
{
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(size) + ":"
           + std::to_string(modifiedSeconds) + ":" + std::to_string(modifiedNS) + ":"
           + std::to_string(changedSeconds) + ":" + std::to_string(changedNS);
}

MatroskaHeader::MatroskaHeader(MatroskaIndex index, const std::function<bool()>& cancelled)
{
    // Regions are stacked from the end of the file. For a file of 1,000 bytes and regions of 400
    // and 200, they start at 1000 and 1400, and the payload is 1,600 bytes.
    std::uint64_t start = index.size;
    for (MatroskaTrack& track : index.tracks) {
        if (track.codec != "A_DTS" && track.codec != "A_AC3")
            continue;
        if (cancelled && cancelled())
            throw Error::cancelled();
        OpeningStages::unit(OpeningStage::header);
        const MatroskaAudioDecoder available(track.codec); // a codec the module lacks is refused here
        auto layout = std::make_shared<const MatroskaPCMLayout>(track, start);
        // Must be made before `track` is moved into `decoded`, since it is copied from it.
        MatroskaTrack movieTrack = layout->movieTrack(track);
        decoded.push_back({std::move(track), start, layout});
        track = std::move(movieTrack);
        start = layout->end();
    }
    // Set before the prefix is written, so that the writer sees a size that includes the PCM
    // regions.
    index.size = start;
    duration = index.duration;
    bytes = MatroskaMovie::header(index, cancelled);
    payloadSize = start;
    for (const MatroskaTrack& track : index.tracks)
        if (track.kind == 1) {
            // The first video track decides: a default duration of 0.04 s gives 25 frames per
            // second.
            frameRate = 1.0 / track.defaultDuration;
            break;
        }
}

std::int64_t MatroskaHeader::cost() const
{
    std::int64_t samples = 0;
    std::int64_t runs = 0;
    for (const Decoded& entry : decoded) {
        samples += static_cast<std::int64_t>(entry.track.samples.size());
        runs += static_cast<std::int64_t>(entry.layout->runCount());
    }
    // On a 64-bit build a MatroskaSample takes 40 bytes with padding, and a run of three 8-byte
    // fields takes 24.
    return static_cast<std::int64_t>(bytes.size()) + 40 * samples + 24 * runs;
}

MatroskaHeaderCache& MatroskaHeaderCache::shared()
{
    static MatroskaHeaderCache cache;
    return cache;
}

void MatroskaHeaderCache::setStoreFolder(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(mutex_);
    store_ = folder ? std::make_shared<const MatroskaIndexStore>(std::move(*folder)) : nullptr;
}

std::shared_ptr<const MatroskaIndexStore> MatroskaHeaderCache::store()
{
    std::lock_guard lock(mutex_);
    return store_;
}

std::shared_ptr<const MatroskaHeader> MatroskaHeaderCache::find(const std::string& key)
{
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        if (entry->key == key) {
            // Splicing relinks the node without copying it, which makes it the most recently used
            // entry.
            entries_.splice(entries_.begin(), entries_, entry);
            return entries_.front().header;
        }
    return nullptr;
}

void MatroskaHeaderCache::insert(const std::string& key, std::shared_ptr<const MatroskaHeader> header)
{
    std::lock_guard lock(mutex_);
    // An entry with the same key is removed along with its cost, so keys stay unique and the total
    // is not counted twice.
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        if (entry->key == key) {
            totalCost_ -= entry->cost;
            entries_.erase(entry);
            break;
        }
    // Read before `header` is moved into the entry.
    const std::int64_t cost = header->cost();
    entries_.push_front({key, std::move(header), cost});
    totalCost_ += cost;
    // A header over the whole limit is still served to the film that built it, just not kept.
    while (!entries_.empty() && (entries_.size() > countLimit || totalCost_ > costLimit)) {
        totalCost_ -= entries_.back().cost;
        entries_.pop_back();
    }
}
