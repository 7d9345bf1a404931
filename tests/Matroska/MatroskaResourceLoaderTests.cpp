/*
 * Checks that a loader presents a Matroska film as one run of bytes: a generated header, then the
 * file as it stands, then, when the sound is AC-3, the PCM decoded from it. The loader tests mux a
 * small film into a temporary folder, open it and compare what comes back with the header, the raw
 * file or a separate decoder. Indexed headers sit in a cache shared by the whole process and keyed
 * by file identity, so the tests on reuse, change and cancellation depend on that key.
 */
#include "Matroska/FilmMediaAsset.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "MatroskaTestUtil.h"
#include "Platform/Error.h"
#include "Support/MatroskaMedia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace velmora::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces become the end-of-stream iterator, so the read runs to the end of the file;
    // a file that can't be opened gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// At the 24 frames a second that the first test expects, 12 frames last 0.5 s, the same as the
// sound.
FilmSpec ac3Film()
{
    FilmSpec spec;
    spec.audio = "ac3";
    spec.frames = 12;
    spec.audioSeconds = 0.5;
    return spec;
}

// Gives the file a new modification time, as an editor saving over it would.
void touch(const std::filesystem::path& path, long seconds)
{
    // The first entry is the access time and the second the modification time. A failed assertion
    // leaves only this helper, and the calling test goes on.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Turns an outcome into text that can be compared. An action that throws nothing gives "none", so
// a missing failure shows up as a mismatch; exceptions of other types pass through to the test
// framework.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MatroskaFailure& failure) {
        return failure.message;
    } catch (const Error& error) {
        return error.isCancellation() ? "cancelled" : error.what();
    }
    return "none";
}

// GoogleTest builds a new fixture for each test, so the films, though often named alike, lie in
// separate folders.
class MatroskaResourceLoaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { quietFFmpeg(); }
    TempDir dir;
};

} // namespace

TEST_F(MatroskaResourceLoaderTest, ServesThePrefixTheFileAndThePCMRegionAsOneResource)
{
    const auto path = dir.file("film.mkv");
    muxFilm(path, ac3Film());
    const Bytes file = fileBytes(path);
    MatroskaResourceLoader loader(path, {});
    const auto& header = *loader.header();
    const auto prefix = static_cast<std::int64_t>(header.bytes.size());
    const auto size = static_cast<std::int64_t>(file.size());

    ASSERT_EQ(header.decoded.size(), 1u);
    // Decoded offsets count from the first byte of the file, not of the resource. The sound
    // therefore begins at prefix + file size in the loader's terms, and the payload size covers
    // file and sound together.
    EXPECT_EQ(header.decoded[0].start, file.size());
    EXPECT_EQ(header.decoded[0].track.codec, "A_AC3");
    EXPECT_GT(header.payloadSize, file.size());
    EXPECT_EQ(loader.size(), prefix + static_cast<std::int64_t>(header.payloadSize));
    EXPECT_DOUBLE_EQ(loader.frameRate(), 24.0);

    // A step from the prefix into the file.
    Bytes expected(header.bytes.end() - 10, header.bytes.end());
    expected.insert(expected.end(), file.begin(), file.begin() + 10);
    EXPECT_EQ(loader.bytes(prefix - 10, 20), expected);

    // A step from the file's last bytes into the decoded sound, which is the decoder's own output.
    OpenFile open(path);
    MatroskaPCMTrack pcm(header.decoded[0].track, header.decoded[0].start);
    expected.assign(file.end() - 10, file.end());
    // The separate decoder is asked at the file's size, its track's start, so these are the first
    // 10 bytes of sound.
    const Bytes decoded = pcm.read(file.size(), 10, open.fd);
    expected.insert(expected.end(), decoded.begin(), decoded.end());
    EXPECT_EQ(loader.bytes(prefix + size - 10, 20), expected);

    // The whole resource read in one go equals it read step by step, and ends at its length.
    Bytes whole(static_cast<std::size_t>(loader.size()) + 100);
    ASSERT_EQ(loader.read(0, whole.data(), static_cast<std::int64_t>(whole.size())), loader.size());
    whole.resize(static_cast<std::size_t>(loader.size()));
    Bytes stepped;
    for (std::int64_t at = 0; at < loader.size(); at += 65536) {
        const Bytes step = loader.bytes(at, std::min<std::int64_t>(65536, loader.size() - at));
        stepped.insert(stepped.end(), step.begin(), step.end());
    }
    EXPECT_EQ(whole, stepped);
    EXPECT_EQ(loader.read(loader.size(), whole.data(), 1), 0);
    EXPECT_TRUE(loader.bytes(loader.size(), 0).empty());
}

