#include "Matroska/MatroskaParser.h"

#include "Matroska/MatroskaReadAhead.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum : std::uint64_t {
    idEBML = 0x1A45DFA3,
    idEBMLReadVersion = 0x42F7,
    idDocTypeReadVersion = 0x4285,
    idDocType = 0x4282,
    idSegment = 0x18538067,
    idVoid = 0xEC,
    idCRC32 = 0xBF,
    idCluster = 0x1F43B675,
    idInfo = 0x1549A966,
    idTracks = 0x1654AE6B,
    idCues = 0x1C53BB6B,
    idSeekHead = 0x114D9B74,
    idAttachments = 0x1941A469,
    idChapters = 0x1043A770,
    idTags = 0x1254C367,
    idTimestampScale = 0x2AD7B1,
    idDuration = 0x4489,
    idPrevUUID = 0x3CB923,
    idNextUUID = 0x3EB923,
    idTrackEntry = 0xAE,
    idEditionEntry = 0x45B9,
    idEditionFlagOrdered = 0x45DD,
    idTimestamp = 0xE7,
    idSimpleBlock = 0xA3,
    idBlockGroup = 0xA0,
    idBlock = 0xA1,
    idBlockDuration = 0x9B,
    idReferenceBlock = 0xFB,
    idCodecState = 0xA4,
    idBlockAdditions = 0x75A1,
    idDiscardPadding = 0x75A2,
};

constexpr std::uint64_t maxClusterTimestamp = 259200000000ULL;
constexpr double maxDuration = 259200;

[[noreturn]] void invalid()
{
    throw MatroskaFailure::invalidData();
}

bool isLevelOne(std::uint64_t id)
{
    switch (id) {
    case idCluster: case idInfo: case idTracks: case idCues: case idSeekHead: case idAttachments:
    case idChapters: case idTags:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

// A descriptor of the film for the walk alone. The walk reads a block's first bytes and jumps past its data,
// so the kernel's read-ahead, which takes such reads near each other's pages for one stream, would fetch several
// times the bytes the index needs; a file description of the walk's own is told its reads are sparse, leaving
// the caller's read-ahead (playback's) as it was. Anything that cannot be opened again reads through a duplicate.
int sparseDescriptor(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat again {};
        if (own >= 0 && ::fstat(own, &again) == 0 && again.st_dev == info.st_dev && again.st_ino == info.st_ino) {
            ::posix_fadvise(own, 0, 0, POSIX_FADV_RANDOM);
            return own;
        }
        if (own >= 0)
            ::close(own);
    }
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

MatroskaParser::MatroskaParser(int fd, std::function<bool()> cancelled) : cancelled(std::move(cancelled))
{
    if (fd < 0)
        throw MatroskaFailure::invalidData();
    file = sparseDescriptor(fd);
    if (file < 0)
        throw MatroskaFailure::invalidData();
    // A duplicate shares the caller's offset, so it is put back after measuring.
    const off_t current = ::lseek(file, 0, SEEK_CUR);
    const off_t end = ::lseek(file, 0, SEEK_END);
    if (current < 0 || end < 0) {
        const int error = errno;
        std::error_code ignored;
        const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file), ignored);
        ::close(file);
        throw Error::fromErrno(error, path);
    }
    ::lseek(file, current, SEEK_SET);
    size = static_cast<std::uint64_t>(end);
    if (size < 16 || size > 1099511627776ULL) {
        ::close(file);
        throw MatroskaFailure::invalidData();
    }
}

MatroskaParser::~MatroskaParser()
{
    readAhead.reset(); // its readers stop before the file goes
    ::close(file);
}

