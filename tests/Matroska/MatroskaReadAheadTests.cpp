// Films of more clusters than are walked ahead at once, read from the disk (a film in memory is walked by the
// parser alone): the index and its failures are those of one walk in file order, and the Cues that guide the
// reading ahead change nothing, however wrong they are.
#include "MatroskaTestUtil.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "Platform/Error.h"
#include "Support/MatroskaMedia.h"
#include "Support/OpeningStageHold.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace velmora::test;
using W = EbmlWriter;
using F = MatroskaFixture;
using Bytes = EbmlWriter::Bytes;

namespace {

constexpr int clusterCount = static_cast<int>(MatroskaParser::readAheadClusters) + 100;

// Cluster k holds picture k alone, at its frame time in milliseconds.
Bytes pictureCluster(int k, std::uint8_t flags = 0x80)
{
    const auto milliseconds = static_cast<std::uint64_t>(std::llround(k * 1001.0 / 24.0));
    return F::cluster(milliseconds, {F::simpleBlock(1, 0, flags, W::repeat(static_cast<std::uint8_t>(k), 100 + k))});
}

// Info, Tracks and the clusters, with `replaced` standing in for the clusters of those numbers.
std::vector<Bytes> clusterFilm(const std::map<int, Bytes>& replaced = {}, int count = clusterCount)
{
    std::vector<Bytes> children{F::info(), F::tracks({F::videoTrack()})};
    for (int k = 0; k < count; ++k)
        children.push_back(replaced.contains(k) ? replaced.at(k) : pictureCluster(k));
    return children;
}

TEST(MatroskaReadAheadTest, ManyClustersIndexToTheDemuxedPacketsInOrder)
{
    TempDir dir;
    const auto path = dir.file("clusters.mkv");
    W::write(path, F::film(W::cat(clusterFilm())));
    dropFromMemory(path);
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    const MatroskaIndex index = parser.parse();
    const auto packets = demuxPackets(path);
    const auto& samples = index.tracks[0].samples;
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(clusterCount));
    ASSERT_EQ(packets.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].offset, static_cast<std::uint64_t>(packets[i].pos + 4)) << i;
        EXPECT_EQ(samples[i].size, static_cast<std::uint32_t>(packets[i].size)) << i;
        EXPECT_DOUBLE_EQ(samples[i].time, static_cast<double>(i) * 1001 / 24000) << i;
    }

    // The headers walked ahead are counted as the parser's own: five more for each further cluster (its header,
    // its Timestamp and block in each of two walks).
    W::write(dir.file("one.mkv"), F::film(W::cat(clusterFilm({}, 1))));
    dropFromMemory(dir.file("one.mkv"));
    OpenFile one(dir.file("one.mkv"));
    MatroskaParser single(one.fd, {});
    single.parse();
    EXPECT_EQ(parser.operations - single.operations, 5 * (clusterCount - 1));
}

// Clusters of many children fill the walks held before the window of clusters does: the readers wait for the
// parser, which always finds the next walk started.
TEST(MatroskaReadAheadTest, CrowdedClustersAreWalkedWithinTheHeldChildren)
{
    const int crowded = 2 * static_cast<int>(MatroskaParser::readAheadChildren / 20000) + 4;
    std::map<int, Bytes> replaced;
    for (int k = 0; k < crowded; ++k) {
        std::vector<Bytes> children(20000, W::element(0xEC, {}));
        children.push_back(F::simpleBlock(1, 0, 0x80, W::repeat(static_cast<std::uint8_t>(k), 100 + k)));
        replaced[k] = F::cluster(static_cast<std::uint64_t>(std::llround(k * 1001.0 / 24.0)), children);
    }
    const MatroskaIndex index = indexBytes(F::film(W::cat(clusterFilm(replaced, crowded + 10))), {}, true);
    const auto& samples = index.tracks[0].samples;
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(crowded + 10));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].size, 100 + i) << i;
        EXPECT_DOUBLE_EQ(samples[i].time, static_cast<double>(i) * 1001 / 24000) << i;
    }
}

