#include "Platform/FilmPlayer.h"
#include "Platform/SerialQueue.h"
#include "Matroska/MatroskaResourceLoader.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MatroskaMedia.h"
#include "Support/PlayerWaiter.h"
#include "Support/TempDir.h"
#include "Support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

int numberOf(const FilmFrame& frame)
{
    return frameNumberOf(frame.image);
}

// A host clock that moves only when the test says so.
struct SimulatedClock {
    std::atomic<double> now{1000.0};
    std::function<double()> function() { return [this] { return now.load(); }; }
};

bool seekAndWait(FilmPlayer& player, double time)
{
    std::promise<bool> done;
    auto finished = done.get_future();
    player.seek(time, [&done](bool result) { done.set_value(result); });
    return finished.wait_for(velmora::test::waitLimit) == std::future_status::ready && finished.get();
}

// The bytes of a film, counting the reads that go back in the file: each is a seek of the demuxer past
// what its buffer still holds, as every decoding from an earlier key frame starts with.
class SeekCountingSource final : public FilmByteSource {
public:
    explicit SeekCountingSource(std::shared_ptr<FilmByteSource> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t size() const override { return bytes_->size(); }
    std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) override
    {
        if (offset < readUntil_)
            ++seeksBack_;
        const std::int64_t count = bytes_->read(offset, data, length);
        readUntil_ = offset + std::max<std::int64_t>(count, 0);
        return count;
    }
    int seeksBack() const { return seeksBack_; }
    void reset() { seeksBack_ = 0; }

private:
    std::shared_ptr<FilmByteSource> bytes_;
    std::atomic<std::int64_t> readUntil_{0};
    std::atomic<int> seeksBack_{0};
};

FilmPlayer::Options simulated(SimulatedClock& clock, bool audible = false)
{
    FilmPlayer::Options options;
    options.clock = clock.function();
    options.audible = audible;
    return options;
}

class FilmPlayerRates : public ::testing::TestWithParam<AVRational> {
protected:
    std::shared_ptr<FilmMediaAsset> asset = FilmMediaAsset::open(filmFixture(standardFilm(GetParam())));
    double frameDuration = av_q2d(av_inv_q(GetParam()));
    SimulatedClock clock;
};

} // namespace

TEST_P(FilmPlayerRates, ExactSeekShowsThatFrame)
{
    FilmPlayer player(asset, simulated(clock));
    std::mt19937 random(GetParam().den);
    for (int i = 0; i < 50; ++i) {
        const int target = std::uniform_int_distribution<int>(0, 95)(random);
        ASSERT_TRUE(seekAndWait(player, target * frameDuration));
        EXPECT_EQ(numberOf(player.currentFrame()), target) << "seek " << i;
        EXPECT_NEAR(player.currentTime(), target * frameDuration, 1e-9);
    }
}

// Playing at a display size, each picture is converted straight to that size: every frame from the first tick
// on is shown at it, the size changing with the view's; a seek once paused shows the whole picture again once the
// player settles.
TEST_P(FilmPlayerRates, PlayingAtADisplaySizeShowsEveryFrameAtThatSize)
{
    FilmPlayer::Options options = simulated(clock);
    options.queuedSeconds = 0; // six pictures decoded ahead, as the sizes below count on
    FilmPlayer player(asset, options);
    PlayerWaiter waiter(player);
    const FilmInfo info = FilmInfo::load(*asset);
    const QSize whole(info.width, info.height);
    const QSize sizes[] = {whole * 3 / 4, whole / 2 * 2 + QSize(2, 2)};
    player.setDisplaySize(sizes[0]);
    ASSERT_TRUE(seekAndWait(player, 0));
    const double host = clock.now + 0.04;
    player.setRate(1, 0, host);
    for (int k = 0; k < 40; ++k) {
        const QSize size = sizes[k < 20 ? 0 : 1];
        if (k == 20)
            player.setDisplaySize(size);
        clock.now = host + k * frameDuration;
        ASSERT_TRUE(waiter.until([&] { return player.pictureReady(clock.now); })) << "tick " << k;
        const FilmFrame frame = player.frameForHostTime(clock.now);
        EXPECT_EQ(numberOf(frame), k) << "tick " << k;
        // The prerolled pictures were whole; those decoded while playing (after the first queue) are the view's,
        // the new size's once the pictures queued before the change are shown.
        if (k >= 12 && (k < 20 || k >= 28)) {
            EXPECT_EQ(frame.display.size(), size) << "tick " << k;
            EXPECT_EQ(frame.image.size(), size) << "tick " << k;
        }
    }
    player.pause();
    ASSERT_TRUE(seekAndWait(player, 30 * frameDuration));
    ASSERT_TRUE(waiter.until([&] { return player.currentFrame().image.size() == whole; }));
    const FilmFrame paused = player.currentFrame();
    EXPECT_EQ(numberOf(paused), 30);
    EXPECT_EQ(paused.image.size(), whole);
    EXPECT_EQ(paused.display.size(), sizes[1]);
}

