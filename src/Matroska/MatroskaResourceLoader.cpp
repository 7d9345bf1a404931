/*
 * Opens a Matroska film and answers reads from one continuous range made of a generated header,
 * the film's own bytes and decoded PCM. The opening constructor looks for a header in the shared
 * cache, then for an index in the store, and walks the film last; during that walk readOpening()
 * can build a provisional loader on a second thread. Both constructors end in serveHeader(), which
 * must run before a read because it sets the length and the PCM regions. read() and bytes() go
 * through copy(), which compares the file's identity on each step and records a mismatch for
 * failure().
 */
#include "Matroska/MatroskaResourceLoader.h"

#include "Matroska/MatroskaIndexStore.h"
#include "Matroska/MatroskaParser.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <pthread.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>

std::function<void()> MatroskaResourceLoader::holdIndexing;

const char* const MatroskaResourceLoader::changedMessage =
    "The linked MKV changed during playback. Relink the film and prepare again.";

MatroskaResourceLoader::MatroskaResourceLoader(const std::filesystem::path& source,
                                               const std::function<bool()>& cancelled,
                                               const FirstPicture& firstPicture)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; its identity refuses it below.
    file_ = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file_ < 0) {
        // Saved at once, because building the error may itself change errno.
        const int error = errno;
        throw Error::fromErrno(error, source);
    }
    try {
        identity_ = MatroskaFileIdentity::of(file_);
        // O_NONBLOCK matters only to the open itself, so it is dropped once the identity has been
        // taken. Failing to clear it does not fail the open.
        const int flags = ::fcntl(file_, F_GETFL);
        if (flags >= 0)
            ::fcntl(file_, F_SETFL, flags & ~O_NONBLOCK);

        MatroskaHeaderCache& cache = MatroskaHeaderCache::shared();
        {
            // Held through the lookup and the whole index build, so a second open of the same film
            // waits and can then find the finished header instead of walking the film again. Opens
            // of other films that share this cache wait as well, and a waiting open notices its
            // cancellation only after it gets the lock.
            std::lock_guard lock(cache.indexLock);
            if (cancelled && cancelled())
                throw Error::cancelled();
            const std::string key = identity_.key();
            header_ = cache.find(key);
            if (!header_) {
                // An index kept from an earlier run spares reading the film again; a new one is kept for the next.
                const auto store = cache.store();
                std::optional<MatroskaIndex> index = store ? store->load(identity_, file_, cancelled) : std::nullopt;
                if (!index) {
                    // The opening is read beside the whole walk; the thread is joined (and told the index is
                    // made) before the loader is made or its failure passed on, so a provisional movie is
                    // always heard of before the outcome of the open.
                    std::jthread opening;
                    if (firstPicture)
                        opening = std::jthread([this, &firstPicture, &cancelled](std::stop_token indexed) {
                            pthread_setname_np(pthread_self(), "mkv-first-pic");
                            readOpening(firstPicture, cancelled, indexed);
                        });
                    std::function<bool()> check = cancelled ? cancelled : std::function<bool()>([] { return false; });
                    if (firstPicture && holdIndexing)
                        check = [&cancelled, hold = holdIndexing] {
                            // The hold runs first, so a cancellation made while it blocks is seen
                            // by this same check.
                            hold();
                            return cancelled && cancelled();
                        };
                    MatroskaParser parser(file_, check);
                    parser.cancelledAhead = cancelled; // the hold is the walk's alone
                    index = parser.parse();
                    // Stop before join, so the opening gives up instead of being waited for to its
                    // natural end. If parse() throws, the jthread's destructor takes the same two
                    // steps.
                    opening.request_stop();
                    if (opening.joinable())
                        opening.join();
                    if (cancelled && cancelled())
                        throw Error::cancelled();
                    // A film that changed during the walk must not leave its index in the store
                    // under the old identity.
                    if (store && MatroskaFileIdentity::of(file_) == identity_)
                        store->save(identity_, *index, parser.clusterMarks);
                }
                auto header = std::make_shared<const MatroskaHeader>(std::move(*index), cancelled);
                // Checked for a loaded index as well as a new one, and before the insert: once in
                // the cache, the header is shared with later opens of this key.
                if (!(MatroskaFileIdentity::of(file_) == identity_))
                    throw MatroskaFailure::invalidData();
                cache.insert(key, header);
                header_ = std::move(header);
            }
        }
        serveHeader(header_);
    } catch (...) {
        ::close(file_);
        // A constructor that throws never reaches the destructor, so the descriptor has to be
        // closed here.
        throw;
    }
}