// A cluster whose walk meets a fault is walked again by the parser, so the earliest fault in the file wins even
// when a later cluster's walk failed first.
TEST(MatroskaReadAheadTest, TheFirstFaultInFileOrderIsReported)
{
    const Bytes invisible = pictureCluster(70, 0x88);
    const Bytes brokenWalk = W::element(0x1F43B675, W::cat({W::uint(0xE7, 0), W::unknownElement(0xA3, Bytes(8, 0))}));
    const Bytes noTimestamp = W::element(0x1F43B675, W::cat(F::videoBlocks(1)));
    struct Case {
        std::map<int, Bytes> replaced;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{{70, invisible}, {150, brokenWalk}}, refusal("invisible frames")},
        {{{70, brokenWalk}, {150, invisible}}, invalidData},
        {{{1, noTimestamp}, {180, brokenWalk}}, invalidData},
        {{{clusterCount - 1, brokenWalk}}, invalidData},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexOutcome(F::film(W::cat(clusterFilm(c.replaced))), true), c.expected) << c.replaced.begin()->first;
}

// A film of `count` clusters whose every page holds block headers (a picture of a few kilobytes and a sound
// block in each cluster), with `replaced` standing in for the clusters of those numbers: a few megabytes, so it is
// fetched ahead in order when it is read from the disk.
Bytes denseFilm(const std::map<int, Bytes>& replaced = {}, int count = clusterCount + 400)
{
    std::vector<Bytes> children{F::info(), F::tracks({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT", 8000, 1, 16)})};
    for (int k = 0; k < count; ++k) {
        const auto milliseconds = static_cast<std::uint64_t>(std::llround(k * 1001.0 / 24.0));
        children.push_back(replaced.contains(k)
                               ? replaced.at(k)
                               : F::cluster(milliseconds,
                                            {F::simpleBlock(1, 0, 0x80, W::repeat(static_cast<std::uint8_t>(k), 3000 + k)),
                                             F::simpleBlock(2, 0, 0x80, W::repeat(0x11, 160))}));
    }
    return F::film(W::cat(children));
}

// A film whose every page holds block headers is fetched ahead in order and its clusters walked as their bytes
// arrive, all of them before the parser asks for the first: the index, the headers counted and the first fault in
// file order are those of the same film walked from memory, wherever the faults lie (before the film is fetched
// ahead, among the clusters walked then, past the window of clusters walked ahead of a film read page by page).
TEST(MatroskaReadAheadTest, AFilmFetchedAheadIndexesAsOneWalkFromMemory)
{
    const int count = clusterCount + 400;
    const Bytes invisible = F::cluster(0, {F::simpleBlock(1, 0, 0x88, W::repeat(1, 3000))});
    const Bytes brokenWalk = W::element(0x1F43B675, W::cat({W::uint(0xE7, 0), W::unknownElement(0xA3, Bytes(8, 0))}));
    const Bytes noTimestamp = W::element(0x1F43B675, W::cat(F::videoBlocks(1)));
    const std::vector<std::map<int, Bytes>> cases{
        {},
        {{count - 1, brokenWalk}},
        {{1300, invisible}, {1350, brokenWalk}},
        {{1300, brokenWalk}, {1350, invisible}},
        {{600, noTimestamp}, {1200, brokenWalk}},
        {{10, invisible}, {1400, noTimestamp}},
    };
    for (const auto& replaced : cases) {
        const Bytes film = denseFilm(replaced, count);
        ASSERT_GT(film.size(), 4000000u); // a few megabytes: enough to be fetched ahead
        const auto where = ::testing::Message() << (replaced.empty() ? -1 : replaced.begin()->first);
        const std::string fromMemory = indexOutcome(film, false);
        EXPECT_EQ(indexOutcome(film, true), fromMemory) << where;
        if (fromMemory != "indexed")
            continue;
        TempDir dir;
        const auto path = dir.file("film.mkv");
        W::write(path, film);
        OpenFile memory(path);
        MatroskaParser walked(memory.fd, {});
        const MatroskaIndex reference = walked.parse();
        dropFromMemory(path);
        OpenFile disk(path);
        MatroskaParser fetched(disk.fd, {});
        const MatroskaIndex index = fetched.parse();
        EXPECT_EQ(fetched.operations, walked.operations) << where;
        ASSERT_EQ(index.tracks.size(), reference.tracks.size()) << where;
        for (std::size_t t = 0; t < index.tracks.size(); ++t) {
            const auto& got = index.tracks[t].samples;
            const auto& want = reference.tracks[t].samples;
            ASSERT_EQ(got.size(), want.size()) << where;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].offset, want[i].offset) << where << ", track " << t << ", frame " << i;
                EXPECT_EQ(got[i].size, want[i].size) << where << ", track " << t << ", frame " << i;
                EXPECT_EQ(got[i].time, want[i].time) << where << ", track " << t << ", frame " << i;
            }
        }
        EXPECT_EQ(index.duration, reference.duration) << where;
    }
}