// Pausing on a picture played at the display size shows that very picture at once: it is decoded whole only once
// no other seek followed for a while, so a stop followed at once by a seek elsewhere (back to the start, a step)
// never waits for the decoding from the paused picture's key frame.
TEST_P(FilmPlayerRates, APauseShowsThePlayedPictureAtOnceAndDecodesItWholeOnceSettled)
{
    FilmPlayer player(asset, simulated(clock));
    PlayerWaiter waiter(player);
    const FilmInfo info = FilmInfo::load(*asset);
    const QSize whole(info.width, info.height);
    const QSize size = whole / 2;
    player.setDisplaySize(size);
    ASSERT_TRUE(seekAndWait(player, 0));
    struct Seen {
        int seeks = -1;
        int number = -1;
        QSize size;
    };
    // What the player shows when it says a seek is done.
    const auto seekSeeing = [&](double time) {
        std::promise<Seen> done;
        auto seen = done.get_future();
        player.seek(time, [&](bool) {
            const FilmFrame frame = player.currentFrame();
            done.set_value(Seen{player.decoderSeekCount(), numberOf(frame), frame.image.size()});
        });
        return seen.wait_for(velmora::test::waitLimit) == std::future_status::ready ? seen.get() : Seen{};
    };
    const auto playTo = [&](int from, int to) {
        const double host = clock.now + 0.04;
        player.setRate(1, from * frameDuration, host);
        for (int k = from; k <= to; ++k) {
            clock.now = host + (k - from) * frameDuration;
            ASSERT_TRUE(waiter.until([&] { return player.pictureReady(clock.now); })) << "frame " << k;
            ASSERT_EQ(numberOf(player.frameForHostTime(clock.now)), k);
        }
        player.pause();
    };
    for (const int step : {0, 1, -17}) {
        SCOPED_TRACE("then to " + std::to_string(step) + " frames from the paused picture");
        playTo(step == 0 ? 0 : 5, 26);
        const int seeks = player.decoderSeekCount();
        const Seen paused = seekSeeing(26 * frameDuration);
        EXPECT_EQ(paused.number, 26);
        EXPECT_EQ(paused.size, size);
        EXPECT_EQ(paused.seeks, seeks) << "the played picture is shown without decoding";
        if (step == 0) {
            ASSERT_TRUE(waiter.until([&] { return player.currentFrame().image.size() == whole; }));
            EXPECT_EQ(numberOf(player.currentFrame()), 26);
            EXPECT_EQ(player.decoderSeekCount(), seeks + 1);
            continue;
        }
        // A seek at once goes where it is asked, whole, and the paused picture is never decoded whole.
        const Seen next = seekSeeing((26 + step) * frameDuration);
        EXPECT_EQ(next.number, 26 + step);
        EXPECT_EQ(next.size, whole);
        EXPECT_EQ(next.seeks, seeks + 1);
        ASSERT_TRUE(seekAndWait(player, 5 * frameDuration));
    }
}

