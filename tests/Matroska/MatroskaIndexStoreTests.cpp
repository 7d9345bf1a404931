// Indexes kept on disk between runs: read back exactly, never believed for another file, when damaged or when the
// film disagrees with them, used by the loader in place of reading the film, and held within the folder's limits.
#include "Matroska/MatroskaIndexStore.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "MatroskaTestUtil.h"
#include "Support/MatroskaMedia.h"
#include "Support/OpeningStageHold.h"

#include <gtest/gtest.h>

#include "Platform/Error.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <functional>
#include <limits>
#include <sys/stat.h>

using namespace velmora::test;

namespace {

MatroskaIndex indexOf(const std::filesystem::path& path)
{
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    return parser.parse();
}

// The index of a film with the clusters it is checked by, as a walk of the film makes them.
MatroskaIndexStore::Kept keptOf(const std::filesystem::path& path)
{
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    MatroskaIndex index = parser.parse();
    return {std::move(index), parser.clusterMarks};
}

std::string encoded(const std::string& key, const MatroskaIndexStore::Kept& kept)
{
    return MatroskaIndexStore::encode(key, kept.index, kept.clusters);
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

FilmSpec spec(std::string video, std::string audio, int channels, int maxBFrames = 0)
{
    FilmSpec film;
    film.video = std::move(video);
    film.audio = std::move(audio);
    film.channels = channels;
    film.maxBFrames = maxBFrames;
    film.frames = 30;
    return film;
}

// The app's store folder for one test, put back to none afterwards.
struct StoreFolder {
    explicit StoreFolder(const std::filesystem::path& folder) { MatroskaHeaderCache::shared().setStoreFolder(folder); }
    ~StoreFolder() { MatroskaHeaderCache::shared().setStoreFolder(std::nullopt); }
};

// Pushes every header out of the process-wide cache, as a new run starts without them.
void forgetHeaders(const std::shared_ptr<const MatroskaHeader>& filler)
{
    for (std::size_t i = 0; i < MatroskaHeaderCache::countLimit; ++i)
        MatroskaHeaderCache::shared().insert("filler-" + std::to_string(i), filler);
}

void touch(const std::filesystem::path& path, long seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(MatroskaIndexStore, IndexesReadBackExactlyAndOnlyForTheirOwnKey)
{
    quietFFmpeg();
    TempDir dir;
    const std::vector<FilmSpec> films{spec("libx264", "aac", 2, 2), spec("libx265", "ac3", 6),
                                      spec("libx264", "dca", 2), spec("libx264", "pcm_s24le", 1)};
    for (std::size_t i = 0; i < films.size(); ++i) {
        const auto path = dir.file("film" + std::to_string(i) + ".mkv");
        muxFilm(path, films[i]);
        const MatroskaIndexStore::Kept kept = keptOf(path);
        const std::string stored = encoded("1:2:3:4:5:6:7", kept);
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(stored)), kept) << i;
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:8", bytesOf(stored)), std::nullopt) << i;
        // A file of the earlier version, whose payload held no clusters, is no index.
        std::string earlier = stored;
        earlier[7] = '1';
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(earlier)), std::nullopt) << i;

        // A cut, a changed or an added byte anywhere makes the file no index at all.
        for (const std::size_t length : {std::size_t{0}, std::size_t{8}, stored.size() / 2, stored.size() - 1})
            EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(stored.substr(0, length))), std::nullopt)
                << i << " cut at " << length;
        for (const std::size_t at : {std::size_t{3}, std::size_t{20}, stored.size() / 2, stored.size() - 1}) {
            std::string damaged = stored;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
            EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(damaged)), std::nullopt)
                << i << " changed at " << at;
        }
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(stored + '\0')), std::nullopt) << i;
    }
}

