/*
 * These tests open films through FilmMediaAsset, both ordinary movies and Matroska files, and
 * check what readers then get from the asset. An ordinary movie is addressed by its path, while a
 * Matroska film is served through a MatroskaResourceLoader under a generated URL ending in .mov.
 * FilmInfo and FilmDecoder take their inputs from an asset, and inputs can be kept in an idle pool
 * shared by the whole process. Tests that count idle inputs or cancellation checks therefore empty
 * or measure that pool first. The indexing hook is shared state too, so it is set and cleared
 * around a single open.
 */
#include "Matroska/FilmMediaAsset.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmInfo.h"
#include "Platform/Uuid.h"
#include "Support/FilmFixture.h"
#include "Support/MatroskaMedia.h"
#include "Support/TempDir.h"
#include "Support/WaitLimit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace velmora::test;

namespace {

FilmFixtureSpec film25() { return standardFilm({25, 1}); }

// Covers both steps, since a bad file may be refused by open or only once its facts are loaded. An
// empty string means both steps succeeded.
std::string openFailure(const std::filesystem::path& path)
{
    try {
        FilmInfo::load(*FilmMediaAsset::open(path));
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(FilmMediaAsset, OpensAFilmAndReadsItsFacts)
{
    const auto asset = FilmMediaAsset::open(filmFixture(film25()));
    ASSERT_TRUE(asset);
    EXPECT_FALSE(asset->sourceFrameRate());
    const auto info = FilmInfo::load(*asset);
    // 96 frames at 25 per second last 3.84 s.
    EXPECT_NEAR(info.duration, 96 / 25.0, 1e-6);
    EXPECT_EQ(info.frameRateRational.num, 25);
    EXPECT_EQ(info.frameRateRational.den, 1);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 90);
    EXPECT_NEAR(info.displayAspect, 160.0 / 90.0, 1e-9);
    EXPECT_EQ(info.audioTracks, (std::vector<std::string>{"Track 1", "Track 2"}));
    EXPECT_FALSE(info.isHDR);
}

TEST(FilmMediaAsset, ListsItsTypes)
{
    EXPECT_EQ(FilmMediaAsset::extensions(), (std::set<std::string>{"mov", "mp4", "m4v", "mkv"}));
    EXPECT_EQ(FilmMediaAsset::contentTypes().front(), "video/quicktime");
}

TEST(FilmMediaAsset, RefusesBadInputWithAMessage)
{
    TempDir folder;
    const auto fifo = folder.file("pipe.mov");
    // A plain blocking open of a FIFO waits for a writer, and none ever comes here, so this case
    // also shows that the refusal does not hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto cases = badFilms(folder.path());
    cases.push_back({folder.file("missing.mov"), "could not be found"});
    cases.push_back({folder.path(), "is not a regular file"});
    cases.push_back({fifo, "is not a regular file"});
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path.string());
        // A film that opens by mistake gives an empty string, in which the expected message cannot
        // be found, so the check fails then too.
        EXPECT_NE(openFailure(item.path).find(item.message), std::string::npos) << openFailure(item.path);
    }
}

TEST(FilmMediaAsset, OpensAsynchronouslyAndCancels)
{
    // The callback captures these three by reference, so they are declared before the opening and
    // outlive it.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<FilmMediaAsset::Opened> result;
    auto opening = FilmMediaAsset::openAsync(filmFixture(film25()), [&](FilmMediaAsset::Opened opened) {
        // The result is stored under the mutex that the waiting side holds when it tests the
        // predicate, so the notification cannot slip between test and wait.
        std::lock_guard lock(mutex);
        result = std::move(opened);
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a callback that ran before this wait began. Without it that
        // notification would be lost and the test would wait for ever.
        done.wait(lock, [&] { return result.has_value(); });
    }
    ASSERT_TRUE(result->asset);
    EXPECT_TRUE(result->error.empty());

    // The handle is dropped only after the result has arrived, so this covers release after
    // completion, not the interruption of a running open.
    opening.reset();

    try {
        // The check answers true from its first call on, so a valid film must still be refused,
        // and with a cancellation rather than an ordinary error.
        FilmMediaAsset::open(filmFixture(film25()), [] { return true; });
        FAIL() << "a cancelled open must throw";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isCancellation());
    }
}

TEST(FilmMediaAsset, AcceptsOnlyFrameRatesThatCanTimeAFilm)
{
    EXPECT_TRUE(FilmInfo::usableRate({24000, 1001}));
    EXPECT_TRUE(FilmInfo::usableRate({120, 1}));
    // The first four are not positive fractions. 90000/1 and 1/2 are well formed but lie outside
    // the accepted range, above and below.
    for (const AVRational rate : {AVRational{0, 1}, AVRational{1, 0}, AVRational{0, 0}, AVRational{-25, 1},
                                  AVRational{90000, 1}, AVRational{1, 2}})
        EXPECT_FALSE(FilmInfo::usableRate(rate)) << rate.num << "/" << rate.den;
}