MatroskaResourceLoader::MatroskaResourceLoader(int file, const MatroskaFileIdentity& identity,
                                               std::shared_ptr<const MatroskaHeader> header)
    : file_(file), identity_(identity)
{
    serveHeader(std::move(header));
}

void MatroskaResourceLoader::serveHeader(std::shared_ptr<const MatroskaHeader> header)
{
    header_ = std::move(header);
    // The regions follow each other in track order; the last ends with the payload.
    for (std::size_t i = 0; i < header_->decoded.size(); ++i) {
        // Region bounds count from the end of the header, not from the start of the resource. With
        // starts 1000 and 5000 and a payload of 9000, the regions are [1000, 5000) and [5000,
        // 9000).
        const std::uint64_t end =
            i + 1 < header_->decoded.size() ? header_->decoded[i + 1].start : header_->payloadSize;
        decoded_.push_back({header_->decoded[i].start, end, nullptr});
    }
    length_ = static_cast<std::int64_t>(header_->bytes.size() + header_->payloadSize);
}

// Runs beside the constructor's walk on the same descriptor. It uses only file_ and identity_,
// which are set before the thread starts and stay unchanged until it is joined, so it takes no
// lock.
void MatroskaResourceLoader::readOpening(const FirstPicture& firstPicture, const std::function<bool()>& cancelled,
                                         const std::stop_token& indexed) const
{
    std::shared_ptr<MatroskaResourceLoader> provisional;
    try {
        // Stops when the open is cancelled or the whole index is made.
        MatroskaParser parser(file_, [&] { return indexed.stop_requested() || (cancelled && cancelled()); });
        parser.stage = OpeningStage::firstPicture;
        std::optional<MatroskaIndex> opening = parser.parseOpening();
        if (!opening)
            return;
        // The provisional movie's player reads the opening's pictures next: asked for at once, they come in one
        // request instead of many small reads, each queued behind the large reads of the whole walk.
        std::uint64_t openingEnd = 0;
        for (const MatroskaSample& sample : opening->tracks.front().samples)
            openingEnd = std::max(openingEnd, sample.offset + sample.size);
        if (indexed.stop_requested() || (cancelled && cancelled()))
            return;
        OpeningStages::unit(OpeningStage::firstPicture);
        ::posix_fadvise(file_, 0, static_cast<off_t>(openingEnd), POSIX_FADV_WILLNEED);
        auto header = std::make_shared<const MatroskaHeader>(
            std::move(*opening), [&] { return indexed.stop_requested() || (cancelled && cancelled()); });
        // The provisional loader gets a descriptor of its own, since each loader closes the one it
        // holds and either may be destroyed first.
        const int file = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
        if (file < 0)
            return;
        provisional.reset(new MatroskaResourceLoader(file, identity_, std::move(header)));
    } catch (...) {
        return; // whatever stopped the opening stops the whole walk too, which reports it
    }
    // Once the whole index is made, the provisional movie is simply dropped. The call stands
    // outside the try, so the callback must not throw: an exception leaving this thread would end
    // the process.
    if (!indexed.stop_requested())
        firstPicture(std::move(provisional));
}

std::optional<std::string> MatroskaResourceLoader::failure() const
{
    // Set by copy() and never cleared, so one mismatch marks the loader for good.
    if (changed_)
        return std::string(changedMessage);
    return std::nullopt;
}

MatroskaResourceLoader::~MatroskaResourceLoader()
{
    ::close(file_);
}