TEST(MatroskaIndexStore, TheLoaderUsesTheIndexKeptForTheFilmsIdentity)
{
    quietFFmpeg();
    TempDir dir;
    const StoreFolder folder(dir.file("store"));
    const auto path = dir.file("film.mkv");
    const auto other = dir.file("other.mkv");
    muxFilm(path, spec("libx264", "ac3", 2));
    muxFilm(other, spec("libx264", "", 2));
    touch(path, 1100000);

    const MatroskaResourceLoader first(path, {});
    const MatroskaIndexStore store(dir.file("store"));
    const auto kept = store.fileFor(first.identity());
    ASSERT_TRUE(std::filesystem::is_regular_file(kept));
    {
        const OpenFile film(path);
        EXPECT_EQ(store.load(first.identity(), film.fd), indexOf(path));
    }

    // A new run: the header is gone from memory and comes back from the kept index, the same to the byte.
    forgetHeaders(first.header());
    const MatroskaResourceLoader again(path, {});
    EXPECT_NE(again.header(), first.header());
    EXPECT_EQ(again.header()->bytes, first.header()->bytes);
    EXPECT_EQ(again.header()->payloadSize, first.header()->payloadSize);

    // Another film's index under this film's key, or a damaged file, is passed over: the film is indexed again
    // and kept anew.
    for (const std::string& stored :
         {encoded(first.identity().key(), keptOf(other)), std::string("VMKVIX02 cut short")}) {
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << stored;
        forgetHeaders(first.header());
        const MatroskaResourceLoader reindexed(path, {});
        EXPECT_EQ(reindexed.header()->bytes, first.header()->bytes);
        EXPECT_EQ(readAll(kept), encoded(first.identity().key(), keptOf(path)));
    }

    // A changed film has a new identity and its own kept index.
    touch(path, 1200000);
    const MatroskaResourceLoader changed(path, {});
    EXPECT_NE(changed.identity(), first.identity());
    EXPECT_TRUE(std::filesystem::is_regular_file(store.fileFor(changed.identity())));
}

TEST(MatroskaIndexStore, ACancelledOpeningKeepsNothingAtAnyOfItsStepsAndTheNextOpeningWorks)
{
    quietFFmpeg();
    TempDir dir;
    const StoreFolder folder(dir.file("store"));
    const auto path = dir.file("film.mkv");
    FilmSpec film = spec("libx264", "ac3", 2);
    film.audioSeconds = 1;
    muxFilm(path, film);
    touch(path, 1300000);
    const auto key = [&] {
        const OpenFile open(path);
        return MatroskaFileIdentity::of(open.fd).key();
    };
    // Opens with a check that answers true from its `from`-th call on: whether the open was cancelled, and how
    // many times it asked.
    const auto openCancelledAt = [&](int from) {
        int calls = 0;
        bool cancelled = false;
        try {
            MatroskaResourceLoader loader(path, [&] { return ++calls >= from; });
        } catch (const Error& error) {
            cancelled = error.isCancellation();
        }
        return std::pair{cancelled, calls};
    };

    // Cancelled while the film is walked: no index kept, not even in part, and no header in memory.
    EXPECT_TRUE(openCancelledAt(2).first);
    EXPECT_TRUE(!std::filesystem::exists(dir.file("store")) || std::filesystem::is_empty(dir.file("store")));
    EXPECT_FALSE(MatroskaHeaderCache::shared().find(key()));

    const MatroskaResourceLoader first(path, {});
    const MatroskaIndexStore store(dir.file("store"));
    const std::string kept = readAll(store.fileFor(first.identity()));
    ASSERT_FALSE(kept.empty());

    // From the kept index no walk is made: after the check under the lock, the checks are the header's own
    // steps, and a cancellation at any of them ends the open with nothing cached and the kept index unchanged.
    forgetHeaders(first.header());
    const int checks = openCancelledAt(std::numeric_limits<int>::max()).second;
    EXPECT_GT(checks, 3);
    for (int from = 2; from <= checks; ++from) {
        forgetHeaders(first.header());
        EXPECT_TRUE(openCancelledAt(from).first) << from;
        EXPECT_FALSE(MatroskaHeaderCache::shared().find(key())) << from;
        EXPECT_EQ(readAll(store.fileFor(first.identity())), kept) << from;
    }
    forgetHeaders(first.header());
    const MatroskaResourceLoader next(path, {});
    EXPECT_EQ(next.header()->bytes, first.header()->bytes);
}

