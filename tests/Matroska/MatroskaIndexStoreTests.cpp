// Indexes kept on disk between runs: read back exactly, never believed for another file or when damaged, used by
// the loader in place of reading the film, and held within the folder's limits.
#include "Matroska/MatroskaIndexStore.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "MatroskaTestUtil.h"
#include "Support/MatroskaMedia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace velmora::test;

namespace {

MatroskaIndex indexOf(const std::filesystem::path& path)
{
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    return parser.parse();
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
        const MatroskaIndex index = indexOf(path);
        const std::string stored = MatroskaIndexStore::encode("1:2:3:4:5:6:7", index);
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:7", bytesOf(stored)), index) << i;
        EXPECT_EQ(MatroskaIndexStore::decode("1:2:3:4:5:6:8", bytesOf(stored)), std::nullopt) << i;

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
    EXPECT_EQ(store.load(first.identity()), indexOf(path));

    // A new run: the header is gone from memory and comes back from the kept index, the same to the byte.
    forgetHeaders(first.header());
    const MatroskaResourceLoader again(path, {});
    EXPECT_NE(again.header(), first.header());
    EXPECT_EQ(again.header()->bytes, first.header()->bytes);
    EXPECT_EQ(again.header()->payloadSize, first.header()->payloadSize);

    // What is kept is believed for its identity without reading the film: another film's index stands in.
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << MatroskaIndexStore::encode(first.identity().key(),
                                                                                        indexOf(other));
    forgetHeaders(first.header());
    const MatroskaResourceLoader believed(path, {});
    EXPECT_EQ(believed.header()->bytes, MatroskaHeader(indexOf(other)).bytes);

    // A damaged file is passed over: the film is indexed again and kept anew.
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << "VMKVIX01 cut short";
    forgetHeaders(first.header());
    const MatroskaResourceLoader reindexed(path, {});
    EXPECT_EQ(reindexed.header()->bytes, first.header()->bytes);
    EXPECT_EQ(readAll(kept), MatroskaIndexStore::encode(first.identity().key(), indexOf(path)));

    // A changed film has a new identity and its own kept index.
    touch(path, 1200000);
    const MatroskaResourceLoader changed(path, {});
    EXPECT_NE(changed.identity(), first.identity());
    EXPECT_TRUE(std::filesystem::is_regular_file(store.fileFor(changed.identity())));
}

TEST(MatroskaIndexStore, KeepsTheMostRecentlyUsedFilesWithinItsCount)
{
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec("libx264", "", 2));
    const MatroskaIndex index = indexOf(path);
    const MatroskaIndexStore store(dir.file("store"));
    const auto identity = [](std::uint64_t inode) {
        MatroskaFileIdentity made;
        made.inode = inode;
        return made;
    };
    const auto kept = [&](std::uint64_t inode) { return std::filesystem::exists(store.fileFor(identity(inode))); };
    const std::uint64_t count = MatroskaIndexStore::countLimit;
    for (std::uint64_t inode = 1; inode <= count; ++inode) {
        store.save(identity(inode), index);
        std::filesystem::last_write_time(store.fileFor(identity(inode)),
                                         std::filesystem::file_time_type::clock::now()
                                             - std::chrono::hours(static_cast<int>(count - inode + 1)));
    }
    EXPECT_TRUE(kept(1));
    EXPECT_TRUE(store.load(identity(1))); // used now: the newest of the old ones
    store.save(identity(count + 1), index);
    store.save(identity(count + 2), index);
    EXPECT_TRUE(kept(1));
    EXPECT_FALSE(kept(2));
    EXPECT_FALSE(kept(3));
    EXPECT_TRUE(kept(4));
    EXPECT_TRUE(kept(count + 2));
}

TEST(MatroskaIndexStore, ALinkAtAKeptIndexsNameIsReplacedNeverWrittenThrough)
{
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec("libx264", "", 2));
    const MatroskaIndexStore store(dir.file("store"));
    const MatroskaFileIdentity identity{1, 2, 3, 4, 5, 6, 7};
    std::filesystem::create_directories(store.folder());
    const auto victim = dir.file("user-file.txt");
    std::ofstream(victim, std::ios::binary) << "the user's own file";
    std::filesystem::create_symlink(victim, store.fileFor(identity));

    store.save(identity, indexOf(path));
    EXPECT_EQ(readAll(victim), "the user's own file");
    EXPECT_FALSE(std::filesystem::is_symlink(store.fileFor(identity)));
    EXPECT_EQ(store.load(identity), indexOf(path));
}