TEST(FilmMediaAsset, OpensMatroskaFilmsThroughTheirSynthesizedMovie)
{
    quietFFmpeg();
    TempDir folder;
    const auto film = folder.file("Film.MKV"); // the extension is compared in lower case
    FilmSpec spec;
    // 12 frames at 25 per second make 0.48 s, the duration expected below.
    spec.frames = 12;
    spec.rateNum = 25;
    muxFilm(film, spec);

    const auto first = FilmMediaAsset::open(film);
    const auto second = FilmMediaAsset::open(film);
    EXPECT_EQ(first->sourceFrameRate(), 25.0);
    for (const auto& asset : {first, second}) {
        EXPECT_EQ(asset->path(), film);
        EXPECT_TRUE(asset->url().starts_with("velmora-mkv://local/")) << asset->url();
        EXPECT_TRUE(asset->url().ends_with(".mov"));
        EXPECT_TRUE(Uuid::fromString(asset->url().substr(20, 36)));
    }
    // Each open makes its own UUID, so two assets of one file can be told apart by URL although
    // they share a header.
    EXPECT_NE(first->url(), second->url());
    // Both assets serve the one header built for the file.
    const auto* a = dynamic_cast<const MatroskaResourceLoader*>(first->source().get());
    const auto* b = dynamic_cast<const MatroskaResourceLoader*>(second->source().get());
    // Stops here if either cast gave null, because the next line dereferences both.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->header(), b->header());
    const auto info = FilmInfo::load(*first);
    EXPECT_EQ(info.frameRateRational.num, 25);
    EXPECT_NEAR(info.duration, 12 / 25.0, 1e-3);

    // The contrast case: an ordinary movie keeps its path as URL and has a source of another type.
    const auto movie = FilmMediaAsset::open(filmFixture(film25()));
    EXPECT_EQ(movie->url(), movie->path().string());
    EXPECT_FALSE(dynamic_cast<const MatroskaResourceLoader*>(movie->source().get()));
}

TEST(FilmMediaAsset, AMatroskaFilmThatCannotBeIndexedYieldsNoAsset)
{
    TempDir folder;
    const auto notes = folder.file("notes.mkv");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is opened.
    std::ofstream(notes) << "not a film";
    try {
        FilmMediaAsset::open(notes);
        FAIL() << "a file that is not Matroska must be refused";
    } catch (const MatroskaFailure& failure) {
        EXPECT_TRUE(failure.message.starts_with("This MKV ")) << failure.message;
    }

    FilmSpec spec;
    spec.frames = 6;
    muxFilm(folder.file("film.mkv"), spec);
    try {
        // This film is valid, so the cancellation check is the only reason for the open to fail.
        FilmMediaAsset::open(folder.file("film.mkv"), [] { return true; });
        FAIL() << "a cancelled open must throw";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isCancellation());
    }
}

namespace {

// The luma of the picture an asset shows at `seconds`, row by row.
std::vector<std::uint8_t> lumaAt(const FilmMediaAsset& asset, double seconds)
{
    FilmDecoder decoder(asset, -1);
    const FilmDecoder::Output picture = decoder.decodePictureAt(seconds);
    if (picture.kind != FilmDecoder::Kind::video)
        return {};
    std::vector<std::uint8_t> luma;
    const AVFrame* frame = picture.frame;
    // Rows are copied one by one because linesize may be larger than the width. The padding would
    // otherwise enter the comparison of two pictures.
    for (int row = 0; row < frame->height; ++row)
        luma.insert(luma.end(), frame->data[0] + row * frame->linesize[0],
                    frame->data[0] + row * frame->linesize[0] + frame->width);
    return luma;
}

} // namespace

