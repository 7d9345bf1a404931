#pragma once

#include "Matroska/MatroskaAudio.h"
#include "Matroska/MatroskaIndex.h"
#include "Matroska/OpeningStages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Indexes one Matroska film from its first byte through a small read window. One parser per run.
// Throws MatroskaFailure, Error for file errors, and Error::cancelled() when cancelled.
class MatroskaParser {
public:
    // Bytes kept from the start of each block while a cluster's headers are walked: the block header, a lace
    // count and an audio frame header, so indexing a block needs no read of its own.
    static constexpr std::uint64_t blockHeadSize = 32;

    // One element header.
    struct Element {
        std::uint64_t id = 0;    // with its marker bits, e.g. 0x1A45DFA3
        std::uint64_t start = 0; // first data byte
        std::uint64_t end = 0;   // one past the last data byte (the enclosing end when unknown)
        bool unknown = false;    // the size field had every value bit set
    };

    // One walk over a cluster's child headers: each child with its first bytes, and the value of its last Timestamp.
    struct ClusterWalk {
        std::vector<Element> children;
        std::vector<std::array<std::uint8_t, blockHeadSize>> heads; // each child's, zero-filled past a short one
        std::optional<std::uint64_t> timestamp;
        bool remembered = true; // false when the cluster has more children than a walk keeps
    };

    // Where a cluster's header lies, where the cluster ends and its timestamp in ticks.
    struct ClusterMark {
        std::uint64_t offset = 0; // the cluster's ID
        std::uint64_t end = 0;    // one past its last byte
        std::uint64_t timestamp = 0;

        bool operator==(const ClusterMark&) const = default;
    };
    // The first and the last cluster of the film, as parse() found them.
    struct ClusterMarks {
        ClusterMark first;
        ClusterMark last;

        bool operator==(const ClusterMarks&) const = default;
    };

    // A variable-length integer as read.
    struct VInt {
        std::uint64_t value = 0;
        int length = 0;
        bool unknown = false;
    };

    // Reads `fd`'s file through a descriptor of its own, closed with the parser; cancelled is polled every 1024th
    // header and before every read from the file.
    MatroskaParser(int fd, std::function<bool()> cancelled);
    ~MatroskaParser();
    MatroskaParser(const MatroskaParser&) = delete;
    MatroskaParser& operator=(const MatroskaParser&) = delete;

    // The whole walk: header, Segment, Info, Tracks, Chapters, clusters, normalisation and duration check.
    MatroskaIndex parse();

    // The opening of the film alone, read while its whole index is made so its first picture can be shown:
    // the header, Info and Tracks, then clusters from the first until the video track has openingFrames frames
    // (or openingClusters clusters or openingBytes bytes were walked). Gives the video track of those frames,
    // normalised, with the duration Info declares; nothing when the film declares no duration, lists no tracks
    // before its first cluster or has no video frame there. Throws what the whole walk would throw on the
    // bytes read. A parser runs parse(), parseOpening() or holdsClusters(), one of them.
    std::optional<MatroskaIndex> parseOpening();

    // Whether the film still holds its first and last clusters where `marks` say: a Cluster at each offset that
    // ends where it ended (one of unknown size is taken to), whose leading Timestamp, if it leads, is the same;
    // and no further Cluster straight after the last. A few small reads; throws what reading throws.
    bool holdsClusters(const ClusterMarks& marks);

    // Reader operations.
    std::span<const std::uint8_t> read(std::uint64_t offset, std::uint64_t count);
    VInt vint(std::uint64_t& position, std::uint64_t end, bool id);
    Element element(std::uint64_t offset, std::uint64_t end);
    std::uint64_t uint(const Element& element);
    double floating(const Element& element);
    void info(const Element& element);

    // Tracks, blocks and sample timing.
    void track(const Element& entry);
    void block(const Element& element, std::uint64_t timestamp, std::optional<bool> key,
               std::optional<double> duration, double padding);
    void normalize(MatroskaTrack& track);

    std::uint64_t size = 0;
    std::int64_t operations = 0;
    std::int64_t sampleCount = 0;
    double scale = 0.001;
    std::optional<double> declaredDuration;
    std::vector<MatroskaTrack> tracks;
    std::set<std::uint64_t> trackNumbers;
    std::map<std::uint64_t, std::unique_ptr<MatroskaAudioDecoder>> audioDecoders;
    std::vector<Element> clusters;
    ClusterMarks clusterMarks; // filled by parse()
    // Clusters of a film read from the disk that the walk took from the readers ahead rather than walking them
    // itself only because its readers fell behind, and walked itself before going on (filled by parse()).
    std::size_t walkedBehind = 0;
    // The stage of the opening this parser's reads belong to.
    OpeningStage stage = OpeningStage::walk;
    // What the readers ahead, the hints and the large reads ask from their own threads, besides whether the walk
    // has stopped them: the walk's own check when unset. It must be safe to call from any thread.
    std::function<bool()> cancelledAhead;

    static constexpr std::size_t openingFrames = 48;
    static constexpr std::size_t openingClusters = 16;
    static constexpr std::uint64_t openingBytes = 33554432;