// Cancelled most of the way through finding the clusters of a film fetched ahead (at the 1024th header), while its
// readers walk ahead of the parser: the cancellation is what the open hears, and the readers end with the parser.
TEST(MatroskaReadAheadTest, CancellingAFilmFetchedAheadStopsItsReaders)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    W::write(path, denseFilm());
    dropFromMemory(path);
    OpenFile file(path);
    const MatroskaParser* walking = nullptr;
    std::int64_t cancelledAt = 0;
    try {
        MatroskaParser parser(file.fd, [&] {
            if (cancelledAt == 0 && walking && walking->operations >= 1024)
                cancelledAt = walking->operations;
            return cancelledAt != 0;
        });
        walking = &parser;
        parser.parse();
        ADD_FAILURE() << "indexed";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isCancellation());
    }
    EXPECT_GE(cancelledAt, 1024);
    EXPECT_LT(cancelledAt, clusterCount + 400); // still finding the clusters
}

// The first poll comes at the 1024th header, some way into the clusters, while readers are walking ahead.
TEST(MatroskaReadAheadTest, CancellingMidFilmStopsTheReadersAhead)
{
    int calls = 0;
    try {
        indexBytes(F::film(W::cat(clusterFilm({}, 400))), [&] { return ++calls == 1; }, true);
        ADD_FAILURE() << "indexed";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isCancellation());
    }
    EXPECT_EQ(calls, 1);
}

// A film cut short while its clusters are found (at the 1024th header, most of the way through them) gives what
// reading it gives, whether its pages are in memory or read from the disk: a cut at a page's end, inside a page
// or well before the walk's place fails as a short read does; a cut of the last block's last byte, which the walk
// never reads, changes nothing.
TEST(MatroskaReadAheadTest, AFilmCutShortWhileItsClustersAreFoundFailsAsAShortRead)
{
    const Bytes film = F::film(W::cat(clusterFilm()));
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t late = film.size() - 40 * page; // past the clusters walked by the 1024th header
    struct Case {
        const char* what;
        std::uint64_t length;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"at a page's end", late / page * page, invalidData},
        {"inside a page", late / page * page + 100, invalidData},
        {"well before the walk", film.size() / 2, invalidData},
        {"one byte off the end", film.size() - 1, "indexed"},
        {"nothing cut", film.size(), "indexed"},
    };
    for (const Case& c : cases) {
        for (const bool fromDisk : {false, true}) {
            TempDir dir;
            const auto path = dir.file("film.mkv");
            W::write(path, film);
            if (fromDisk)
                dropFromMemory(path);
            OpenFile file(path);
            const MatroskaParser* walking = nullptr;
            bool cut = false;
            std::string outcome = "indexed";
            try {
                MatroskaParser parser(file.fd, [&] {
                    if (!cut && walking && walking->operations >= 1024) {
                        cut = true;
                        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.length)), 0);
                    }
                    return false;
                });
                walking = &parser;
                parser.parse();
            } catch (const MatroskaFailure& failure) {
                outcome = failure.message;
            }
            EXPECT_TRUE(cut) << c.what;
            EXPECT_EQ(outcome, c.expected) << c.what << (fromDisk ? ", from the disk" : ", in memory");
        }
    }
}

// An unsigned integer element with an eight-byte payload, so a position can be written before it is known.
Bytes uint64(std::uint64_t id, std::uint64_t value)
{
    Bytes payload(8);
    for (int i = 7; i >= 0; --i, value >>= 8)
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    return W::element(id, payload);
}

// Where each cluster of clusterFilm() begins in the Segment's data, behind the SeekHead of filmWithCues.
std::vector<std::uint64_t> clusterPositions()
{
    const std::vector<Bytes> children = clusterFilm();
    std::uint64_t position = W::element(0x114D9B74, W::element(0x4DBB, W::cat({W::element(0x53AB, W::id(0x1C53BB6B)),
                                                                                uint64(0x53AC, 0)}))).size();
    std::vector<std::uint64_t> positions;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i >= 2)
            positions.push_back(position);
        position += children[i].size();
    }
    return positions;
}