TEST(MatroskaIndexStore, KeepsTheMostRecentlyUsedFilesWithinItsCount)
{
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec("libx264", "", 2));
    const auto [index, clusters] = keptOf(path);
    const auto size = static_cast<std::int64_t>(index.size);
    const OpenFile film(path);
    const MatroskaIndexStore store(dir.file("store"));
    const auto identity = [&](std::uint64_t inode) {
        MatroskaFileIdentity made;
        made.inode = inode;
        made.size = size;
        return made;
    };
    const auto kept = [&](std::uint64_t inode) { return std::filesystem::exists(store.fileFor(identity(inode))); };
    const std::uint64_t count = MatroskaIndexStore::countLimit;
    for (std::uint64_t inode = 1; inode <= count; ++inode) {
        store.save(identity(inode), index, clusters);
        std::filesystem::last_write_time(store.fileFor(identity(inode)),
                                         std::filesystem::file_time_type::clock::now()
                                             - std::chrono::hours(static_cast<int>(count - inode + 1)));
    }
    EXPECT_TRUE(kept(1));
    EXPECT_TRUE(store.load(identity(1), film.fd)); // used now: the newest of the old ones
    store.save(identity(count + 1), index, clusters);
    store.save(identity(count + 2), index, clusters);
    EXPECT_TRUE(kept(1));
    EXPECT_FALSE(kept(2));
    EXPECT_FALSE(kept(3));
    EXPECT_TRUE(kept(4));
    EXPECT_TRUE(kept(count + 2));
}

namespace {

// The frames of `index` that start before `keep` says, its duration the one they give.
MatroskaIndex cut(MatroskaIndex index, const std::function<bool(const MatroskaSample&)>& keep)
{
    for (MatroskaTrack& track : index.tracks)
        std::erase_if(track.samples, [&](const MatroskaSample& sample) { return !keep(sample); });
    index.duration = MatroskaIndex::durationOf(index.tracks);
    return index;
}

// The cluster in front of `mark`, read from the film: its header is the last Cluster ID before the mark.
MatroskaParser::ClusterMark clusterBefore(const std::filesystem::path& path, const MatroskaParser::ClusterMark& mark)
{
    const std::string bytes = readAll(path);
    const auto offset = bytes.rfind("\x1F\x43\xB6\x75", mark.offset - 1);
    EXPECT_NE(offset, std::string::npos);
    OpenFile file(path);
    MatroskaParser reader(file.fd, {});
    const auto cluster = reader.element(offset, reader.size);
    auto timestamp = reader.element(cluster.start, cluster.end);
    if (timestamp.id == 0xBF) // FFmpeg writes a CRC-32 first
        timestamp = reader.element(timestamp.end, cluster.end);
    EXPECT_EQ(timestamp.id, 0xE7u);
    return {offset, cluster.end, reader.uint(timestamp)};
}

} // namespace

TEST(MatroskaIndexStore, AKeptIndexTheFilmDisagreesWithIsMadeAgain)
{
    quietFFmpeg();
    TempDir dir;
    const StoreFolder folder(dir.file("store"));
    const auto path = dir.file("film.mkv");
    muxRepeatedFilm(path, 30); // a cluster a second
    touch(path, 1300000);

    const MatroskaResourceLoader first(path, {});
    const std::string key = first.identity().key();
    const MatroskaIndexStore::Kept genuine = keptOf(path);
    ASSERT_NEAR(genuine.index.duration, 30, 0.1);
    const auto kept = MatroskaIndexStore(dir.file("store")).fileFor(first.identity());
    ASSERT_EQ(readAll(kept), encoded(key, genuine));
    const MatroskaParser::ClusterMark lastButOne = clusterBefore(path, genuine.clusters.last);
    ASSERT_LT(genuine.clusters.first.offset, lastButOne.offset);

    // Each is stored whole, under the film's key and with its checksum: only the film can tell it is not its own.
    const std::vector<std::pair<std::string, std::function<void(MatroskaIndexStore::Kept&)>>> forgeries{
        {"a stale size", [](auto& k) { k.index.size += 4096; }},
        {"the first cluster moved", [](auto& k) { k.clusters.first.offset -= 8; }},
        {"the first cluster's end moved", [](auto& k) { k.clusters.first.end += 1; }},
        {"the first cluster's timestamp", [](auto& k) { k.clusters.first.timestamp += 1000; }},
        {"the last cluster moved", [](auto& k) { k.clusters.last.offset += 4; }},
        {"the last cluster's timestamp", [](auto& k) { k.clusters.last.timestamp -= 1000; }},
        {"cut to 20 s", [](auto& k) { k.index = cut(k.index, [](const auto& s) { return s.time < 20; }); }},
        {"the duration alone 20 s", [](auto& k) { k.index.duration = 20; }},
        // Self-consistent to the last field: the film's cluster after the one it names as its last gives it away.
        {"cut to the last-but-one cluster",
         [&](auto& k) {
             k.clusters.last = lastButOne;
             k.index = cut(k.index, [&](const auto& s) { return s.offset < lastButOne.end; });
         }},
    };
    for (const auto& [name, forge] : forgeries) {
        MatroskaIndexStore::Kept forged = genuine;
        forge(forged);
        ASSERT_NE(forged, genuine) << name;
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << encoded(key, forged);
        forgetHeaders(first.header());
        const MatroskaResourceLoader loader(path, {});
        EXPECT_EQ(loader.header()->duration, genuine.index.duration) << name;
        EXPECT_EQ(loader.header()->bytes, first.header()->bytes) << name; // every frame where it lies
        EXPECT_EQ(readAll(kept), encoded(key, genuine)) << name;
    }

    // An index the film agrees with is used as kept, without a walk: a track name the check does not read shows
    // where the header came from.
    MatroskaIndexStore::Kept named = genuine;
    named.index.tracks[0].name = "Kept";
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << encoded(key, named);
    forgetHeaders(first.header());
    const MatroskaResourceLoader used(path, {});
    EXPECT_EQ(used.header()->bytes, MatroskaHeader(named.index).bytes);
    EXPECT_NE(used.header()->bytes, first.header()->bytes);
    EXPECT_EQ(readAll(kept), encoded(key, named));
}