TEST_P(FilmPlayerRates, PlaysFromAFilmTimeAtAHostTime)
{
    FilmPlayer player(asset, simulated(clock));
    PlayerWaiter waiter(player);
    const int start = 7; // plays across the key frames at 12, 24, 36
    ASSERT_TRUE(seekAndWait(player, start * frameDuration));
    const double host = clock.now + 0.04;
    player.setRate(1, start * frameDuration, host);
    EXPECT_EQ(player.rate(), 1.0);
    // Before the start host time the film waits at its start frame, its time held at the start.
    EXPECT_EQ(numberOf(player.frameForHostTime(host - 0.02)), start);
    EXPECT_EQ(player.currentTime(), start * frameDuration);
    for (int k = 0; k < 40; ++k) {
        clock.now = host + k * frameDuration;
        ASSERT_TRUE(waiter.until([&] { return player.timeControlStatus() == FilmPlayer::TimeControl::playing; }));
        EXPECT_EQ(numberOf(player.frameForHostTime(clock.now)), start + k) << "tick " << k;
        EXPECT_NEAR(player.currentTime(), (start + k) * frameDuration, 1e-6);
    }
    // Half a frame later the same frame is still shown; pausing keeps it.
    clock.now = clock.now + frameDuration / 2;
    EXPECT_EQ(numberOf(player.frameForHostTime(clock.now)), start + 39);
    player.pause();
    EXPECT_EQ(player.timeControlStatus(), FilmPlayer::TimeControl::paused);
    clock.now = clock.now + 1;
    EXPECT_EQ(numberOf(player.currentFrame()), start + 39);
}

INSTANTIATE_TEST_SUITE_P(Rates, FilmPlayerRates,
                         ::testing::Values(AVRational{24000, 1001}, AVRational{25, 1}, AVRational{30000, 1001}),
                         [](const auto& info) { return std::to_string(info.param.num) + "_" + std::to_string(info.param.den); });

// The player decodes as much film ahead at 59.94 frames a second as at 24, so a stall of its thread on a busy
// machine that a 24 fps film rides out drops no picture of a faster one; whole pictures too large for the
// memory allowed are decoded the least number ahead. Played on, every frame is the one due.
TEST(FilmPlayer, DecodesTheSameFilmTimeAheadAtEveryRate)
{
    struct Case {
        AVRational rate;
        std::size_t queuedBytes;
        double readyAhead;    // film seconds after the start whose picture is ready before any tick
        double notReadyAhead; // and whose picture is not; negative: not asked
    };
    const Case cases[] = {
        {{24, 1}, 192u << 20, 0.45, -1},
        {{25, 1}, 192u << 20, 0.45, -1},
        {{30000, 1001}, 192u << 20, 0.45, -1},
        {{60000, 1001}, 192u << 20, 0.45, -1},
        {{60000, 1001}, 1, 4.5 * 1001 / 60000, 0.45}, // six pictures, as many as the least
    };
    for (const Case& test : cases) {
        const std::string name = std::to_string(test.rate.num) + "/" + std::to_string(test.rate.den) + ", "
                                 + std::to_string(test.queuedBytes) + " bytes";
        FilmFixtureSpec spec = standardFilm(test.rate);
        spec.audioTracks = 0;
        spec.name = "no-sound";
        SimulatedClock clock;
        FilmPlayer::Options options = simulated(clock);
        options.queuedBytes = test.queuedBytes;
        FilmPlayer player(FilmMediaAsset::open(filmFixture(spec)), options);
        PlayerWaiter waiter(player);
        ASSERT_TRUE(seekAndWait(player, 0)) << name;
        std::promise<bool> primed;
        player.preroll([&](bool finished) { primed.set_value(finished); });
        ASSERT_EQ(outcome(primed), 1) << name;
        const double host = clock.now + 0.04;
        player.setRate(1, 0, host);
        EXPECT_TRUE(player.pictureReady(host + test.readyAhead)) << name;
        if (test.notReadyAhead >= 0) {
            EXPECT_FALSE(player.pictureReady(host + test.notReadyAhead)) << name;
        }
        const double frameDuration = av_q2d(av_inv_q(test.rate));
        for (int k = 0; k < 30; ++k) {
            clock.now = host + k * frameDuration;
            ASSERT_TRUE(waiter.until([&] { return player.pictureReady(clock.now); })) << name << ", tick " << k;
            EXPECT_EQ(numberOf(player.frameForHostTime(clock.now)), k) << name << ", tick " << k;
        }
    }
}