// The film with a SeekHead naming its Cues, whose cue points give these cluster positions (from the Segment's
// data); with `voided`, the SeekHead and Cues are Void elements of the same sizes.
Bytes filmWithCues(const std::vector<std::uint64_t>& positions, bool voided)
{
    std::vector<Bytes> points;
    for (const std::uint64_t position : positions)
        points.push_back(W::element(0xBB, W::cat({W::uint(0xB3, 0),
                                                   W::element(0xB7, W::cat({W::uint(0xF7, 1),
                                                                            uint64(0xF1, position)}))})));
    const Bytes cues = W::element(0x1C53BB6B, W::cat(points));
    const Bytes body = W::cat(clusterFilm());
    const auto seekHead = [&](std::uint64_t cuesAt) {
        return W::element(0x114D9B74, W::element(0x4DBB, W::cat({W::element(0x53AB, W::id(0x1C53BB6B)),
                                                                 uint64(0x53AC, cuesAt)})));
    };
    const Bytes head = seekHead(0);
    const Bytes named = seekHead(head.size() + body.size());
    const auto asVoid = [](const Bytes& element) {
        const Bytes payload(element.size() - 9, 0); // a one-byte ID and an eight-byte size
        return W::cat({W::id(0xEC), W::size(payload.size(), 8), payload});
    };
    return F::film(voided ? W::cat({asVoid(named), body, asVoid(cues)}) : W::cat({named, body, cues}));
}

TEST(MatroskaReadAheadTest, WrongCuesChangeNothing)
{
    const MatroskaIndex plain = indexBytes(filmWithCues(clusterPositions(), true), {}, true);
    const std::vector<std::vector<std::uint64_t>> cueSets{
        clusterPositions(),
        {},
        {0, 1, 2, 3, 77, 4096, 1u << 20},                        // not where clusters begin
        {~std::uint64_t{0}, ~std::uint64_t{0} >> 1, 1ULL << 40}, // beyond the film
    };
    for (const auto& positions : cueSets) {
        const MatroskaIndex guided = indexBytes(filmWithCues(positions, false), {}, true);
        ASSERT_EQ(guided.tracks.size(), plain.tracks.size());
        const auto& a = guided.tracks[0].samples;
        const auto& b = plain.tracks[0].samples;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].offset, b[i].offset);
            EXPECT_EQ(a[i].size, b[i].size);
            EXPECT_EQ(a[i].time, b[i].time);
        }
        EXPECT_EQ(guided.duration, plain.duration);
    }
}