TEST(MatroskaIndexStore, FilmsOfEveryClusterFormAgreeWithTheirKeptIndex)
{
    using F = MatroskaFixture;
    using W = EbmlWriter;
    TempDir dir;
    const MatroskaIndexStore store(dir.file("store"));
    const auto blocks = [](std::int64_t count) { return F::videoBlocks(count); };
    const auto timestamp = [](std::uint64_t ticks) { return W::uint(0xE7, ticks); };
    const auto crc = W::element(0xBF, W::repeat(0, 4));
    const auto withChildren = [](std::vector<W::Bytes> children, const std::vector<W::Bytes>& more) {
        children.insert(children.end(), more.begin(), more.end());
        return W::cat(children);
    };
    const auto head = W::cat({F::info(), F::tracks({F::videoTrack()})});
    const std::vector<std::pair<std::string, W::Bytes>> films{
        {"one cluster", F::film(W::cat({head, F::cluster(0, blocks(3))}))},
        {"clusters of known size, Cues behind",
         F::film(W::cat({head, F::cluster(0, blocks(3)), F::cluster(126, blocks(3)), W::element(0x1C53BB6B, {})}))},
        {"clusters of unknown size",
         F::film(W::cat({head, W::unknownElement(0x1F43B675, withChildren({timestamp(0)}, blocks(3))),
                         W::unknownElement(0x1F43B675, withChildren({timestamp(126)}, blocks(3)))}))},
        {"a CRC-32 before each timestamp",
         F::film(W::cat({head, W::element(0x1F43B675, withChildren({crc, timestamp(0)}, blocks(3))),
                         W::element(0x1F43B675, withChildren({crc, timestamp(126)}, blocks(3)))}))},
        {"a timestamp after the blocks",
         F::film(W::cat({head, W::element(0x1F43B675, withChildren(blocks(3), {timestamp(0)}))}))},
    };
    for (const auto& [name, bytes] : films) {
        const auto path = dir.file("film.mkv");
        W::write(path, bytes);
        const OpenFile film(path);
        const auto identity = MatroskaFileIdentity::of(film.fd);
        const auto [index, clusters] = keptOf(path);
        store.save(identity, index, clusters);
        EXPECT_EQ(store.load(identity, film.fd), index) << name;
    }
}

TEST(MatroskaIndexStore, ALinkAtAKeptIndexsNameIsReplacedNeverWrittenThrough)
{
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec("libx264", "", 2));
    const MatroskaIndexStore store(dir.file("store"));
    OpenFile film(path);
    const MatroskaFileIdentity identity = MatroskaFileIdentity::of(film.fd);
    const MatroskaIndexStore::Kept kept = keptOf(path);
    std::filesystem::create_directories(store.folder());
    const auto victim = dir.file("user-file.txt");
    std::ofstream(victim, std::ios::binary) << "the user's own file";
    std::filesystem::create_symlink(victim, store.fileFor(identity));

    store.save(identity, kept.index, kept.clusters);
    EXPECT_EQ(readAll(victim), "the user's own file");
    EXPECT_FALSE(std::filesystem::is_symlink(store.fileFor(identity)));
    EXPECT_EQ(store.load(identity, film.fd), kept.index);
}