TEST_F(MatroskaResourceLoaderTest, RefusesRangesOutsideTheResource)
{
    const auto path = dir.file("film.mkv");
    muxFilm(path, ac3Film());
    MatroskaResourceLoader loader(path, {});
    const std::int64_t length = loader.size();
    struct Case {
        std::int64_t offset, count;
    };
    // The edges on both sides: {length - 5, 6} ends one byte too far, and {length + 1, 0} is
    // refused though empty, while an empty range exactly at the length is accepted above.
    for (const Case& item : {Case{-1, 1}, Case{0, -1}, Case{0, 65537}, Case{length, 1}, Case{length - 5, 6},
                             Case{length + 1, 0}}) {
        SCOPED_TRACE(std::to_string(item.offset) + " " + std::to_string(item.count));
        EXPECT_EQ(errorOf([&] { loader.bytes(item.offset, item.count); }), invalidData);
    }
}

TEST_F(MatroskaResourceLoaderTest, AFilmWithoutDecodedSoundIsThePrefixAndTheFile)
{
    const auto path = dir.file("film.mkv");
    FilmSpec spec;
    spec.audio = "aac";
    spec.frames = 12;
    muxFilm(path, spec);
    MatroskaResourceLoader loader(path, {});
    EXPECT_TRUE(loader.header()->decoded.empty());
    EXPECT_EQ(loader.size(), static_cast<std::int64_t>(loader.header()->bytes.size() + std::filesystem::file_size(path)));
}

TEST_F(MatroskaResourceLoaderTest, AChangedFileIsNoLongerServedAndIsIndexedAgain)
{
    const auto path = dir.file("film.mkv");
    muxFilm(path, ac3Film());
    touch(path, 1000000);
    MatroskaResourceLoader first(path, {});
    MatroskaResourceLoader second(path, {});
    // The second open finds the first one's header.
    EXPECT_EQ(first.header(), second.header());
    EXPECT_EQ(first.identity().key(), second.identity().key());

    touch(path, 2000000);
    const std::string changed = MatroskaResourceLoader::changedMessage;
    // These 16 bytes lie within the generated prefix, yet they are refused too, so the change is
    // noticed even for data that doesn't come from the file.
    EXPECT_EQ(errorOf([&] { first.bytes(0, 16); }), changed);
    Bytes buffer(16);
    EXPECT_EQ(first.read(0, buffer.data(), 16), -1);
    MatroskaResourceLoader third(path, {});
    // The film's bytes are the same as before, so only a different object shows that the file was
    // indexed again.
    EXPECT_NE(third.header(), first.header());
    EXPECT_EQ(third.bytes(0, 16), Bytes(third.header()->bytes.begin(), third.header()->bytes.begin() + 16));
}