TEST(FilmPlayer, PublishesTheFactsOfTheFilm)
{
    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({30000, 1001}))), simulated(clock));
    PlayerWaiter waiter(player);
    ASSERT_TRUE(waiter.until([&] { return player.status() != FilmPlayer::Status::loading; }));
    ASSERT_EQ(player.status(), FilmPlayer::Status::ready);
    const auto info = player.info();
    EXPECT_EQ(info.audioTracks, (std::vector<std::string>{"Track 1", "Track 2"}));
    EXPECT_NEAR(info.duration, 96 * 1001 / 30000.0, 0.001);
    EXPECT_NEAR(info.frameRate, 30000 / 1001.0, 1e-9);
    EXPECT_EQ(info.width, 160);
    EXPECT_NEAR(info.displayAspect, 16.0 / 9.0, 1e-9);
    EXPECT_FALSE(info.isHDR);
    // The first picture shows without a seek.
    ASSERT_TRUE(waiter.until([&] { return !player.currentFrame().image.isNull(); }));
    EXPECT_EQ(numberOf(player.currentFrame()), 0);
}

TEST(FilmPlayer, CompletesSupersededSeeksAndCancelledPrerollsAsUnfinished)
{
    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), simulated(clock));
    std::promise<bool> first, second;
    player.seek(1.0, [&](bool finished) { first.set_value(finished); });
    player.seek(2.0, [&](bool finished) { second.set_value(finished); });
    EXPECT_EQ(outcome(first), 0);
    EXPECT_EQ(outcome(second), 1);
    EXPECT_EQ(numberOf(player.currentFrame()), 50);

    std::promise<bool> primed;
    player.preroll([&](bool finished) { primed.set_value(finished); });
    EXPECT_EQ(outcome(primed), 1);

    std::promise<bool> cancelled;
    ASSERT_TRUE(seekAndWait(player, 3.0));
    player.seek(0.5);
    player.preroll([&](bool finished) { cancelled.set_value(finished); });
    player.cancelPendingPrerolls();
    EXPECT_EQ(outcome(cancelled), 0);
}

// An owner closes its players without waiting and may be gone at once: from the moment close() returns, a
// player whose thread is still decoding (sound and picture, at full speed) never asks the owner's clock again.
TEST(FilmPlayer, AClosedPlayerNeverAsksItsOwnersClockAgain)
{
    const auto asset = FilmMediaAsset::open(filmFixture(standardFilm({25, 1})));
    for (int round = 0; round < 100; ++round) {
        struct Owner {
            std::atomic<bool> gone{false};
            std::atomic<int> askedAfter{0};
            std::atomic<int> asked{0};
        };
        auto owner = std::make_shared<Owner>();
        FilmPlayer::Options options;
        options.audible = true;
        // The clock runs ten times faster than real time, so the thread keeps decoding.
        const auto start = std::chrono::steady_clock::now();
        options.clock = [owner, start] {
            owner->asked++;
            if (owner->gone)
                owner->askedAfter++;
            return 1000.0 + 10 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        auto player = std::make_unique<FilmPlayer>(asset, options);
        PlayerWaiter waiter(*player);
        ASSERT_TRUE(waiter.until([&] { return player->status() == FilmPlayer::Status::ready; }));
        player->setRate(1, 0, 1000.0);
        const int before = owner->asked;
        ASSERT_TRUE(waiter.until([&] { return owner->asked > before + round % 7; }));
        FilmPlayer::close(std::move(player));
        owner->gone = true;
        closingQueue().sync([] {});
        EXPECT_EQ(owner->askedAfter, 0) << "round " << round;
    }
}

TEST(FilmPlayer, PlaysTheChosenAudioTrackAtTheHostTime)
{
    SimulatedClock clock;
    FilmPlayer::Options options = simulated(clock, true);
    options.audioTrack = 1;
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), options);
    PlayerWaiter waiter(player);
    std::vector<float> buffer(480 * 2);
    player.audio().render(buffer.data(), 480, 2, 48000, clock.now); // tells the player the output's rate
    ASSERT_TRUE(seekAndWait(player, 1.0));
    const double host = clock.now + 0.04;
    player.setRate(1, 1.0, host);
    ASSERT_TRUE(waiter.until([&] { return player.audio().writtenUntil() > 1.2; }));
    auto peak = [&](double at) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        player.audio().render(buffer.data(), 480, 2, 48000, at);
        float value = 0;
        for (float sample : buffer)
            value = std::max(value, std::abs(sample));
        return value;
    };
    EXPECT_EQ(peak(host - 0.02), 0.0f); // not started yet
    EXPECT_NEAR(peak(host + 0.1), 0.4f, 0.01); // the second track is the louder sine
    player.selectAudioTrack(0);
    EXPECT_TRUE(waiter.until([&] { return std::abs(peak(host + 0.1) - 0.2f) < 0.01f; }));
    player.audio().setVolume(0.5f);
    EXPECT_NEAR(peak(host + 0.11), 0.1f, 0.01);
    player.audio().setMuted(true);
    EXPECT_EQ(peak(host + 0.12), 0.0f);
}