// A cancel while a kept index is held in a unit of its loading (the read, the checksum, the samples) ends the
// load at that unit: no further unit starts, so a large kept index never holds up a cancelled opening. Through
// the loader, a cancel there ends the opening with no walk of the film.
TEST(MatroskaIndexStore, ACancelStopsTheLoadOfAKeptIndexWithinAUnit)
{
    quietFFmpeg();
    TempDir dir;
    const MatroskaIndexStore store(dir.file("store"));
    std::filesystem::create_directories(store.folder());
    const auto film = dir.file("film.bin");
    std::ofstream(film, std::ios::binary) << std::string(4096, 'x');
    const MatroskaFileIdentity identity = [&] {
        const OpenFile open(film);
        return MatroskaFileIdentity::of(open.fd);
    }();
    // 100,000 samples: 3 MB to check and several units of samples, as a long film's index.
    constexpr std::size_t samples = 100000;
    MatroskaIndex index;
    index.size = 4096;
    MatroskaTrack track;
    track.number = 1;
    track.kind = 1;
    track.codec = "V_MPEG4/ISO/AVC";
    for (std::size_t i = 0; i < samples; ++i)
        track.samples.push_back({i, 1, static_cast<double>(i) / 25, 0.04, i % 50 == 0});
    index.tracks.push_back(std::move(track));
    const std::string stored = MatroskaIndexStore::encode(identity.key(), index, {});
    std::ofstream(store.fileFor(identity), std::ios::binary) << stored;
    const int checksumUnits = static_cast<int>((stored.size() + MatroskaIndexStore::unitBytes - 1) / MatroskaIndexStore::unitBytes);
    const int sampleUnits = static_cast<int>((samples + MatroskaIndexStore::unitSamples - 1) / MatroskaIndexStore::unitSamples);
    ASSERT_GE(checksumUnits, 3);
    ASSERT_GE(sampleUnits, 4);

    // Counts every unit of an uncancelled load: the read, the checksum's, the samples', the check against the film.
    std::atomic<int> units{0};
    OpeningStages::unitHook = [&units](OpeningStage stage) { units += stage == OpeningStage::storedIndex; };
    {
        const OpenFile open(film);
        (void)store.load(identity, open.fd, [] { return false; });
    }
    OpeningStages::unitHook = nullptr;
    EXPECT_EQ(units, 1 + checksumUnits + sampleUnits + 1);

    struct Case {
        int unit;
        const char* name;
    };
    const Case cases[] = {{1, "the read"},
                          {2, "between the read and the decoding"},
                          {1 + checksumUnits, "the checksum's last unit"},
                          {2 + checksumUnits, "the first samples"},
                          {units - 1, "the last samples"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        OpeningStageHold hold(OpeningStage::storedIndex, c.unit);
        auto load = std::async(std::launch::async, [&] {
            const OpenFile open(film);
            try {
                return store.load(identity, open.fd, [&cancel] { return cancel.load(); }) ? std::string("loaded")
                                                                                           : std::string("none");
            } catch (const Error& error) {
                return error.isCancellation() ? std::string("cancelled") : error.message();
            }
        });
        ASSERT_TRUE(hold.waitUntilHeld());
        const auto start = std::chrono::steady_clock::now();
        cancel = true;
        hold.cancelled();
        EXPECT_EQ(load.get(), "cancelled");
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        EXPECT_EQ(hold.unitsAfterCancel(OpeningStage::storedIndex), 0);
    }

    // Through the loader: the film's kept index held at its decoding, then the opening cancelled.
    const StoreFolder folder(dir.file("kept"));
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec("libx264", "ac3", 2));
    const MatroskaResourceLoader first(path, {});
    forgetHeaders(first.header());
    std::atomic<bool> cancel{false};
    OpeningStageHold hold(OpeningStage::storedIndex, 2);
    auto opening = std::async(std::launch::async, [&] {
        try {
            MatroskaResourceLoader loader(path, [&cancel] { return cancel.load(); });
            return std::string("opened");
        } catch (const Error& error) {
            return error.isCancellation() ? std::string("cancelled") : error.message();
        }
    });
    ASSERT_TRUE(hold.waitUntilHeld());
    cancel = true;
    hold.cancelled();
    EXPECT_EQ(opening.get(), "cancelled");
    EXPECT_EQ(hold.unitsAfterCancel(OpeningStage::walk), 0);
    EXPECT_EQ(hold.unitsAfterCancel(OpeningStage::header), 0);
    EXPECT_FALSE(MatroskaHeaderCache::shared().find(first.identity().key()));
}