    static constexpr std::uint64_t maxRead = 2097152;
    // A read fetches the whole pages of this size that hold the bytes asked for and the windowSize bytes from
    // their start, so the headers of small neighbouring elements come in one call while a large block costs one
    // or two pages for its header. Reads that each go on where the last ended fetch up to maxWindowSize.
    static constexpr std::uint64_t windowSize = 4096;
    static constexpr std::uint64_t maxWindowSize = 65536;
    // Children of one cluster remembered by the header walk; a larger cluster walks its headers again.
    static constexpr std::size_t maxRememberedChildren = 65536;
    // Clusters are walked ahead of the index by this many readers at once, each on its own thread, so a film that
    // is not in memory has many small reads in flight instead of one. The walks waiting to be taken are at most
    // readAheadClusters clusters, and hold at most readAheadChildren children (64 bytes each) beyond the next one;
    // a film fetched ahead in order has every cluster walked ahead, within a larger bound of children held.
    static constexpr std::size_t readAheadThreads = 64;
    static constexpr std::size_t readAheadClusters = 1024;
    static constexpr std::size_t readAheadChildren = 262144;
    // The pages of the clusters the Cues name are fetched at most this many ahead of the clusters found.
    static constexpr std::size_t readAheadHints = 64;
    static constexpr std::int64_t maxOperations = 16000000;
    static constexpr std::size_t maxClusters = 1000000;
    static constexpr std::int64_t maxSamples = 2000000;
    static constexpr std::int64_t maxFrameSize = 67108864;

private:
    std::string text(const Element& element);
    // Counts one element header; every 1024th polls cancellation, and the count is held to maxOperations.
    void countOperation()
    {
        if (++operations % 1024 == 0 || operations > maxOperations)
            countedMany();
    }
    void countedMany();
    // The bytes from offset when the block's head or the read window holds count of them, else nothing.
    const std::uint8_t* held(std::uint64_t offset, std::uint64_t count) const
    {
        if (offset >= headStart && offset - headStart <= head.size() && head.size() - (offset - headStart) >= count)
            return head.data() + (offset - headStart);
        if (offset >= cacheStart && offset - cacheStart <= cacheLength && cacheLength - (offset - cacheStart) >= count)
            return cache.data() + (offset - cacheStart);
        return nullptr;
    }
    Element decodeElement(const std::uint8_t* bytes, std::uint64_t offset, std::uint64_t end);
    void clusterChild(const Element& child, std::uint64_t timestamp);
    void reserveSamples();
    void readTrackVideo(const Element& video, MatroskaTrack& track);
    void readTrackAudio(const Element& audio, MatroskaTrack& track);
    void checkVideoTrack(MatroskaTrack& track, bool encoded);
    void checkAudioTrack(MatroskaTrack& track, bool encoded);
    std::uint64_t header();
    Element segment(std::uint64_t from);
    void segmentChildren(const Element& segment);
    void levelOne(const Element& child); // a top-level child other than a cluster
    std::uint64_t unknownClusterEnd(std::uint64_t from, std::uint64_t segmentEnd);
    static bool inMemory(int file, std::uint64_t from, std::uint64_t to); // every page of the bytes is in memory
    void chapters(const Element& chapters);
    void cluster(std::size_t number, const Element& cluster);
    void walkCluster(const Element& cluster, ClusterWalk& walk);
    void blockGroup(const Element& group, std::uint64_t timestamp);
    // How a track's frames are timed, found once from its codec.
    struct TrackTiming {
        enum Kind : std::uint8_t { Video, PCM, Compressed, Fixed } kind = Fixed;
        bool ac3 = false;
        MatroskaAudioDecoder* decoder = nullptr; // a compressed track's, if it has one
    };
    const TrackTiming& trackTiming(std::size_t index) // of tracks[index]
    {
        return index < timings.size() ? timings[index] : newTrackTiming(index);
    }
    const TrackTiming& newTrackTiming(std::size_t index);
    double frameDuration(MatroskaTrack& track, const TrackTiming& timing, std::uint64_t offset, std::int64_t size,
                         std::optional<double> blockDuration);

    int file = -1;
    std::vector<std::uint8_t> cache; // holds cacheLength bytes of the file from cacheStart
    std::uint64_t cacheStart = 0;
    std::uint64_t cacheLength = 0;
    std::uint64_t window = windowSize; // the size of the last read
    std::function<bool()> cancelled;
    // While set, a read from the file fetches the bytes asked for and hopSize at least, not their whole pages.
    bool hopping = false;
    static constexpr std::uint64_t hopSize = 64;

    // The block being indexed, whose first bytes serve reads.
    std::uint64_t headStart = 0;
    std::span<const std::uint8_t> head;
    std::vector<std::int64_t> laceSizes;
    std::vector<TrackTiming> timings; // one for each of tracks, made as blocks first need them
    ClusterWalk clusterWalk; // the walk of the cluster being indexed

    class ReadAhead;
    std::unique_ptr<ReadAhead> readAhead; // made with the first cluster; stopped before the parser goes
};