// A cluster of a SimpleBlock, a BlockGroup, a laced audio block and a SimpleBlock, placed so that each of them
// begins at every byte from the farthest before the end of a page that its header and the first bytes kept of it
// reach to past it (so they, and the lace sizes, cross into the next page at every place), behind a Void that the
// walk reads on from or jumps over, read from memory and from the disk: each indexes as the same cluster lying
// inside one page, its offsets moved by as many bytes.
TEST(MatroskaReadAheadTest, BlockHeadersAcrossAPageEndIndexAsWithinAPage)
{
    constexpr std::uint64_t page = MatroskaParser::windowSize;
    const std::vector<Bytes> blocks{F::simpleBlock(1, 0, 0x80, W::repeat(0x5A, 300)),
                                    F::blockGroup(1, 42, 0, W::repeat(0x5B, 200), W::uint(0xFB, 0)),
                                    F::simpleBlock(2, 50, 0x82, W::cat({{2, 160, 160}, W::repeat(0x5D, 480)})),
                                    F::simpleBlock(1, 83, 0x80, W::repeat(0x5C, 120))};
    // The film with a Void of `padding` bytes before the blocks, and where each block begins.
    const auto film = [&](std::uint64_t padding) {
        std::vector<Bytes> children{W::cat({W::id(0xEC), W::size(padding, 8), Bytes(padding, 0)})};
        children.insert(children.end(), blocks.begin(), blocks.end());
        const Bytes bytes = F::film(W::cat({F::info(), F::tracks({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT",
                                                                                                   8000, 1, 16)}),
                                            F::cluster(0, children)}));
        std::vector<std::uint64_t> at;
        for (const Bytes& block : blocks)
            at.push_back(static_cast<std::uint64_t>(std::search(bytes.begin(), bytes.end(), block.begin(), block.end())
                                                    - bytes.begin()));
        return std::pair{bytes, at};
    };
    const std::vector<std::uint64_t> unpadded = film(0).second;
    // The film whose block `b` begins at `pageOffset` within its page, `pages` further pages on.
    const auto placed = [&](std::size_t b, std::uint64_t pageOffset, std::uint64_t pages) {
        return film((pageOffset + page - unpadded[b] % page) % page + pages * page);
    };
    const auto [inside, insideAt] = placed(0, 512, 0);
    ASSERT_LT(insideAt.back() % page, page - 200);
    const MatroskaIndex reference = indexBytes(inside);
    ASSERT_EQ(reference.tracks.size(), 2u);
    ASSERT_EQ(reference.tracks[0].samples.size(), 3u);
    ASSERT_EQ(reference.tracks[1].samples.size(), 3u);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::uint64_t pageOffset = page - 48; pageOffset < page + 4; ++pageOffset) {
          for (const std::uint64_t pages : {0, 2}) {
            const auto [bytes, at] = placed(b, pageOffset % page, pages);
            ASSERT_EQ(at[b] % page, pageOffset % page);
            for (const bool fromDisk : {false, true}) {
                if (fromDisk && (pages == 0 || b > 0))
                    continue; // the readers' walk reads as the parser's does: one block, reached by a jump
                const MatroskaIndex index = indexBytes(bytes, {}, fromDisk);
                const auto where = ::testing::Message() << "block " << b << " at " << pageOffset << " of its page, "
                                                        << pages << " pages on"
                                                        << (fromDisk ? ", from the disk" : ", from memory");
                ASSERT_EQ(index.tracks.size(), reference.tracks.size()) << where;
                for (std::size_t t = 0; t < index.tracks.size(); ++t) {
                    const auto& got = index.tracks[t].samples;
                    const auto& want = reference.tracks[t].samples;
                    ASSERT_EQ(got.size(), want.size()) << where;
                    for (std::size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i].offset - at[0], want[i].offset - insideAt[0]) << where << ", track " << t;
                        EXPECT_EQ(got[i].size, want[i].size) << where << ", track " << t;
                        EXPECT_EQ(got[i].time, want[i].time) << where << ", track " << t;
                        EXPECT_EQ(got[i].sync, want[i].sync) << where << ", track " << t;
                    }
                }
                EXPECT_EQ(index.duration, reference.duration) << where;
            }
          }
        }
    }
}

} // namespace

namespace {

// Cluster k of a dense film: forty pictures of 200 bytes, at their frame times in milliseconds.
Bytes denseCluster(int k)
{
    constexpr int pictures = 40;
    const auto at = [](int frame) { return static_cast<std::int64_t>(std::llround(frame * 1001.0 / 24.0)); };
    std::vector<Bytes> blocks;
    for (int j = 0; j < pictures; ++j)
        blocks.push_back(F::simpleBlock(1, static_cast<std::int16_t>(at(k * pictures + j) - at(k * pictures)),
                                        j == 0 ? 0x80 : 0, W::repeat(static_cast<std::uint8_t>(j), 200)));
    return F::cluster(static_cast<std::uint64_t>(at(k * pictures)), blocks);
}

// A film of these clusters behind a SeekHead that names Cues listing every one of them.
Bytes filmWithCuesOver(const std::vector<Bytes>& clusters)
{
    std::vector<Bytes> children{F::info(), F::tracks({F::videoTrack()})};
    children.insert(children.end(), clusters.begin(), clusters.end());
    const auto seekHead = [](std::uint64_t cuesAt) {
        return W::element(0x114D9B74, W::element(0x4DBB, W::cat({W::element(0x53AB, W::id(0x1C53BB6B)),
                                                                 uint64(0x53AC, cuesAt)})));
    };
    std::uint64_t position = seekHead(0).size();
    std::vector<Bytes> points;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i >= 2)
            points.push_back(W::element(0xBB, W::cat({W::uint(0xB3, 0), W::element(0xB7, W::cat({W::uint(0xF7, 1),
                                                                                                uint64(0xF1, position)}))})));
        position += children[i].size();
    }
    const Bytes body = W::cat(children);
    return F::film(W::cat({seekHead(seekHead(0).size() + body.size()), body, W::element(0x1C53BB6B, W::cat(points))}));
}