// The output turns out to run at 44.1 kHz: the film's audio is decoded again at that rate, whether
// its first buffer comes before any audio was decoded or after some was decoded at 48 kHz.
TEST(FilmPlayer, ResamplesItsAudioToTheOutputsRate)
{
    for (const bool decodedBefore : {false, true}) {
        SCOPED_TRACE(decodedBefore ? "audio already decoded at 48 kHz" : "no audio decoded yet");
        SimulatedClock clock;
        FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), simulated(clock, true));
        PlayerWaiter waiter(player);
        ASSERT_TRUE(seekAndWait(player, 1.0));
        if (decodedBefore) {
            std::promise<bool> primed;
            player.preroll([&](bool finished) { primed.set_value(finished); });
            ASSERT_EQ(outcome(primed), 1);
            ASSERT_TRUE(std::isfinite(player.audio().writtenUntil()));
            ASSERT_EQ(player.audio().rate(), 48000.0);
        }
        const double host = clock.now + 0.04;
        player.setRate(1, 1.0, host);
        std::vector<float> buffer(441 * 2);
        auto peak = [&] {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            player.audio().render(buffer.data(), 441, 2, 44100, host + 0.1);
            return *std::max_element(buffer.begin(), buffer.end());
        };
        EXPECT_TRUE(waiter.until([&] { return std::abs(peak() - 0.2f) < 0.01f; }));
        EXPECT_EQ(player.audio().rate(), 44100.0);
    }
}

// A player that does not decode ahead decodes nothing past the picture it shows (it never knows the picture
// after it) until asked for another picture; one that does decodes on once it settles.
TEST(FilmPlayer, APlayerNotDecodingAheadDecodesNothingPastThePictureItShows)
{
    const auto asset = FilmMediaAsset::open(filmFixture(standardFilm({25, 1})));
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "decoding ahead" : "not decoding ahead");
        SimulatedClock clock;
        FilmPlayer::Options options = simulated(clock, true);
        options.decodesAhead = ahead;
        FilmPlayer player(asset, options);
        PlayerWaiter waiter(player);
        ASSERT_TRUE(seekAndWait(player, 0));
        EXPECT_EQ(numberOf(player.currentFrame()), 0);
        if (ahead) {
            EXPECT_TRUE(waiter.until([&] { return player.pictureReady(clock.now); }));
            continue;
        }
        std::this_thread::sleep_for(400ms); // over twice the settling time before decoding ahead
        EXPECT_FALSE(player.pictureReady(clock.now));
        ASSERT_TRUE(seekAndWait(player, 30 / 25.0));
        EXPECT_EQ(numberOf(player.currentFrame()), 30);
        EXPECT_FALSE(player.pictureReady(clock.now));
    }
}