// The whole walk is held at its first cancellation check (before its first read) until the first picture is out (or
// 20 s have passed), so the picture must come while the film is being indexed.
TEST(FilmMediaAsset, AMatroskaFilmBeingIndexedHandsOutItsFirstPictureFirst)
{
    quietFFmpeg();
    TempDir folder;
    const auto film = folder.file("film.mkv");
    FilmSpec spec;
    // At the 24 frames per second checked below, 720 frames last 30 s, as long as the audio.
    spec.frames = 720;
    spec.audio = "ac3";
    spec.audioSeconds = 30;
    muxFilm(film, spec);
    long modified = 1700000000;

    for (const bool changedWhileIndexed : {false, true}) {
        SCOPED_TRACE(changedWhileIndexed ? "the film changes while it is indexed" : "the film stays");
        // Each pass gives the file a new modification time, so the second pass does not reuse the
        // index built in the first.
        ++modified;
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, film.c_str(), times, 0), 0); // not indexed in this process yet
        std::mutex lock;
        std::condition_variable shown;
        std::optional<FilmMediaAsset::FirstPicture> first;
        int handed = 0;
        std::optional<bool> shownWhileHeld;
        MatroskaResourceLoader::holdIndexing = [&] {
            std::unique_lock hold(lock);
            // Tests whether a value is present, not whether it is true. Later checks pass straight
            // through even when the first wait ran out of time.
            if (shownWhileHeld)
                return;
            // Waiting releases the mutex, which lets the handler store the picture. The result is
            // true if the picture came and false if the limit passed first.
            shownWhileHeld = shown.wait_for(hold, velmora::test::waitLimit, [&] { return first.has_value(); });
            if (changedWhileIndexed) {
                const timespec later[2] = {{modified + 1, 0}, {modified + 1, 0}};
                ::utimensat(AT_FDCWD, film.c_str(), later, 0);
            }
        };
        const auto handler = [&](FilmMediaAsset::FirstPicture picture) {
            std::lock_guard hold(lock);
            first = std::move(picture);
            ++handed;
            shown.notify_all();
        };
        std::shared_ptr<FilmMediaAsset> asset;
        std::string failure;
        try {
            asset = FilmMediaAsset::open(film, {}, handler);
        } catch (const MatroskaFailure& error) {
            failure = error.message;
        }
        // The hook is static and refers to locals of this pass, so it must be cleared before they
        // go out of scope.
        MatroskaResourceLoader::holdIndexing = nullptr;
        // Fails both when the hook was never called (no value) and when the wait timed out
        // (false).
        EXPECT_EQ(shownWhileHeld, true);
        EXPECT_EQ(handed, 1);
        ASSERT_TRUE(first.has_value());
        EXPECT_NEAR(first->duration, 30.0, 0.05); // as the film declares it, not the opening's length
        EXPECT_EQ(first->asset->sourceFrameRate(), 24.0);
        EXPECT_TRUE(first->asset->url().starts_with("velmora-mkv://local/"));
        if (changedWhileIndexed) {
            EXPECT_EQ(failure, MatroskaFailure::invalidDataMessage);
            EXPECT_EQ(asset, nullptr);
            // The provisional movie no longer serves the changed film either.
            EXPECT_THROW(FilmInfo::load(*first->asset), Error);
            continue;
        }
        ASSERT_NE(asset, nullptr) << failure;
        // The provisional movie carries no audio, while the finished asset checked below has the
        // one AC-3 track.
        EXPECT_TRUE(FilmInfo::load(*first->asset).audioTracks.empty());
        // Its inputs read another movie than the film's: none is kept for the film's readers.
        const std::size_t idle = FilmMediaAsset::idleInputCount();
        FilmMediaAsset::recycleInput(first->asset->openInput());
        EXPECT_EQ(FilmMediaAsset::idleInputCount(), idle);
        EXPECT_EQ(FilmInfo::load(*asset).audioTracks.size(), 1u);
        const auto picture = lumaAt(*first->asset, 0);
        EXPECT_FALSE(picture.empty());
        EXPECT_EQ(picture, lumaAt(*asset, 0));
    }
}

// Reading a long film's sample tables takes FFmpeg a tenth of a second and more, so an opening that is cancelled
// stops at its next read, wherever it is; an input that opened forgets the check before a later reader takes it.
TEST(FilmMediaAsset, ACancelledInputOpeningStopsAtItsNextReadAndAnOpenedInputForgetsTheCheck)
{
    const auto path = filmFixture(film25());
    int checks = 0;
    {
        const auto asset = FilmMediaAsset::open(path);
        const auto counted = [&] {
            ++checks;
            return false;
        };
        // A kept input would be taken without a new opening, and the check would then not be
        // counted.
        FilmMediaAsset::closeIdleInputs();
        FilmInfo::load(*asset, counted);
        // With a single check the loop below would try only the very first read.
        ASSERT_GT(checks, 1);
        const int whileOpening = checks;
        // The input went back to be kept: the next reader takes it and reads the whole film through it.
        FilmDecoder decoder(*asset, -1);
        ASSERT_EQ(decoder.decodePictureAt(3.0).kind, FilmDecoder::Kind::video);
        EXPECT_EQ(checks, whileOpening);
    }
    // Cancels once at each check counted above: with 5 checks, for example, five openings stop at
    // the first to the fifth.
    for (int cancelAt = 1; cancelAt <= checks; ++cancelAt) {
        SCOPED_TRACE("cancelled at check " + std::to_string(cancelAt));
        FilmMediaAsset::closeIdleInputs();
        const auto asset = FilmMediaAsset::open(path);
        int seen = 0;
        try {
            FilmInfo::load(*asset, [&] { return ++seen >= cancelAt; });
            ADD_FAILURE() << "a cancelled opening must throw";
        } catch (const Error& error) {
            EXPECT_TRUE(error.isCancellation()) << error.what();
        }
        // The pool was emptied at the start of this pass, so any input counted here would be one
        // left by the cancelled opening.
        EXPECT_EQ(FilmMediaAsset::idleInputCount(), 0u);
    }
}