// Indexes the film at `path` on a thread of its own, cancelled once `cancel` is set: "indexed", "cancelled" or
// the failure's message.
std::future<std::string> indexApart(const std::filesystem::path& path, const std::atomic<bool>& cancel)
{
    return std::async(std::launch::async, [path, &cancel] {
        OpenFile file(path);
        MatroskaParser parser(file.fd, [&cancel] { return cancel.load(); });
        try {
            parser.parse();
            return std::string("indexed");
        } catch (const Error& error) {
            return error.isCancellation() ? std::string("cancelled") : error.message();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
}

} // namespace

// A cancel while the walk, a reader ahead, the Cues' hints or the large reads of a dense film are held in a unit
// of their work ends the walk within a unit of each of its threads, however slow each further unit is: no stage
// goes on with work it took on before the cancel, nor waits for the walk to notice.
TEST(MatroskaReadAheadTest, ACancelStopsEveryStageWithinAUnitOfEachOfItsThreads)
{
    TempDir dir;
    std::vector<Bytes> clusters;
    for (int k = 0; k < 1500; ++k) // 12 MB, a child every 200 bytes: fetched ahead in large reads
        clusters.push_back(denseCluster(k));
    const Bytes film = filmWithCuesOver(clusters);
    struct Case {
        OpeningStage stage;
        int unit; // the one held: the walk's third read is among the clusters, with the readers at work
        const char* name;
    };
    const Case cases[] = {{OpeningStage::walk, 3, "walk"},
                          {OpeningStage::readAhead, 1, "a reader ahead"},
                          {OpeningStage::hints, 1, "the hints"},
                          {OpeningStage::fetchAhead, 1, "the large reads"}};
    int copies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file("film-" + std::to_string(++copies) + ".mkv");
        W::write(path, film);
        dropFromMemory(path);
        std::atomic<bool> cancel{false};
        OpeningStageHold hold(c.stage, c.unit);
        auto walk = indexApart(path, cancel);
        const auto limit = std::chrono::steady_clock::now() + waitLimit;
        while (!hold.reached() && walk.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready
               && std::chrono::steady_clock::now() < limit) {
        }
        ASSERT_TRUE(hold.reached());
        const auto start = std::chrono::steady_clock::now();
        cancel = true;
        hold.cancelled();
        EXPECT_EQ(walk.get(), "cancelled");
        // A stage that went on would take a slow unit for each further read: hundreds of them.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::walk), 1);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::readAhead), static_cast<int>(MatroskaParser::readAheadThreads));
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::hints), 1);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::fetchAhead), 1);
    }
}