std::vector<std::uint8_t> MatroskaResourceLoader::bytes(std::int64_t offset, std::int64_t count)
{
    // A count out of range allocates nothing; copy() then refuses it before touching the empty
    // buffer.
    std::vector<std::uint8_t> result(count > 0 && count <= stepLimit ? static_cast<std::size_t>(count) : 0);
    copy(offset, result.data(), count);
    return result;
}

void MatroskaResourceLoader::copy(std::int64_t offset, std::uint8_t* data, std::int64_t count)
{
    // The offset is bounded first, so length_ - offset cannot go negative, and comparing that with
    // count avoids the overflow that offset + count could have.
    if (offset < 0 || offset > length_ || count < 0 || count > stepLimit || length_ - offset < count)
        throw MatroskaFailure::invalidData();
    if (!(MatroskaFileIdentity::of(file_) == identity_)) {
        changed_ = true;
        throw MatroskaFailure(changedMessage);
    }

    // A read may cross from one part to the next. With a header of 500 bytes, 300 bytes at offset
    // 400 take 100 from the header and then 200 from the film's start. Payload offsets from
    // identity_.size onwards belong to the decoded regions.
    const auto prefixSize = static_cast<std::int64_t>(header_->bytes.size());
    std::int64_t position = offset;
    std::int64_t remaining = count;
    if (position < prefixSize) {
        const std::int64_t n = std::min(prefixSize - position, remaining);
        std::memcpy(data, header_->bytes.data() + position, static_cast<std::size_t>(n));
        data += n;
        position += n;
        remaining -= n;
    }
    while (remaining > 0) {
        const auto payload = static_cast<std::uint64_t>(position - prefixSize);
        std::int64_t n = 0;
        if (payload < static_cast<std::uint64_t>(identity_.size)) {
            n = std::min(identity_.size - static_cast<std::int64_t>(payload), remaining);
            if (FileSystem::readAt(file_, payload, data, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
                throw MatroskaFailure::invalidData();
        } else {
            const auto region = std::find_if(decoded_.begin(), decoded_.end(), [&](const Region& candidate) {
                return candidate.start <= payload && payload < candidate.end;
            });
            if (region == decoded_.end())
                throw MatroskaFailure::invalidData();
            n = static_cast<std::int64_t>(std::min<std::uint64_t>(region->end - payload,
                                                                  static_cast<std::uint64_t>(remaining)));
            std::vector<std::uint8_t> pcm;
            {
                // Covers the making of the track as well as the read, so two threads cannot both
                // create it. The PCM comes back in a local vector, so the copy below needs no
                // lock.
                std::lock_guard lock(decodedLock_);
                if (!region->track) {
                    const auto& entry = header_->decoded[static_cast<std::size_t>(region - decoded_.begin())];
                    // The track and its layout are the header's own, shared rather than copied; they keep
                    // the header alive.
                    region->track = std::make_unique<MatroskaPCMTrack>(
                        std::shared_ptr<const MatroskaTrack>(header_, &entry.track), entry.layout);
                }
                pcm = region->track->read(payload, n, file_);
            }
            if (pcm.size() != static_cast<std::size_t>(n))
                throw MatroskaFailure::invalidData();
            std::memcpy(data, pcm.data(), pcm.size());
        }
        data += n;
        position += n;
        remaining -= n;
    }
}

// Returns the bytes read, 0 at or past the end, and -1 on failure. A failure in a later step
// discards the whole read, though earlier steps have already written to `data`.
std::int64_t MatroskaResourceLoader::read(std::int64_t offset, std::uint8_t* data, std::int64_t length)
{
    if (offset < 0 || length < 0)
        return -1;
    if (offset >= length_ || length == 0)
        return 0;
    // Clipping the length to what is left before adding keeps the sum within length_, however
    // large a length is asked for.
    const std::int64_t end = offset + std::min(length, length_ - offset);
    try {
        for (std::int64_t at = offset; at < end;) {
            const std::int64_t step = std::min(end - at, stepLimit);
            copy(at, data + (at - offset), step);
            at += step;
        }
    } catch (const std::exception&) {
        return -1;
    }
    return end - offset;
}