TEST_F(MatroskaResourceLoaderTest, TheIdentityKeyNamesTheFileAndItsLastChange)
{
    const auto path = dir.file("film.mkv");
    muxFilm(path, ac3Film());
    OpenFile open(path);
    struct stat status {};
    ASSERT_EQ(::fstat(open.fd, &status), 0);
    const auto identity = MatroskaFileIdentity::of(open.fd);
    // The change time is part of the key because the system sets it itself: a rewrite that puts
    // the old modification time back still gives a new key.
    EXPECT_EQ(identity.key(), std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":"
                                  + std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + ":"
                                  + std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ctim.tv_sec)
                                  + ":" + std::to_string(status.st_ctim.tv_nsec));
}

TEST_F(MatroskaResourceLoaderTest, OpeningFailsWithTheFileErrorTheRefusalOrTheCancellation)
{
    const auto film = dir.file("film.mkv");
    muxFilm(film, ac3Film());
    const auto text = dir.file("notes.mkv");
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // loader opens it.
    std::ofstream(text) << "not a film";
    std::filesystem::create_directory(dir.file("folder.mkv"));

    EXPECT_NE(errorOf([&] { MatroskaResourceLoader(dir.file("missing.mkv"), {}); }).find("could not be found"),
              std::string::npos);
    EXPECT_EQ(errorOf([&] { MatroskaResourceLoader(dir.file("folder.mkv"), {}); }), invalidData);
    // The loader must pass on the parser's own refusal, word for word.
    EXPECT_EQ(errorOf([&] { MatroskaResourceLoader(text, {}); }), errorOf([&] {
                  OpenFile open(text);
                  MatroskaParser(open.fd, {}).parse();
              }));
    EXPECT_EQ(errorOf([&] { MatroskaResourceLoader(film, [] { return true; }); }), "cancelled");
}

TEST(MatroskaHeaderCache, KeepsTheEightMostRecentlyUsedHeaders)
{
    MatroskaIndex index;
    MatroskaTrack video;
    video.kind = 1;
    video.codec = "V_MPEG4/ISO/AVC";
    video.defaultDuration = 0.04;
    video.samples = {{0, 10, 0, 0.04, true}};
    index.tracks = {video};
    index.size = 10;
    const auto header = std::make_shared<const MatroskaHeader>(index);
    // One frame lasts 0.04 s, and 1 / 0.04 = 25.
    EXPECT_DOUBLE_EQ(header->frameRate, 25);
    EXPECT_EQ(header->cost(), static_cast<std::int64_t>(header->bytes.size()));

    // A cache of its own, so headers left in the shared one by other tests can't affect which
    // entries are dropped.
    MatroskaHeaderCache cache;
    for (int i = 0; i < 8; ++i)
        cache.insert(std::to_string(i), header);
    // A lookup counts as a use. Without it "0" would be the oldest of the eight and make way for
    // "8"; now "1" does.
    EXPECT_TRUE(cache.find("0")); // now the most recently used
    cache.insert("8", header);
    EXPECT_TRUE(cache.find("0"));
    EXPECT_FALSE(cache.find("1"));
    for (int i = 2; i <= 8; ++i)
        EXPECT_TRUE(cache.find(std::to_string(i))) << i;
}

TEST_F(MatroskaResourceLoaderTest, CancellingWhileIndexingCachesNothing)
{
    const auto path = dir.file("film.mkv");
    muxRepeatedFilm(path, 30);
    // Not cancelled when the lock is taken, then cancelled: the parser's next check ends the open.
    int checks = 0;
    // The counter makes the first check return false (1 > 1) and the second true (2 > 1).
    EXPECT_EQ(errorOf([&] { MatroskaResourceLoader(path, [&] { return ++checks > 1; }); }), "cancelled");
    EXPECT_GT(checks, 1);
    OpenFile open(path);
    EXPECT_FALSE(MatroskaHeaderCache::shared().find(MatroskaFileIdentity::of(open.fd).key()));
    // Opening the same film again without cancelling must work, so the abandoned attempt may leave
    // neither a held lock nor a partial header behind.
    MatroskaResourceLoader loader(path, {});
    EXPECT_EQ(loader.header()->decoded.size(), 1u);
}