TEST(FilmPlayer, ASeekToAPictureAlreadyDecodedAheadDecodesNothingAgain)
{
    // One key frame for the whole film: a seek that decodes goes back to its first picture.
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "one-key-frame";
    spec.keyInterval = 96;
    const auto path = filmFixture(spec);
    const auto bytes = std::make_shared<SeekCountingSource>(FilmMediaAsset::open(path)->source());
    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::fromSource(bytes, path), simulated(clock));
    ASSERT_TRUE(seekAndWait(player, 40 / 25.0));
    std::promise<bool> primed;
    player.preroll([&](bool finished) { primed.set_value(finished); });
    ASSERT_EQ(outcome(primed), 1); // pictures 40 to 45 are queued
    ASSERT_GT(bytes->seeksBack(), 0);

    bytes->reset();
    ASSERT_TRUE(seekAndWait(player, 43 / 25.0));
    EXPECT_EQ(numberOf(player.currentFrame()), 43);
    EXPECT_EQ(bytes->seeksBack(), 0);
    // A picture not queued is decoded from the key frame again.
    ASSERT_TRUE(seekAndWait(player, 20 / 25.0));
    EXPECT_EQ(numberOf(player.currentFrame()), 20);
    EXPECT_GT(bytes->seeksBack(), 0);
}

TEST(FilmPlayer, FailsOnBadInputWithAMessage)
{
    TempDir folder;
    const auto cases = badFilms(folder.path());
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path.string());
        SimulatedClock clock;
        FilmPlayer player(FilmMediaAsset::open(item.path), simulated(clock, true));
        PlayerWaiter waiter(player);
        std::promise<bool> early, late;
        // Asked before or after the failure is known, a seek is answered as unfinished.
        player.seek(1.0, [&](bool finished) { early.set_value(finished); });
        ASSERT_TRUE(waiter.until([&] { return player.status() == FilmPlayer::Status::failed; }));
        EXPECT_NE(player.error().find(item.message), std::string::npos) << player.error();
        player.seek(2.0, [&](bool finished) { late.set_value(finished); });
        EXPECT_EQ(outcome(early), 0);
        EXPECT_EQ(outcome(late), 0);
        player.setRate(1, 0, clock.now);
        EXPECT_TRUE(player.currentFrame().image.isNull());
    }
}

TEST(FilmPlayer, PlaysWhatATruncatedFilmStillHolds)
{
    // With its header first, a film cut short still opens; pictures past the cut are simply not there.
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "fast-start";
    spec.fastStart = true;
    TempDir folder;
    const auto cut = folder.file("cut.mov");
    writeTruncatedCopy(filmFixture(spec), cut, 0.5);

    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::open(cut), simulated(clock, true));
    PlayerWaiter waiter(player);
    ASSERT_TRUE(seekAndWait(player, 10 / 25.0));
    EXPECT_EQ(numberOf(player.currentFrame()), 10);
    ASSERT_TRUE(seekAndWait(player, 90 / 25.0)); // past the cut: black
    EXPECT_TRUE(player.currentFrame().image.isNull());
    // Played from before the cut, the film runs to its last picture and stays there.
    ASSERT_TRUE(seekAndWait(player, 20 / 25.0));
    player.setRate(1, 20 / 25.0, clock.now);
    clock.now = clock.now + 3.0;
    ASSERT_TRUE(waiter.until([&] { return player.timeControlStatus() == FilmPlayer::TimeControl::playing; }));
    const int last = numberOf(player.frameForHostTime(clock.now));
    EXPECT_GT(last, 20);
    EXPECT_LT(last, 90);
}

// A Matroska film changed on disk stops the player with the loader's reason, for the user to read.
TEST(FilmPlayer, AMatroskaFilmChangedOnDiskFailsWithItsReason)
{
    quietFFmpeg();
    TempDir folder;
    const auto film = folder.file("reel.mkv");
    muxRepeatedFilm(film, 60);
    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::open(film), simulated(clock));
    PlayerWaiter waiter(player);
    ASSERT_TRUE(seekAndWait(player, 1.0));
    std::ofstream(film, std::ios::app) << "more";
    EXPECT_FALSE(seekAndWait(player, 40.0));
    ASSERT_TRUE(waiter.until([&] { return player.status() == FilmPlayer::Status::failed; }));
    EXPECT_EQ(player.error(), MatroskaResourceLoader::changedMessage);
}