std::span<const std::uint8_t> MatroskaParser::read(std::uint64_t offset, std::uint64_t count)
{
    if (count > maxRead || offset > size || size - offset < count)
        invalid();
    if (offset >= headStart && headStart + head.size() >= offset + count)
        return head.subspan(offset - headStart, count);
    if (offset >= cacheStart && cacheStart + cacheLength >= offset + count)
        return {cache.data() + (offset - cacheStart), count};
    // Each trip to the disk may wait for it (a cold film, a busy disk), so a cancelled walk stops before the next.
    if (cancelled && cancelled())
        throw Error::cancelled();
    OpeningStages::unit(stage);
    // Whole pages, from the one where the bytes start to the one that holds windowSize bytes on from them: the
    // kernel fetches those pages for such a read wherever it starts, so the window takes all of them (a header
    // near the end of its page often has the next one in the following page, and a read of that page alone
    // would cost the disk a request of its own). A walk that goes on from where its last window ended (small
    // blocks, every page holding headers) reads twice as many pages each time, up to maxWindowSize; a jump past
    // the next page starts again from one window.
    std::uint64_t first = offset / windowSize * windowSize;
    const bool onward = cacheLength > 0 && first >= cacheStart && first <= cacheStart + cacheLength;
    window = onward ? std::min(window * 2, maxWindowSize) : windowSize;
    std::uint64_t last = std::min(
        size, std::max(first + window, (offset + std::max(count, windowSize) + windowSize - 1) / windowSize * windowSize));
    if (hopping) {
        // A film in memory costs no disk request for a page, only the copy of what is read.
        first = offset;
        last = std::min(size, offset + std::max(count, hopSize));
    }
    if (cache.size() < last - first)
        cache.resize(last - first);
    cacheStart = first;
    cacheLength = 0;
    const std::size_t got = FileSystem::readAt(file, first, cache.data(), last - first);
    cacheLength = got;
    if (got < offset - first + count)
        invalid();
    return {cache.data() + (offset - first), count};
}

MatroskaParser::VInt MatroskaParser::vint(std::uint64_t& position, std::uint64_t end, bool id)
{
    if (position >= end)
        invalid();
    // The longest integer's bytes already at hand are decoded where they lie, as the reads would give them.
    const std::uint8_t* bytes = held(position, 8);
    const std::uint8_t first = bytes ? bytes[0] : read(position, 1)[0];
    if (first == 0)
        invalid();
    const int length = 1 + std::countl_zero(first);
    if (end - position < static_cast<std::uint64_t>(length) || (id && first < 0x10))
        invalid();
    if (!bytes)
        bytes = read(position, static_cast<std::uint64_t>(length)).data();
    position += static_cast<std::uint64_t>(length);
    VInt result;
    result.length = length;
    result.value = id ? first : (length == 8 ? 0 : (first & (0x7F >> (length - 1))));
    for (int i = 1; i < length; ++i)
        result.value = (result.value << 8) | bytes[static_cast<std::size_t>(i)];
    result.unknown = !id && result.value == (std::uint64_t{1} << (7 * length)) - 1;
    return result;
}

void MatroskaParser::countedMany()
{
    if (operations % 1024 == 0 && cancelled && cancelled())
        throw Error::cancelled();
    if (operations > maxOperations)
        throw MatroskaFailure::unsupported("an excessively large frame index");
}

// The header at offset from its bytes at hand (at least twelve, or all up to end), with the checks and faults of
// vint() in the same order.
MatroskaParser::Element MatroskaParser::decodeElement(const std::uint8_t* bytes, std::uint64_t offset,
                                                      std::uint64_t end)
{
    if (offset >= end)
        invalid();
    const std::uint8_t first = bytes[0];
    if (first == 0)
        invalid();
    const int idLength = 1 + std::countl_zero(first);
    if (end - offset < static_cast<std::uint64_t>(idLength) || first < 0x10)
        invalid();
    Element result;
    result.id = first;
    for (int i = 1; i < idLength; ++i)
        result.id = (result.id << 8) | bytes[i];
    const std::uint64_t position = offset + static_cast<std::uint64_t>(idLength);
    if (position >= end)
        invalid();
    const std::uint8_t* sizeBytes = bytes + idLength;
    const std::uint8_t sizeFirst = sizeBytes[0];
    if (sizeFirst == 0)
        invalid();
    const int sizeLength = 1 + std::countl_zero(sizeFirst);
    if (end - position < static_cast<std::uint64_t>(sizeLength))
        invalid();
    std::uint64_t length = sizeLength == 8 ? 0 : (sizeFirst & (0x7F >> (sizeLength - 1)));
    for (int i = 1; i < sizeLength; ++i)
        length = (length << 8) | sizeBytes[i];
    result.start = position + static_cast<std::uint64_t>(sizeLength);
    result.unknown = length == (std::uint64_t{1} << (7 * sizeLength)) - 1;
    if (result.unknown) {
        result.end = end;
    } else {
        if (end - result.start < length)
            invalid();
        result.end = result.start + length;
    }
    return result;
}