// The Cues' hints fetch the pages of the clusters a window ahead of the clusters the walk has found, not all at
// once: while the walk is held at its second read, no more than the window and the clusters of the first are
// hinted; let go, the walk indexes every cluster.
TEST(MatroskaReadAheadTest, TheCuesHintsStayAWindowAheadOfTheClustersFound)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    W::write(path, filmWithCues(clusterPositions(), false));
    dropFromMemory(path);
    std::atomic<int> walkReads{0};
    std::atomic<int> hints{0};
    std::atomic<bool> released{false};
    OpeningStages::unitHook = [&](OpeningStage stage) {
        if (stage == OpeningStage::hints)
            ++hints;
        if (stage == OpeningStage::walk && ++walkReads == 2) {
            const auto limit = std::chrono::steady_clock::now() + waitLimit;
            while (!released && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::atomic<bool> cancel{false};
    auto walk = indexApart(path, cancel);
    // Hints given until a window's worth came (a busy machine may keep the hints' thread from its core
    // for a while), then until none came for 100 ms (the reads of the Cues count too).
    const auto windowLimit = std::chrono::steady_clock::now() + waitLimit;
    while (hints < static_cast<int>(MatroskaParser::readAheadHints) && std::chrono::steady_clock::now() < windowLimit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int before = -1; before != hints;) {
        before = hints;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int hinted = hints;
    released = true;
    EXPECT_EQ(walk.get(), "indexed");
    OpeningStages::unitHook = nullptr;
    // The first read, of 4 KiB, finds at most a few dozen clusters of this film.
    EXPECT_GE(hinted, static_cast<int>(MatroskaParser::readAheadHints));
    EXPECT_LE(hinted, static_cast<int>(MatroskaParser::readAheadHints) + 48);
}

namespace {

// A film of `count` clusters, each `blocks` pictures of `size` bytes (at most 16 KiB apart, so it is fetched ahead in
// large reads), with `replaced` standing in for the clusters of those numbers.
Bytes filmOfPictures(int count, int blocks, int size, const std::map<int, Bytes>& replaced = {})
{
    std::vector<Bytes> children{F::info(), F::tracks({F::videoTrack()})};
    for (int k = 0; k < count; ++k) {
        if (replaced.contains(k)) {
            children.push_back(replaced.at(k));
            continue;
        }
        std::vector<Bytes> pictures;
        for (int j = 0; j < blocks; ++j)
            pictures.push_back(F::simpleBlock(1, static_cast<std::int16_t>(j * 40), j == 0 ? 0x80 : 0,
                                              W::repeat(static_cast<std::uint8_t>(k + j), static_cast<std::size_t>(size))));
        children.push_back(F::cluster(static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(blocks) * 40, pictures));
    }
    return F::film(W::cat(children));
}

} // namespace

// Readers ahead kept from their cores (every read of theirs slow once the film is fetched ahead) fall behind the
// clusters found: the parser walks the clusters they have not started as they would, so the walk is never held
// back by them, and the index, the headers counted and the first fault in file order stay those of the film walked
// from memory, wherever the fault lies (among the clusters the parser walked for the readers, or past them).
TEST(MatroskaReadAheadTest, ClustersTheReadersFallBehindOnAreWalkedByTheParserAsTheyWould)
{
    const int count = 800; // 32 MB: twice the 16 MiB of clusters the readers may leave unstarted
    const Bytes brokenWalk = W::element(0x1F43B675, W::cat({W::uint(0xE7, 0), W::unknownElement(0xA3, Bytes(8, 0))}));
    const Bytes noTimestamp = W::element(0x1F43B675, W::cat(F::videoBlocks(1)));
    const std::vector<std::map<int, Bytes>> cases{{}, {{600, brokenWalk}}, {{700, noTimestamp}}, {{count - 1, brokenWalk}}};
    for (const auto& replaced : cases) {
        const auto where = ::testing::Message() << (replaced.empty() ? -1 : replaced.begin()->first);
        const Bytes film = filmOfPictures(count, 40, 1000, replaced);
        ASSERT_GT(film.size(), 32000000u) << where;
        TempDir dir;
        const auto path = dir.file("film.mkv");
        W::write(path, film);
        const auto outcome = [&](MatroskaParser& parser, MatroskaIndex& index) {
            try {
                index = parser.parse();
                return std::string("indexed");
            } catch (const MatroskaFailure& failure) {
                return failure.message;
            }
        };
        OpenFile memory(path);
        MatroskaParser walked(memory.fd, {});
        MatroskaIndex reference;
        const std::string fromMemory = outcome(walked, reference);
        if (replaced.empty()) {
            ASSERT_EQ(fromMemory, "indexed");
        }
        dropFromMemory(path);
        OpenFile disk(path);
        MatroskaIndex index;
        std::string fromDisk;
        std::int64_t operations = 0;
        std::size_t walkedBehind = 0;
        // Slow from the first large read on: before it, the readers' walks decide that the film is fetched ahead.
        std::atomic<bool> fetching{false};
        OpeningStages::unitHook = [&fetching](OpeningStage stage) {
            if (stage == OpeningStage::fetchAhead)
                fetching = true;
            if (stage == OpeningStage::readAhead && fetching)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        {
            MatroskaParser slow(disk.fd, {});
            fromDisk = outcome(slow, index);
            operations = slow.operations;
            walkedBehind = slow.walkedBehind;
        }
        OpeningStages::unitHook = nullptr;
        EXPECT_EQ(fromDisk, fromMemory) << where;
        if (fromMemory != "indexed")
            continue;
        EXPECT_GT(walkedBehind, 0u) << where;
        EXPECT_EQ(operations, walked.operations) << where;
        ASSERT_EQ(index.tracks.size(), 1u) << where;
        const auto& got = index.tracks[0].samples;
        const auto& want = reference.tracks[0].samples;
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, want[i].offset) << where << ", frame " << i;
            EXPECT_EQ(got[i].size, want[i].size) << where << ", frame " << i;
            EXPECT_EQ(got[i].time, want[i].time) << where << ", frame " << i;
        }
    }
}

// With the fetching thread held at its first large read (kept from its core), the film is still asked for in
// large reads as the parser finds its clusters, never read page by page: once indexed, every page of the film's
// later half comes into memory, though the walks read only one page in three of it (a picture every 12 kB).
TEST(MatroskaReadAheadTest, AFilmIsAskedForInLargeReadsWhileTheFetchingIsHeld)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    const Bytes film = filmOfPictures(160, 10, 12000);
    W::write(path, film);
    dropFromMemory(path);
    std::atomic<bool> released{false};
    std::atomic<int> held{0};
    OpeningStages::unitHook = [&](OpeningStage stage) {
        // Until the fetching begins the parser finds the clusters slowly, so the readers' walks of the first ones
        // decide to fetch the film ahead before the parser has found its first half.
        if (stage == OpeningStage::walk && held == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stage != OpeningStage::fetchAhead)
            return;
        ++held;
        const auto limit = std::chrono::steady_clock::now() + waitLimit;
        while (!released && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::size_t missing = 0;
    {
        OpenFile file(path);
        MatroskaParser parser(file.fd, {});
        const MatroskaIndex index = parser.parse();
        EXPECT_EQ(index.tracks[0].samples.size(), 1600u);
        // The last reads asked for may still be on their way.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((missing = pagesMissing(path, film.size() / 2)) > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        released = true;
    }
    OpeningStages::unitHook = nullptr;
    EXPECT_EQ(held, 1); // the fetching thread was held at its first read throughout
    EXPECT_EQ(missing, 0u);
}

// The first picture of a film read from the disk never waits behind the whole walk's reads: once its opening is
// indexed, the opening's pictures are asked for at once, so the provisional movie's player finds them in memory
// though the walk over the opening read only their headers (pictures of 20 kB) and the whole walk, held, read
// nothing of them.
TEST(MatroskaReadAheadTest, TheOpeningsPicturesAreAskedForOnceItIsIndexed)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    std::vector<Bytes> children{F::info(6006), F::tracks({F::videoTrack()})};
    for (int k = 0; k < 12; ++k) {
        std::vector<Bytes> pictures;
        for (int j = 0; j < 12; ++j)
            pictures.push_back(F::simpleBlock(1, static_cast<std::int16_t>(std::llround(j * 1001.0 / 24.0)),
                                              j == 0 ? 0x80 : 0, W::repeat(static_cast<std::uint8_t>(j), 20000)));
        children.push_back(F::cluster(static_cast<std::uint64_t>(std::llround(k * 12 * 1001.0 / 24.0)), pictures));
    }
    W::write(path, F::film(W::cat(children)));
    std::uint64_t openingEnd = 0; // the end of the 48th picture
    {
        OpenFile memory(path);
        MatroskaParser walked(memory.fd, {});
        const MatroskaSample last = walked.parse().tracks.front().samples.at(MatroskaParser::openingFrames - 1);
        openingEnd = last.offset + last.size;
    }
    dropFromMemory(path);

    std::mutex lock;
    std::condition_variable checked;
    std::optional<std::size_t> missing;
    bool handed = false;
    MatroskaResourceLoader::holdIndexing = [&] {
        std::unique_lock hold(lock);
        checked.wait_for(hold, waitLimit, [&] { return missing.has_value(); });
    };
    const auto handler = [&](std::shared_ptr<MatroskaResourceLoader> provisional) {
        handed = provisional != nullptr;
        // The reads asked for may still be on their way.
        std::size_t left = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((left = pagesMissing(path, 0, openingEnd)) > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard hold(lock);
        missing = left;
        checked.notify_all();
    };
    std::string failure;
    try {
        MatroskaResourceLoader loader(path, {}, handler);
    } catch (const MatroskaFailure& error) {
        failure = error.message;
    }
    MatroskaResourceLoader::holdIndexing = nullptr;
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(handed);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, 0u);
}