// Steps of one frame both ways show exactly the picture due. Within the pictures decoded around the playhead they
// never move the decoder to a key frame: forward it decodes on (across a key frame too), back it shows a kept
// picture. Past the kept pictures a step back seeks, and stays exact.
TEST(FilmPlayerSteps, StepsShowTheFrameDueAndDecodeOnRatherThanSeek)
{
    for (const char* codec : {"libx264", "libx265"}) {
        SCOPED_TRACE(codec);
        FilmFixtureSpec spec = standardFilm({25, 1});
        spec.name = std::string("steps-") + codec;
        spec.codec = codec;
        spec.audioTracks = 0;
        SimulatedClock clock;
        FilmPlayer::Options options = simulated(clock);
        options.keptBytes = 4 * 160 * 90 * 4; // four pictures behind the current one
        FilmPlayer player(FilmMediaAsset::open(filmFixture(spec)), options);
        int frame = 30;
        ASSERT_TRUE(seekAndWait(player, (frame + 0.5) / 25));
        ASSERT_EQ(numberOf(player.currentFrame()), frame);
        const int seeks = player.decoderSeekCount();

        for (const int step : {1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, 1, 1}) {
            frame += step;
            ASSERT_TRUE(seekAndWait(player, (frame + 0.5) / 25));
            EXPECT_EQ(numberOf(player.currentFrame()), frame);
            EXPECT_NEAR(player.currentTime(), (frame + 0.5) / 25, 1e-9);
        }
        EXPECT_EQ(player.decoderSeekCount(), seeks);

        for (int step = 0; step < 8; ++step) {
            ASSERT_TRUE(seekAndWait(player, (--frame + 0.5) / 25));
            EXPECT_EQ(numberOf(player.currentFrame()), frame);
        }
        EXPECT_GT(player.decoderSeekCount(), seeks);
    }
}

// Playback that leaps ahead passes pictures over without converting them; stepping back through those places
// afterwards shows each frame due, never a kept neighbour in its place.
TEST(FilmPlayerSteps, StepsBackOverPicturesPassedInPlaybackStayExact)
{
    SimulatedClock clock;
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), simulated(clock));
    PlayerWaiter waiter(player);
    ASSERT_TRUE(seekAndWait(player, 10 / 25.0));
    player.setRate(1, 10 / 25.0, clock.now.load());
    for (const int due : {22, 35}) {
        clock.now = clock.now + 0.5;
        ASSERT_TRUE(waiter.until([&] { return numberOf(player.currentFrame()) == due; })) << due;
    }
    player.pause();
    ASSERT_EQ(numberOf(player.currentFrame()), 35);
    for (int frame = 34; frame >= 8; --frame) {
        ASSERT_TRUE(seekAndWait(player, (frame + 0.5) / 25));
        EXPECT_EQ(numberOf(player.currentFrame()), frame);
    }
}

// Choosing another audio track opens a new decoder at the film's beginning: it is moved to the current picture's
// key frame (not left to decode on from the beginning behind the pictures decoded before), and steps after the
// change show each frame due.
TEST(FilmPlayerSteps, AnAudioTrackChangeSeeksTheNewDecoderAndStepsStayExact)
{
    SimulatedClock clock;
    FilmPlayer::Options options = simulated(clock, true);
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), options);
    std::vector<float> buffer(480 * 2);
    player.audio().render(buffer.data(), 480, 2, 48000, clock.now); // tells the player the output's rate
    ASSERT_TRUE(seekAndWait(player, 40.5 / 25));
    std::promise<bool> primed;
    player.preroll([&](bool finished) { primed.set_value(finished); });
    ASSERT_EQ(outcome(primed), 1); // pictures 40 to 45 are queued
    const int seeks = player.decoderSeekCount();
    player.selectAudioTrack(1);
    // The change seeks to the current time itself, superseding a seek asked for before the player took it in.
    int tries = 0;
    while (!seekAndWait(player, 40.5 / 25))
        ASSERT_LT(++tries, 3);
    EXPECT_EQ(numberOf(player.currentFrame()), 40);
    EXPECT_GT(player.decoderSeekCount(), seeks);
    for (int frame = 41; frame <= 52; ++frame) {
        ASSERT_TRUE(seekAndWait(player, (frame + 0.5) / 25));
        EXPECT_EQ(numberOf(player.currentFrame()), frame);
    }
}