MatroskaParser::Element MatroskaParser::element(std::uint64_t offset, std::uint64_t end)
{
    countOperation();
    // An ID and a size take at most twelve bytes; when those are at hand both are decoded where they lie.
    if (const std::uint8_t* bytes = offset < end ? held(offset, 12) : nullptr)
        return decodeElement(bytes, offset, end);
    std::uint64_t position = offset;
    Element result;
    result.id = vint(position, end, true).value;
    const VInt length = vint(position, end, false);
    result.start = position;
    result.unknown = length.unknown;
    if (length.unknown) {
        result.end = end;
    } else {
        if (end - position < length.value)
            invalid();
        result.end = position + length.value;
    }
    return result;
}

std::uint64_t MatroskaParser::uint(const Element& element)
{
    const std::uint64_t length = element.end - element.start;
    if (length > 8)
        invalid();
    std::uint64_t value = 0;
    for (const std::uint8_t byte : read(element.start, length))
        value = (value << 8) | byte;
    return value;
}

double MatroskaParser::floating(const Element& element)
{
    const std::uint64_t bits = uint(element);
    double value = 0;
    if (element.end - element.start == 8)
        value = std::bit_cast<double>(bits);
    else if (element.end - element.start == 4)
        value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    else
        invalid();
    if (!std::isfinite(value))
        invalid();
    return value;
}

void MatroskaParser::info(const Element& info)
{
    std::optional<double> rawDuration;
    for (std::uint64_t position = info.start; position < info.end;) {
        const Element child = element(position, info.end);
        if (child.unknown)
            invalid();
        switch (child.id) {
        case idTimestampScale: {
            const std::uint64_t value = uint(child);
            if (value < 1 || value > 1000000000)
                invalid();
            scale = static_cast<double>(value) / 1e9;
            break;
        }
        case idDuration:
            rawDuration = floating(child);
            break;
        case idPrevUUID:
        case idNextUUID:
            throw MatroskaFailure::unsupported("linked Matroska segments");
        default:
            break;
        }
        position = child.end;
    }
    declaredDuration = rawDuration ? std::optional<double>(*rawDuration * scale) : std::nullopt;
}

MatroskaIndex MatroskaParser::parse()
{
    const Element segmentElement = segment(header());
    segmentChildren(segmentElement);

    std::size_t videoTracks = 0;
    std::set<std::uint64_t> numbers;
    for (const MatroskaTrack& track : tracks) {
        videoTracks += track.kind == 1 ? 1 : 0;
        numbers.insert(track.number);
    }
    // Bytes after a complete Segment (a copy tool's padding) are not the film's; a Segment that runs
    // past the end of the file was refused as incomplete when its header was read.
    if (tracks.empty() || numbers.size() != tracks.size() || videoTracks != 1)
        throw MatroskaFailure::unsupported("multiple or missing video tracks");
    if (clusters.empty())
        invalid(); // no frame written yet: a film still being written

    reserveSamples();
    for (std::size_t i = 0; i < clusters.size(); ++i)
        cluster(i, clusters[i]);

    for (MatroskaTrack& track : tracks)
        normalize(track);
    const double duration = MatroskaIndex::durationOf(tracks);
    if (!(duration > 0) || !std::isfinite(duration) || duration > maxDuration)
        invalid();
    if (declaredDuration && std::abs(*declaredDuration - duration) > std::max(2 * scale, 0.25))
        throw MatroskaFailure::unsupported("a duration that disagrees with its frames");
    return MatroskaIndex{size, std::move(tracks), duration};
}

std::uint64_t MatroskaParser::header()
{
    const Element head = element(0, size);
    if (head.id != idEBML || head.unknown || head.end >= 4096)
        invalid();
    std::string docType;
    for (std::uint64_t position = head.start; position < head.end;) {
        const Element child = element(position, head.end);
        if (child.unknown)
            invalid();
        if (child.id == idEBMLReadVersion && uint(child) > 1)
            throw MatroskaFailure::unsupported("a newer EBML version");
        if (child.id == idDocTypeReadVersion && uint(child) > 4)
            throw MatroskaFailure::unsupported("a newer Matroska version");
        if (child.id == idDocType)
            docType = text(child);
        position = child.end;
    }
    if (docType != "matroska")
        throw MatroskaFailure::unsupported("a non-Matroska document");
    return head.end;
}