// A film turned by its display matrix is upright in every picture the player shows: the one a seek lands on and
// each one decoded while it plays (across a key frame), each the frame due, turned to the film's upright size.
TEST(FilmPlayer, ATurnedFilmPlaysUprightPictureByPicture)
{
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        SimulatedClock clock;
        FilmPlayer player(FilmMediaAsset::open(filmFixture(turnedFilm(rotation))), simulated(clock));
        PlayerWaiter waiter(player);
        const QSize upright = rotation % 180 == 0 ? QSize(160, 90) : QSize(90, 160);
        const auto shows = [&](const FilmFrame& frame, int due) {
            EXPECT_EQ(frame.image.size(), upright) << "frame " << due;
            EXPECT_EQ(frameNumberOf(frame.image.transformed(QTransform().rotate(-rotation))), due);
        };
        const int start = 5;
        ASSERT_TRUE(seekAndWait(player, start / 25.0));
        shows(player.currentFrame(), start);
        const double host = clock.now + 0.04;
        player.setRate(1, start / 25.0, host);
        for (int k = 1; k <= 12; ++k) { // on across the key frame at 12
            clock.now = host + k / 25.0;
            ASSERT_TRUE(waiter.until([&] { return player.pictureReady(clock.now); })) << "tick " << k;
            shows(player.frameForHostTime(clock.now), start + k);
        }
    }
}

namespace {

// Keeps every core busy for as long as it lives, as a loaded machine does.
class BusyCores {
public:
    BusyCores()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace

// The picture shown for a time is the one whose presentation interval holds it, as ffmpeg decodes the film, for
// films whose pictures are not all one frame long (a phone's variable rate) and films cut by stream copy (an edit
// list that skips the pictures before the cut, between frames) or whose picture starts after the sound: seeks to
// the start, the middle and the end of pictures, back and forth across the film, on a quiet machine and with
// every core busy.
TEST(FilmPlayer, ASeekShowsThePictureWhoseIntervalHoldsTheTime)
{
    struct Case {
        std::string what;
        std::filesystem::path film;
    };
    const std::filesystem::path standard = filmFixture(smallStandardFilm());
    const std::vector<Case> cases{
        {"variable frame rate", filmFixture(variableRateFilm())},
        {"cut among B-frames", streamCopyTrim(standard, 1.3)},
        {"cut between key frames", streamCopyTrim(standard, 0.6)},
        {"picture after the sound", filmFixture(pictureAfterSoundFilm())},
    };
    for (const bool busy : {false, true}) {
        std::optional<BusyCores> load;
        if (busy)
            load.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (busy ? ", every core busy" : ""));
            const auto pictures = picturesFfmpegShows(c.film);
            ASSERT_GT(pictures.size(), 10u);
            // The start, the middle and the end of every picture, each sought from the other half of the film,
            // so every seek moves the decoder to another key frame rather than finding the picture decoded.
            std::vector<double> near, far;
            for (std::size_t i = 0; i + 1 < pictures.size(); ++i) {
                const double from = pictures[i].time, until = pictures[i + 1].time;
                if (i % 3 != 2 && std::abs(until - from - 0.04) < 1e-6)
                    continue; // a third of the pictures of one frame's length, and every longer one

                (2 * i < pictures.size() ? near : far).insert((2 * i < pictures.size() ? near : far).end(),
                                                              {from, (from + until) / 2, until - 1e-4});
            }
            std::vector<double> targets;
            for (std::size_t i = 0; i < std::max(near.size(), far.size()); ++i) {
                if (i < near.size())
                    targets.push_back(near[i]);
                if (i < far.size())
                    targets.push_back(far[i]);
            }
            SimulatedClock clock;
            FilmPlayer player(FilmMediaAsset::open(c.film), simulated(clock));
            for (const double target : targets) {
                ASSERT_TRUE(seekAndWait(player, target)) << target;
                EXPECT_EQ(numberOf(player.currentFrame()), pictureAt(pictures, target)) << "at " << target;
            }
        }
    }
}