MatroskaParser::Element MatroskaParser::segment(std::uint64_t from)
{
    std::uint64_t position = from;
    while (true) {
        if (position >= size)
            invalid();
        const Element top = element(position, size);
        if ((top.id == idVoid || top.id == idCRC32) && !top.unknown) {
            position = top.end;
            continue;
        }
        if (top.id != idSegment)
            invalid();
        return top;
    }
}

std::uint64_t MatroskaParser::unknownClusterEnd(std::uint64_t from, std::uint64_t segmentEnd)
{
    std::uint64_t position = from;
    while (position < segmentEnd) {
        const Element child = element(position, segmentEnd);
        if (isLevelOne(child.id))
            break;
        if (child.unknown)
            invalid();
        position = child.end;
    }
    return position;
}

bool MatroskaParser::inMemory(int file, std::uint64_t from, std::uint64_t to)
{
    // Asked of the page cache in steps, so a film of any size maps little at once and the usual answer for a film
    // that is not in memory comes from its first step.
    constexpr std::uint64_t step = 268435456;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages;
    for (std::uint64_t at = from / page * page; at < to; at += step) {
        const std::uint64_t length = std::min(step, to - at);
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file, static_cast<off_t>(at));
        if (mapped == MAP_FAILED)
            return false;
        pages.resize((length + page - 1) / page);
        const bool all = ::mincore(mapped, length, pages.data()) == 0
                         && std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
        ::munmap(mapped, length);
        if (!all)
            return false;
    }
    return true;
}

void MatroskaParser::segmentChildren(const Element& segment)
{
    // Readers ahead only pay for themselves while the walk would wait for the disk: a film already in memory is
    // walked by the parser alone, sparing a hand-over and a thread's wake-up for every cluster.
    if (!inMemory(file, segment.start, segment.end)) {
        readAhead = std::make_unique<ReadAhead>(file, cancelledAhead ? cancelledAhead : cancelled);
        readAhead->hintClusters(segment.start, segment.end);
    }
    // In memory, a hop from one cluster's header to the next reads that header alone, not its pages.
    for (std::uint64_t position = segment.start; position < segment.end;) {
        Element child;
        {
            struct Hop {
                bool& on;
                ~Hop() { on = false; }
            } hop{hopping = !readAhead};
            child = element(position, segment.end);
        }
        if (child.id == idCluster) {
            if (child.unknown)
                child.end = unknownClusterEnd(child.start, segment.end);
            if (clusters.size() >= maxClusters)
                invalid();
            if (clusters.empty())
                clusterMarks.first = {position, child.end, 0};
            clusterMarks.last = {position, child.end, 0};
            clusters.push_back(Element{idCluster, child.start, child.end, false});
            if (readAhead)
                readAhead->add(clusters.size() - 1, clusters.back());
            position = child.end;
            continue;
        }
        levelOne(child);
        position = child.end;
    }
    if (readAhead)
        walkedBehind = readAhead->walkedBehind();
}

void MatroskaParser::levelOne(const Element& child)
{
    if (child.unknown)
        invalid();
    if (child.id == idInfo) {
        info(child);
    } else if (child.id == idTracks) {
        for (std::uint64_t at = child.start; at < child.end;) {
            const Element entry = element(at, child.end);
            if (entry.unknown)
                invalid();
            if (entry.id == idTrackEntry)
                track(entry);
            at = entry.end;
        }
    } else if (child.id == idChapters) {
        chapters(child);
    }
}

std::optional<MatroskaIndex> MatroskaParser::parseOpening()
{
    const Element segmentElement = segment(header());
    std::uint64_t walked = 0;
    for (std::uint64_t position = segmentElement.start; position < segmentElement.end;) {
        Element child = element(position, segmentElement.end);
        if (child.id != idCluster) {
            levelOne(child);
            position = child.end;
            continue;
        }
        if (child.unknown)
            child.end = unknownClusterEnd(child.start, segmentElement.end);
        // Tracks come before the clusters in every film worth a first picture; a film that lists them later
        // waits for its whole index.
        if (tracks.empty())
            return std::nullopt;
        const Element found{idCluster, child.start, child.end, false};
        cluster(clusters.size(), found);
        clusters.push_back(found);
        walked += found.end - found.start;
        position = found.end;
        const auto video = std::find_if(tracks.begin(), tracks.end(),
                                        [](const MatroskaTrack& track) { return track.kind == 1; });
        if (video != tracks.end() && video->samples.size() >= openingFrames)
            break;
        if (clusters.size() >= openingClusters || walked >= openingBytes)
            break;
    }
    if (!declaredDuration || !(*declaredDuration > 0) || !std::isfinite(*declaredDuration)
        || *declaredDuration > maxDuration)
        return std::nullopt;
    std::optional<MatroskaTrack> video;
    for (MatroskaTrack& track : tracks) {
        if (track.kind != 1)
            continue;
        if (video)
            return std::nullopt; // refused by the whole walk
        video = std::move(track);
    }
    if (!video || video->samples.empty())
        return std::nullopt;
    normalize(*video);
    std::vector<MatroskaTrack> pictures;
    pictures.push_back(std::move(*video));
    return MatroskaIndex{size, std::move(pictures), *declaredDuration};
}

bool MatroskaParser::holdsClusters(const ClusterMarks& marks)
{
    for (const ClusterMark& mark : {marks.first, marks.last}) {
        if (mark.offset >= mark.end || mark.end > size)
            return false;
        const Element cluster = element(mark.offset, mark.end);
        if (cluster.id != idCluster || (!cluster.unknown && cluster.end != mark.end) || cluster.start >= mark.end)
            return false;
        // Muxers write the Timestamp first, behind a CRC-32 where there is one.
        Element child = element(cluster.start, mark.end);
        if (child.id == idCRC32 && !child.unknown && child.end < mark.end)
            child = element(child.end, mark.end);
        if (child.id == idTimestamp && !child.unknown && uint(child) != mark.timestamp)
            return false;
    }
    return marks.last.end == size || element(marks.last.end, size).id != idCluster;
}

void MatroskaParser::chapters(const Element& chapters)
{
    for (std::uint64_t position = chapters.start; position < chapters.end;) {
        const Element edition = element(position, chapters.end);
        if (edition.unknown)
            invalid();
        if (edition.id == idEditionEntry) {
            for (std::uint64_t at = edition.start; at < edition.end;) {
                const Element child = element(at, edition.end);
                if (child.unknown)
                    invalid();
                if (child.id == idEditionFlagOrdered && uint(child) != 0)
                    throw MatroskaFailure::unsupported("ordered chapters");
                at = child.end;
            }
        }
        position = edition.end;
    }
}

void MatroskaParser::walkCluster(const Element& cluster, ClusterWalk& walk)
{
    for (std::uint64_t position = cluster.start; position < cluster.end;) {
        // One read for the child's header and its first bytes, unless the window holds them.
        // The header and the first bytes of the child all lie among the wanted bytes, which end no later than
        // the cluster.
        const std::uint64_t wanted = std::min(cluster.end - position, 12 + blockHeadSize);
        const std::uint8_t* bytes = held(position, wanted);
        if (!bytes)
            bytes = read(position, wanted).data();
        countOperation();
        const Element child = decodeElement(bytes, position, cluster.end);
        if (child.unknown)
            invalid();
        if (walk.remembered && walk.children.size() < maxRememberedChildren) {
            walk.children.push_back(child);
            const std::uint64_t length = std::min(child.end - child.start, blockHeadSize);
            const std::uint8_t* first = bytes + (child.start - position);
            std::array<std::uint8_t, blockHeadSize>& kept = walk.heads.emplace_back(); // zeros past a short child
            if (length == blockHeadSize)
                std::memcpy(kept.data(), first, blockHeadSize);
            else
                std::memcpy(kept.data(), first, length);
        } else {
            walk.remembered = false;
        }
        if (child.id == idTimestamp)
            walk.timestamp = uint(child);
        position = child.end;
    }
}

void MatroskaParser::cluster(std::size_t number, const Element& cluster)
{
    // One walk over the child headers finds the timestamp and remembers each child with its first bytes; the
    // blocks are then indexed from what was remembered. Failures come in the same order as two full walks.
    // One walk kept from cluster to cluster, so its lists keep their room.
    ClusterWalk& walk = clusterWalk;
    walk.children.clear();
    walk.heads.clear();
    walk.timestamp.reset();
    walk.remembered = true;
    if (std::optional<ClusterWalk> ahead = readAhead ? readAhead->take(number) : std::nullopt) {
        // Walked without a fault by a reader ahead: its headers are counted here, where this walk counts them.
        for (std::size_t i = 0; i < ahead->children.size(); ++i)
            countOperation();
        walk = std::move(*ahead);
    } else {
        walkCluster(cluster, walk);
    }
    if (!walk.timestamp || *walk.timestamp > maxClusterTimestamp)
        invalid();
    const std::uint64_t timestamp = *walk.timestamp;
    if (number == 0)
        clusterMarks.first.timestamp = timestamp;
    if (number + 1 == clusters.size())
        clusterMarks.last.timestamp = timestamp;
    if (!walk.remembered) {
        for (std::uint64_t position = cluster.start; position < cluster.end;) {
            const Element child = element(position, cluster.end);
            if (child.unknown)
                invalid();
            clusterChild(child, timestamp);
            position = child.end;
        }
        return;
    }
    for (std::size_t i = 0; i < walk.children.size(); ++i) {
        countOperation(); // as the second walk over the headers counted
        const Element& child = walk.children[i];
        headStart = child.start;
        head = std::span<const std::uint8_t>(walk.heads[i].data(), std::min(child.end - child.start, blockHeadSize));
        try {
            clusterChild(child, timestamp);
        } catch (...) {
            head = {};
            throw;
        }
        head = {};
    }
}

void MatroskaParser::clusterChild(const Element& child, std::uint64_t timestamp)
{
    if (child.id == idSimpleBlock)
        block(child, timestamp, std::nullopt, std::nullopt, 0);
    else if (child.id == idBlockGroup)
        blockGroup(child, timestamp);
}

void MatroskaParser::blockGroup(const Element& group, std::uint64_t timestamp)
{
    if (group.start == group.end)
        invalid();
    std::optional<Element> blockElement;
    std::optional<double> duration;
    bool key = true;
    double padding = 0;
    for (std::uint64_t position = group.start; position < group.end;) {
        const Element child = element(position, group.end);
        if (child.unknown)
            invalid();
        switch (child.id) {
        case idBlock:
            if (blockElement)
                invalid();
            blockElement = child;
            break;
        case idBlockDuration:
            duration = static_cast<double>(uint(child)) * scale;
            break;
        case idReferenceBlock:
            key = false;
            break;
        case idCodecState:
        case idBlockAdditions:
            throw MatroskaFailure::unsupported("changing codec state or additional block data");
        case idDiscardPadding: {
            const std::uint64_t length = child.end - child.start;
            if (length == 0 || length > 8)
                invalid();
            std::uint64_t bits = uint(child);
            if (length < 8 && (bits >> (8 * length - 1)) & 1)
                bits |= ~std::uint64_t{0} << (8 * length); // sign extension
            const auto nanoseconds = static_cast<std::int64_t>(bits);
            if (nanoseconds < 0 || nanoseconds > 2000000000)
                throw MatroskaFailure::unsupported("leading audio discard padding");
            padding = static_cast<double>(nanoseconds) / 1e9;
            break;
        }
        default:
            break;
        }
        position = child.end;
    }
    if (!blockElement)
        invalid();
    block(*blockElement, timestamp, key, duration, padding);
}

std::string MatroskaParser::text(const Element& element)
{
    const std::uint64_t length = element.end - element.start;
    if (length > 4096)
        invalid();
    const auto stored = read(element.start, length);
    // A string may be padded with zero bytes after its value, which ends at the first of them.
    const auto bytes = stored.first(static_cast<std::size_t>(std::find(stored.begin(), stored.end(), std::uint8_t{0})
                                                             - stored.begin()));
    // Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = bytes[i];
        std::size_t n = 0;
        std::uint32_t lowest = 0;
        std::uint32_t code = 0;
        if (b < 0x80) { n = 1; code = b; }
        else if ((b & 0xE0) == 0xC0) { n = 2; code = b & 0x1F; lowest = 0x80; }
        else if ((b & 0xF0) == 0xE0) { n = 3; code = b & 0x0F; lowest = 0x800; }
        else if ((b & 0xF8) == 0xF0) { n = 4; code = b & 0x07; lowest = 0x10000; }
        else invalid();
        if (bytes.size() - i < n)
            invalid();
        for (std::size_t k = 1; k < n; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                invalid();
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            invalid();
        i += n;
    }
    return std::string(bytes.begin(), bytes.end());
}
