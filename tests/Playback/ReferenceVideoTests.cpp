#include "Matroska/MatroskaIndex.h"
#include "Playback/ReferenceVideo.h"
#include "Platform/AudioOutput.h"
#include "Platform/FilmView.h"
#include "Platform/SerialQueue.h"
#include "Support/FakeAudioBackend.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MatroskaFirstPicture.h"
#include "Support/MatroskaMedia.h"
#include "Support/OpeningStageHold.h"
#include "Support/MainLoopWait.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <cmath>

using namespace velmora::test;
using Role = ReferenceVideo::Role;

namespace {

int numberOf(const FilmFrame& frame)
{
    return frameNumberOf(frame.image);
}

// A reference film on a host clock that moves only when the test says so, without sound.
class ReferenceVideoTest : public ::testing::Test {
protected:
    std::atomic<double> clock{500.0};
    ReferenceVideo video{ReferenceVideo::Environment{[this] { return clock.load(); }, [] { return nullptr; }}};

    // Loads the film and waits until the main player is ready and primed.
    void loadAndSettle(const std::filesystem::path& film)
    {
        std::optional<bool> installed;
        video.load(film, 0.8f, 0, [] { return true; }, [&](bool result) { installed = result; });
        ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
        ASSERT_TRUE(*installed) << video.error().value_or("");
        ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    }
    // Moves the clock and lets a running player decode up to it.
    void advanceTo(double host, Role role = Role::main)
    {
        clock = host;
        FilmPlayer* item = video.item(role);
        ASSERT_TRUE(runMainLoopUntil([&] { return item->timeControlStatus() != FilmPlayer::TimeControl::waitingToPlay; }));
    }
    double anchorOf(Role role = Role::main) { return video.playbackRecovery(role).value().anchorHost.value(); }
};

class ReferenceVideoRates : public ReferenceVideoTest, public ::testing::WithParamInterface<AVRational> {
protected:
    double frameDuration = av_q2d(av_inv_q(GetParam()));
};

} // namespace

TEST_F(ReferenceVideoTest, LoadPublishesTheFactsOfTheFilm)
{
    EXPECT_EQ(video.frameRate(), 24.0);
    const auto film = filmFixture(standardFilm({24000, 1001}));
    std::optional<bool> installed;
    video.load(film, 0.5f, 1, [] { return true; }, [&](bool result) { installed = result; });
    EXPECT_TRUE(video.isLoading());
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    EXPECT_TRUE(*installed);
    EXPECT_FALSE(video.isLoading());
    EXPECT_EQ(video.url(), film);
    EXPECT_NEAR(video.duration(), 96 * 1001 / 24000.0, 1e-6);
    EXPECT_NEAR(video.frameRate(), 24000 / 1001.0, 1e-6);
    ASSERT_TRUE(video.embeddedTimecode().has_value());
    EXPECT_NEAR(video.embeddedTimecode()->seconds, 3600 * 1.001, 1e-3);
    EXPECT_EQ(video.audioTracks(), (std::vector<std::string>{"Track 1", "Track 2"}));
    EXPECT_FALSE(video.isHDR());
    EXPECT_FALSE(video.error().has_value());
    // Only the main player holds the film, heard on the chosen track at the given volume.
    ASSERT_NE(video.player(), nullptr);
    EXPECT_EQ(video.outputPlayer(), nullptr);
    EXPECT_EQ(video.player()->selectedAudioTrack(), 1);
    EXPECT_FLOAT_EQ(video.player()->audio().volume(), 0.5f);
    video.selectAudioTrack(-1);
    EXPECT_EQ(video.player()->selectedAudioTrack(), -1);
    video.selectAudioTrack(7); // the film has two: none is heard
    EXPECT_EQ(video.player()->selectedAudioTrack(), -1);
    EXPECT_EQ(video.selectedAudioTrack(), 7);

    video.clear();
    EXPECT_FALSE(video.url().has_value());
    EXPECT_EQ(video.duration(), 0);
    EXPECT_TRUE(video.audioTracks().empty());
    EXPECT_FALSE(video.embeddedTimecode().has_value());
    EXPECT_EQ(video.player(), nullptr);
    EXPECT_NEAR(video.frameRate(), 24000 / 1001.0, 1e-6); // kept, as the last film's

    FilmFixtureSpec hdr = standardFilm({25, 1});
    hdr.name = "hdr";
    hdr.hdr = true;
    hdr.frames = 12;
    installed.reset();
    video.load(filmFixture(hdr), 1, 0, {}, [&](bool result) { installed = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    EXPECT_TRUE(*installed);
    EXPECT_TRUE(video.isHDR());
    EXPECT_EQ(video.frameRate(), 25.0);
}

TEST_P(ReferenceVideoRates, ShowsTheFrameOfTheTimelineFromTheStartHostTime)
{
    loadAndSettle(filmFixture(standardFilm(GetParam())));
    const int first = 10;
    const double position = first * frameDuration;
    const double host = clock + 0.04;
    video.synchronize(position, true, true, host);
    EXPECT_TRUE(video.desiredPlaying());
    EXPECT_EQ(anchorOf(), host);
    // Before the start the first frame waits; then one frame per frame duration, with every tick in step.
    advanceTo(host - 0.02);
    EXPECT_EQ(numberOf(video.player()->frameForHostTime(clock)), first);
    for (int k = 0; k < 60; ++k) {
        const double tick = host + k * frameDuration;
        advanceTo(tick);
        video.synchronize(position + k * frameDuration, true, false, tick);
        EXPECT_EQ(numberOf(video.player()->frameForHostTime(tick)), first + k) << "tick " << k;
    }
    EXPECT_EQ(anchorOf(), host); // never re-anchored while in step
    EXPECT_EQ(video.playbackRecovery(Role::main)->driftSign, 0);
}

// The frame clock ticks at 60 Hz whatever the film's rate: the view must change its picture on the tick that moves
// the timeline into a new frame, not at some later look at the clock, so the picture painted with the tick's
// readouts is always the timeline's frame, even when the main thread reaches the picture late. Each tick comes once
// the player has the picture of its time ready.
TEST_P(ReferenceVideoRates, TheViewShowsTheTimelinesFrameOnEveryTick)
{
    loadAndSettle(filmFixture(standardFilm(GetParam())));
    FilmView view;
    view.setClock([this] { return clock.load(); });
    view.resize(160, 90);
    view.setPlayer(video.player());
    const int first = 10;
    const double position = first * frameDuration;
    const double host = clock + 0.04;
    video.synchronize(position, true, true, host);
    int changes = 0;
    int shown = first;
    for (int k = 0; k < 72; ++k) {
        const double tick = host + 0.003 + k / 60.0;
        ASSERT_TRUE(runMainLoopUntil([&] { return video.player()->pictureReady(tick); })) << "tick " << k;
        clock = tick;
        if (k % 6 == 5) {
            // The main thread is held up between the tick and its picture: the player's thread moves on meanwhile,
            // past pictures it had made in time.
            ASSERT_TRUE(runMainLoopUntil([&] { return video.player()->pictureReady(tick + 3 * frameDuration); }));
            clock = tick + 3 * frameDuration;
            runMainLoopTurns(3);
        }
        video.synchronize(position + (tick - host), true, false, tick);
        const int expected = first + static_cast<int>(std::floor((tick - host) / frameDuration + 1e-9));
        const int painted = frameNumberOf(view.grab().toImage().convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(painted, expected) << "tick " << k;
        changes += painted != shown;
        shown = painted;
    }
    EXPECT_GE(changes, static_cast<int>(72 / 60.0 / frameDuration) - 1); // the picture moved on with the film
}

INSTANTIATE_TEST_SUITE_P(Rates, ReferenceVideoRates,
                         ::testing::Values(AVRational{24000, 1001}, AVRational{25, 1}, AVRational{30000, 1001},
                                           AVRational{60000, 1001}),
                         [](const auto& info) { return std::to_string(info.param.num) + "_" + std::to_string(info.param.den); });

TEST(ReferenceVideoTolerance, OneFrameAtLeastTheSamplingWindow)
{
    struct Case {
        double fps, tolerance, threshold;
    };
    for (const Case& c : {Case{23.976, 1001 / 24000.0, 1001 / 24000.0}, Case{25, 0.04, 0.04},
                          Case{29.97, 1001 / 30000.0, 1001 / 30000.0}, Case{50, 0.02, 0.02},
                          Case{59.94, 1001 / 60000.0, 0.02}, Case{120, 1 / 120.0, 0.02}, Case{0, 1 / 24.0, 1 / 24.0},
                          Case{NAN, 1 / 24.0, 1 / 24.0}, Case{-30, 1 / 24.0, 1 / 24.0}}) {
        EXPECT_DOUBLE_EQ(ReferenceVideo::frameTolerance(c.fps), c.tolerance) << c.fps;
        EXPECT_DOUBLE_EQ(ReferenceVideo::driftThreshold(c.fps), c.threshold) << c.fps;
    }
}

// A 25 fps film played from 0.4 s, ticked every 50 ms like the frame clock; skew() puts the player
// off the timeline as a drifting player would be.
class DriftTest : public ReferenceVideoTest {
protected:
    double start = 0;
    double position = 0.4;
    void SetUp() override
    {
        loadAndSettle(filmFixture(standardFilm({25, 1})));
        start = clock + 0.04;
        video.synchronize(position, true, true, start);
    }
    void tickFor(double from, double seconds)
    {
        for (int i = 0; i * 0.05 <= seconds + 1e-9; ++i) {
            const double t = from + i * 0.05;
            advanceTo(start + t);
            video.synchronize(position + t, true, false, start + t);
        }
    }
    void skew(double at, double by)
    {
        video.player()->setRate(1, position + at + by, start + at);
    }
};

TEST_F(DriftTest, DriftWithinTheThresholdIsLeftAlone)
{
    skew(0.5, 0.035); // during the grace second even a drift is not judged
    tickFor(0.5, 1.2);
    skew(1.7, -0.039);
    tickFor(1.7, 1.0);
    EXPECT_EQ(anchorOf(), start);
    EXPECT_NEAR(video.player()->currentTime() - (position + 2.7), -0.039, 1e-9);
}

TEST_F(DriftTest, DriftBeyondTheThresholdForThreeQuartersOfASecondIsCorrected)
{
    tickFor(0, 1.1);
    skew(1.1, 0.06);
    tickFor(1.1, 0.6);
    EXPECT_EQ(anchorOf(), start); // not yet: the drift must last 0.75 s
    EXPECT_EQ(video.playbackRecovery(Role::main)->driftSign, 1);
    tickFor(1.7, 0.6);
    EXPECT_GT(anchorOf(), start + 1.7);
    const double now = clock;
    EXPECT_NEAR(video.player()->currentTime(), position + (now - start), 1e-9);
    EXPECT_EQ(numberOf(video.player()->frameForHostTime(now)), static_cast<int>(std::floor((position + now - start) * 25 + 1e-6)));
}

TEST_F(DriftTest, ADriftThatChangesSignRestartsItsTimer)
{
    tickFor(0, 1.1);
    for (int i = 0; i < 4; ++i) {
        const double at = 1.1 + 0.5 * i;
        skew(at, i % 2 ? -0.05 : 0.05);
        tickFor(at, 0.45);
    }
    EXPECT_EQ(anchorOf(), start);
}

TEST_F(DriftTest, AStalledPlayerIsRestartedAfterAQuarterSecond)
{
    tickFor(0, 1.1);
    video.player()->pause();
    clock = start + 1.15;
    video.synchronize(position + 1.15, true, false, clock);
    EXPECT_EQ(video.player()->rate(), 0); // not yet: the check is throttled and the stall must last
    tickFor(1.2, 0.6);
    EXPECT_EQ(video.player()->rate(), 1);
    EXPECT_GT(anchorOf(), start + 1.2);
}

TEST_F(ReferenceVideoTest, ScrubbingWhileStoppedLandsOnTheExactFrame)
{
    loadAndSettle(filmFixture(standardFilm({30000, 1001})));
    const double frame = 1001 / 30000.0;
    // Quick moves: each seek supersedes the one before; the last is shown and the player primed there.
    for (int target : {5, 61, 33, 80, 47})
        video.synchronize(target * frame, false, false);
    EXPECT_FALSE(video.isPrimed(Role::main));
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 47);
    EXPECT_NEAR(video.player()->currentTime(), 47 * frame, 1e-9);

    // Within a millisecond of the target nothing is seeked; two milliseconds away it is.
    video.synchronize(47 * frame + 0.0005, false, false);
    EXPECT_TRUE(video.isPrimed(Role::main));
    video.synchronize(47 * frame + 0.002, false, false);
    EXPECT_FALSE(video.isPrimed(Role::main));
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 47);

    // Positions outside the film park at its ends, also while the timeline plays.
    video.synchronize(-2.0, true, false, clock);
    EXPECT_FALSE(video.desiredPlaying());
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 0);
    EXPECT_EQ(video.player()->rate(), 0);
    video.synchronize(video.duration() + 1.0, true, false, clock);
    EXPECT_FALSE(video.desiredPlaying());
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 95);
}

TEST_F(ReferenceVideoTest, OutputPlayersShowTheFilmMutedWhileTheirWindowsAreOpen)
{
    video.enableOutput(ReferenceVideo::Output::audience); // no film yet: nothing to show
    EXPECT_EQ(video.audiencePlayer(), nullptr);
    loadAndSettle(filmFixture(standardFilm({25, 1})));
    ASSERT_NE(video.audiencePlayer(), nullptr);
    video.enableOutput(ReferenceVideo::Output::conductor);
    FilmPlayer* conductor = video.outputPlayer();
    ASSERT_NE(conductor, nullptr);
    video.enableOutput(ReferenceVideo::Output::conductor);
    EXPECT_EQ(video.outputPlayer(), conductor); // installed once
    EXPECT_TRUE(conductor->audio().isMuted());
    EXPECT_FALSE(video.player()->audio().isMuted());
    EXPECT_EQ(video.activePlayers(), (std::vector<Role>{Role::main, Role::conductor, Role::audience}));

    ASSERT_TRUE(runMainLoopUntil([&] {
        return conductor->status() == FilmPlayer::Status::ready
               && video.audiencePlayer()->status() == FilmPlayer::Status::ready;
    }));
    const double host = clock + 0.04;
    video.synchronize(1.0, true, true, host);
    for (Role role : video.activePlayers())
        EXPECT_EQ(anchorOf(role), host);
    advanceTo(host + 0.4, Role::conductor);
    EXPECT_EQ(numberOf(conductor->frameForHostTime(clock)), 35);

    video.disableOutput(ReferenceVideo::Output::conductor);
    EXPECT_EQ(video.outputPlayer(), nullptr);
    EXPECT_FALSE(video.playbackRecovery(Role::conductor).has_value());
    EXPECT_EQ(video.activePlayers(), (std::vector<Role>{Role::main, Role::audience}));

    // Opened again while playing: once ready it is anchored at the next tick, not a throttled one later.
    video.enableOutput(ReferenceVideo::Output::conductor);
    conductor = video.outputPlayer();
    ASSERT_TRUE(runMainLoopUntil([&] { return conductor->status() == FilmPlayer::Status::ready; }));
    EXPECT_FALSE(video.isPrimed(Role::conductor)); // never prerolled while the film should play
    clock = clock + 0.01;
    video.synchronize(1.0 + (clock - host), true, false, clock);
    EXPECT_EQ(anchorOf(Role::conductor), clock);
    EXPECT_EQ(anchorOf(Role::main), host);
    advanceTo(host + 0.6, Role::conductor);
    EXPECT_EQ(numberOf(conductor->frameForHostTime(clock)), 40);
}

TEST_F(ReferenceVideoTest, OnlyTheNewestWantedLoadIsInstalled)
{
    const auto first = filmFixture(standardFilm({25, 1}));
    const auto second = filmFixture(standardFilm({24000, 1001}));
    // Two loads back to back: the first returns false, the second is installed.
    std::optional<bool> a, b;
    video.load(first, 1, 0, [] { return true; }, [&](bool result) { a = result; });
    video.load(second, 1, 0, [] { return true; }, [&](bool result) { b = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return a && b; }));
    EXPECT_FALSE(*a);
    EXPECT_TRUE(*b);
    EXPECT_EQ(video.url(), second);

    // A load the caller no longer wants (a newer import came) changes nothing and shows no error.
    Uuid importGeneration = Uuid::random();
    const Uuid mine = importGeneration;
    std::optional<bool> c;
    video.load(first, 1, 0, [&] { return importGeneration == mine; }, [&](bool result) { c = result; });
    importGeneration = Uuid::random();
    ASSERT_TRUE(runMainLoopUntil([&] { return c.has_value(); }));
    EXPECT_FALSE(*c);
    EXPECT_EQ(video.url(), second);
    EXPECT_FALSE(video.isLoading());
    EXPECT_FALSE(video.error().has_value());
    std::optional<bool> refused;
    video.load(first, 1, 0, [] { return false; }, [&](bool result) { refused = result; });
    EXPECT_EQ(refused, false);
    EXPECT_FALSE(video.isLoading());

    // clear() during a load: the load returns false and nothing comes back.
    std::optional<bool> d;
    video.load(first, 1, 0, [] { return true; }, [&](bool result) { d = result; });
    video.clear();
    ASSERT_TRUE(runMainLoopUntil([&] { return d.has_value(); }));
    EXPECT_FALSE(*d);
    EXPECT_FALSE(video.url().has_value());
    EXPECT_FALSE(video.isLoading());
}

TEST_F(ReferenceVideoTest, ABadFilmSetsTheErrorTextAndKeepsTheFilmBefore)
{
    TempDir folder;
    const auto good = filmFixture(standardFilm({25, 1}));
    loadAndSettle(good);
    FilmPlayer* before = video.player();
    for (const BadFilm& bad : badFilms(folder.path())) {
        std::optional<bool> installed;
        video.load(bad.path, 1, 0, [] { return true; }, [&](bool result) { installed = result; });
        ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); })) << bad.path;
        EXPECT_FALSE(*installed);
        EXPECT_FALSE(video.isLoading());
        ASSERT_TRUE(video.error().has_value()) << bad.path;
        EXPECT_NE(video.error()->find(bad.message), std::string::npos) << *video.error();
        EXPECT_EQ(video.url(), good);
        EXPECT_EQ(video.player(), before);
    }
    // A film that is not there at all.
    std::optional<bool> installed;
    video.load(folder.path() / "missing.mov", 1, 0, [] { return true; }, [&](bool result) { installed = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    EXPECT_TRUE(video.error().has_value());
    // The next good load clears the error text.
    loadAndSettle(good);
    EXPECT_FALSE(video.error().has_value());
}

TEST_F(ReferenceVideoTest, RelocatingContinuesTheSameFilmFromItsNewPlace)
{
    TempDir folder;
    const auto original = filmFixture(standardFilm({25, 1}));
    const auto moved = folder.path() / "moved.mov";
    std::filesystem::copy_file(original, moved);
    loadAndSettle(moved);
    FilmPlayer* before = video.player();
    // The same file by an equivalent path: nothing happens.
    video.relocateSource(folder.path() / "." / "moved.mov", 1.0, false, std::nullopt);
    EXPECT_EQ(video.player(), before);

    video.relocateSource(original, 2.0, false, std::nullopt);
    EXPECT_EQ(video.url(), original);
    EXPECT_NE(video.player(), before);
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 50);

    video.relocateSource(folder.path() / "gone.mov", 2.0, false, std::nullopt);
    EXPECT_TRUE(video.error().has_value());
    EXPECT_EQ(video.url(), original);

    // A relocation overtakes a running load: the load is dropped and no longer counts as loading.
    std::optional<bool> installed;
    video.load(filmFixture(standardFilm({24000, 1001})), 1, 0, {}, [&](bool result) { installed = result; });
    EXPECT_TRUE(video.isLoading());
    video.relocateSource(moved, 1.0, false, std::nullopt);
    EXPECT_FALSE(video.isLoading());
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    EXPECT_FALSE(*installed);
    EXPECT_EQ(video.url(), moved);
    EXPECT_EQ(video.frameRate(), 25.0);
    EXPECT_FALSE(video.isLoading());
}

TEST(ReferenceVideoAudio, OnlyTheMainPlayerIsHeardOnItsTrackAtItsVolume)
{
    std::atomic<double> clock{500.0};
    FakeAudioBackend* device = nullptr;
    int outputsMade = 0;
    ReferenceVideo video{ReferenceVideo::Environment{[&] { return clock.load(); }, [&] {
        ++outputsMade;
        auto backend = std::make_unique<FakeAudioBackend>([&] { return clock.load(); }, FakeAudioBackend::Options{});
        device = backend.get();
        return std::make_shared<AudioOutput>(std::move(backend));
    }}};
    video.enableOutput(ReferenceVideo::Output::conductor);
    std::optional<bool> installed;
    // The second track is the louder sine (0.4), heard at half volume.
    video.load(filmFixture(standardFilm({25, 1})), 0.5f, 1, [] { return true; }, [&](bool result) { installed = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    ASSERT_TRUE(*installed);
    ASSERT_EQ(outputsMade, 1);
    ASSERT_TRUE(runMainLoopUntil([&] {
        return video.player()->status() == FilmPlayer::Status::ready
               && video.outputPlayer()->status() == FilmPlayer::Status::ready;
    }));
    const double host = clock + 0.04;
    video.synchronize(1.0, true, true, host);
    ASSERT_TRUE(runMainLoopUntil([&] { return video.player()->audio().writtenUntil() > 1.25; }));
    clock = host + 0.25;
    device->renderUntil(clock);
    ASSERT_EQ(device->segments().size(), 1u);
    const auto& segment = device->segments().front();
    auto peak = [&](double from, double to) {
        float value = 0;
        for (std::size_t frame = 0; frame < segment.frames(); ++frame) {
            const double at = segment.firstFrameHost + static_cast<double>(frame) / segment.sampleRate;
            if (at >= from && at < to)
                for (int channel = 0; channel < segment.channels; ++channel)
                    value = std::max(value, std::abs(segment.samples[frame * 2 + static_cast<std::size_t>(channel)]));
        }
        return value;
    };
    EXPECT_EQ(peak(segment.firstFrameHost, host - 0.001), 0.0f); // silent before the start
    EXPECT_NEAR(peak(host + 0.02, host + 0.2), 0.2f, 0.01f);      // one film, not two: the conductor is muted
}

TEST(FilmTime, TheCueStartOnTheActFilmPlusThePlayheadOrTheShowPosition)
{
    AppState app(false);
    app.setPlayheadPosition(2.5);
    EXPECT_EQ(app.filmTime(), 2.5); // no show: the film starts with the cue
    ShowAct act;
    act.id = Uuid::random();
    act.origin = "00:59:58:00";
    act.frameRate = 25;
    ShowProject show;
    show.acts = {act};
    app.setShow(show);
    app.smpteTimecode = "01:00:10:05";
    EXPECT_NEAR(app.filmTime(), 12.2 + 2.5, 1e-9);
    app.setIsShowPlayback(true);
    app.showPosition = 40;
    EXPECT_EQ(app.filmTime(), 40);
}

TEST_F(ReferenceVideoTest, ACountInParksTheFilmAtItsStartUntilTheTimelineReachesIt)
{
    loadAndSettle(filmFixture(standardFilm({25, 1})));
    const double host = clock + 0.04;
    video.synchronize(-0.5, true, true, host);
    EXPECT_FALSE(video.desiredPlaying());
    for (int k = 0; k <= 12; ++k) {
        const double t = k * 0.05;
        clock = host + t;
        video.synchronize(-0.5 + t, true, false, clock);
        if (-0.5 + t < -1e-9) {
            EXPECT_EQ(video.player()->rate(), 0) << t;
            EXPECT_FALSE(video.playbackRecovery(Role::main).has_value());
        }
    }
    // Anchored by the first tick inside the film, not a throttled one later.
    EXPECT_NEAR(anchorOf(), host + 0.5, 0.06);
    EXPECT_EQ(video.player()->rate(), 1);
    advanceTo(host + 0.8);
    EXPECT_EQ(numberOf(video.player()->frameForHostTime(clock)), 7);
}

// Matroska films are opened through the app's own index: what it refuses reaches the user in its own
// sentence, and what it accepts plays at the frame rate the index recorded.
TEST_F(ReferenceVideoTest, MatroskaFilmsAreOpenedThroughTheIndex)
{
    ASSERT_TRUE(haveTool("ffmpeg"));
    TempDir folder;
    const std::string picture = "-f lavfi -i testsrc=size=64x48:rate=24 ";
    const std::string sound = "-f lavfi -i sine=sample_rate=48000 ";
    struct Case {
        const char* name;
        std::string arguments;
        std::string phrase;
    };
    const Case cases[] = {
        {"vp9.mkv", picture + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "video codec V_VP9"},
        {"two.mkv", picture + picture + "-map 0 -map 1 -c:v libx264 -preset ultrafast",
         "multiple or missing video tracks"},
        {"opus.mkv", picture + sound + "-c:v libx264 -preset ultrafast -c:a libopus", "audio codec A_OPUS"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto film = folder.file(item.name);
        ASSERT_TRUE(runTool("ffmpeg -v error -y " + item.arguments + " -t 0.5 " + shellQuoted(film)));
        std::optional<bool> installed;
        video.load(film, 1, 0, [] { return true; }, [&](bool result) { installed = result; });
        ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
        EXPECT_FALSE(*installed);
        EXPECT_EQ(video.error(), MatroskaFailure::unsupported(item.phrase).message);
    }

    const auto film = folder.file("film.mkv");
    ASSERT_TRUE(runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30000/1001 -t 0.5 -c:v libx264 "
                        "-preset ultrafast " + shellQuoted(film)));
    loadAndSettle(film);
    EXPECT_FALSE(video.error().has_value());
    EXPECT_EQ(video.url(), film);
    EXPECT_NEAR(video.frameRate(), 30000 / 1001.0, 1e-6);
}

// The AC-3 sound of a Matroska film is served as decoded PCM behind the film's bytes; the main player
// plays it while the conductor's player reads the same film.
TEST(ReferenceVideoAudio, AMatroskaFilmsAC3SoundIsHeard)
{
    quietFFmpeg();
    TempDir folder;
    const auto film = folder.file("film.mkv");
    FilmSpec spec;
    spec.audio = "ac3";
    spec.frames = 48;
    spec.audioSeconds = 2;
    muxFilm(film, spec);

    std::atomic<double> clock{500.0};
    FakeAudioBackend* device = nullptr;
    ReferenceVideo video{ReferenceVideo::Environment{[&] { return clock.load(); }, [&] {
        auto backend = std::make_unique<FakeAudioBackend>([&] { return clock.load(); }, FakeAudioBackend::Options{});
        device = backend.get();
        return std::make_shared<AudioOutput>(std::move(backend));
    }}};
    video.enableOutput(ReferenceVideo::Output::conductor);
    std::optional<bool> installed;
    video.load(film, 1.0f, 0, [] { return true; }, [&](bool result) { installed = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    ASSERT_TRUE(*installed) << video.error().value_or("");
    EXPECT_EQ(video.audioTracks().size(), 1u);
    ASSERT_TRUE(runMainLoopUntil([&] {
        return video.player()->status() == FilmPlayer::Status::ready
               && video.outputPlayer()->status() == FilmPlayer::Status::ready;
    }));
    const double host = clock + 0.04;
    video.synchronize(0.5, true, true, host);
    ASSERT_TRUE(runMainLoopUntil([&] { return video.player()->audio().writtenUntil() > 0.75; }));
    clock = host + 0.25;
    device->renderUntil(clock);
    ASSERT_EQ(device->segments().size(), 1u);
    const auto& segment = device->segments().front();
    float peak = 0;
    for (std::size_t frame = 0; frame < segment.frames(); ++frame) {
        const double at = segment.firstFrameHost + static_cast<double>(frame) / segment.sampleRate;
        if (at >= host + 0.02 && at < host + 0.2)
            peak = std::max(peak, std::abs(segment.samples[frame * static_cast<std::size_t>(segment.channels)]));
    }
    EXPECT_NEAR(peak, 0.4f, 0.05f); // the fixture's tone, at full volume
    EXPECT_FALSE(video.error().has_value());
}

namespace {

// A copy of a Matroska film whose cluster ID after `fraction` of its bytes is broken: its opening reads well,
// its whole index fails.
void writeDamagedCopy(const std::filesystem::path& film, const std::filesystem::path& copy, double fraction)
{
    std::ifstream in(film, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const char cluster[] = {'\x1F', '\x43', '\xB6', '\x75'};
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(bytes.size()) * fraction);
    const auto found = std::search(from, bytes.end(), std::begin(cluster), std::end(cluster));
    ASSERT_NE(found, bytes.end());
    *found = 0;
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// The film's hand-over is held, so what the players show before the film is installed can be looked at.
TEST_F(ReferenceVideoTest, AMatroskaFilmShowsItsFirstPictureUntilItIsInstalled)
{
    TempDir folder;
    const auto film = folder.file("film.mkv");
    writeNumberedMatroskaFilm(film);
    IndexHeldUntilShown index;
    std::function<void()> held;
    video.holdOpenedFilm = [&](std::function<void()> handOver) { held = std::move(handOver); };
    std::optional<bool> installed;
    video.load(film, 0.8f, 0, [] { return true; }, [&](bool result) { installed = result; });
    ASSERT_TRUE(runMainLoopUntil([&] { return index.sees(video) && held; }));
    ASSERT_TRUE(showsAPicture(video));

    EXPECT_TRUE(video.showsFirstPictureOnly());
    EXPECT_TRUE(video.isLoading());
    EXPECT_FALSE(installed.has_value());
    EXPECT_EQ(video.url(), film);
    EXPECT_NEAR(video.duration(), 30.0, 0.01); // the film's declared duration
    EXPECT_EQ(video.frameRate(), 25.0);
    EXPECT_TRUE(video.audioTracks().empty());
    EXPECT_FALSE(video.error().has_value());
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 0);

    // Moving the timeline does not move the first picture: the film goes there once it is installed.
    video.synchronize(10.0, false, true);
    runMainLoopTurns(50);
    EXPECT_EQ(video.player()->currentTime(), 0.0);
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 0);
    // Nor is anything past it decoded: the film itself replaces it.
    runMainLoopFor(400);
    EXPECT_FALSE(video.player()->pictureReady(0));

    held();
    ASSERT_EQ(installed, true);
    EXPECT_FALSE(video.showsFirstPictureOnly());
    EXPECT_FALSE(video.isLoading());
    EXPECT_NEAR(video.duration(), 30.0, 1e-6);
    EXPECT_EQ(video.audioTracks(), std::vector<std::string>{"Track 1"});
    ASSERT_TRUE(runMainLoopUntil([&] { return video.isPrimed(Role::main); }));
    EXPECT_EQ(numberOf(video.player()->currentFrame()), 0);
    video.synchronize(10.0, false, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return numberOf(video.player()->currentFrame()) == 250; }));
}

// However the load ends without the film, its first picture goes and the facts are those before it.
TEST_F(ReferenceVideoTest, AFirstPictureGoesWhenItsFilmIsNotInstalled)
{
    TempDir folder;
    const auto film = folder.file("film.mkv");
    writeNumberedMatroskaFilm(film);
    const auto damaged = folder.file("damaged.mkv");
    writeDamagedCopy(film, damaged, 0.6);

    enum class Ending { indexFails, cleared, newerLoadFails, notWanted };
    struct Case {
        const char* name;
        Ending ending;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"the index fails", Ending::indexFails, std::string(MatroskaFailure::invalidDataMessage)},
        {"the film is cleared", Ending::cleared, std::nullopt},
        {"a newer load fails", Ending::newerLoadFails, std::string("could not be found")},
        {"the film is no longer wanted", Ending::notWanted, std::nullopt},
    };
    int copies = 0;
    IndexHeldUntilShown index;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        video.clear();
        // A film indexed before in this process is found at once: each case opens a new file.
        const auto fresh = folder.file("film-" + std::to_string(++copies) + ".mkv");
        std::filesystem::copy_file(film, fresh);
        index.shown = false;
        std::vector<std::function<void()>> held;
        video.holdOpenedFilm = [&](std::function<void()> handOver) { held.push_back(std::move(handOver)); };
        bool wanted = true;
        std::optional<bool> installed;
        video.load(item.ending == Ending::indexFails ? damaged : fresh, 0.8f, 0, [&] { return wanted; },
                   [&](bool result) { installed = result; });
        ASSERT_TRUE(runMainLoopUntil([&] { return index.sees(video) && !held.empty(); }));
        ASSERT_TRUE(video.showsFirstPictureOnly());
        EXPECT_EQ(video.frameRate(), 25.0);

        if (item.ending == Ending::cleared)
            video.clear();
        if (item.ending == Ending::newerLoadFails) {
            video.load(folder.file("missing.mkv"), 0.8f, 0, {});
            EXPECT_FALSE(video.player()); // the newer film is not this one
            ASSERT_TRUE(runMainLoopUntil([&] { return held.size() == 2; }));
        }
        if (item.ending == Ending::notWanted)
            wanted = false;
        for (const auto& handOver : held)
            handOver();
        EXPECT_EQ(installed, false);
        EXPECT_FALSE(video.showsFirstPictureOnly());
        EXPECT_FALSE(video.isLoading());
        EXPECT_EQ(video.player(), nullptr);
        EXPECT_FALSE(video.url().has_value());
        EXPECT_EQ(video.duration(), 0.0);
        EXPECT_EQ(video.frameRate(), 24.0);
        if (item.error) {
            ASSERT_TRUE(video.error().has_value());
            EXPECT_NE(video.error()->find(*item.error), std::string::npos) << *video.error();
        } else {
            EXPECT_FALSE(video.error().has_value());
        }
    }
}

// Closing the film's owner (a quit) while a Matroska film is still indexed and its first picture plays waits
// for neither: the owner goes at once, the walk stops at its next check and the players end apart. Likewise
// a switch of films: the new load never waits for the old opening.
TEST(ReferenceVideoClosing, NeitherAQuitNorASwitchWaitsForAnOpeningOrAPlayer)
{
    TempDir folder;
    const auto film = folder.file("film.mkv");
    writeNumberedMatroskaFilm(film);
    const auto other = folder.file("other.mkv");
    writeNumberedMatroskaFilm(other);
    enum class Ending { quit, switchFilms };
    int copies = 0;
    for (const Ending ending : {Ending::quit, Ending::switchFilms}) {
        SCOPED_TRACE(ending == Ending::quit ? "quit" : "switch");
        // A film indexed before in this process is found at once: each case opens a new file.
        const auto fresh = folder.file("film-" + std::to_string(++copies) + ".mkv");
        std::filesystem::copy_file(film, fresh);
        std::atomic<bool> released{false};
        std::atomic<int> checks{0};
        // The walk is held at its checks until released (at most a few seconds, so a wait shows as a failure).
        MatroskaResourceLoader::holdIndexing = [&] {
            ++checks;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!released && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        auto video = std::make_unique<ReferenceVideo>(ReferenceVideo::Environment{{}, [] { return nullptr; }});
        video->load(fresh, 0.8f, 0, {});
        ASSERT_TRUE(runMainLoopUntil([&] { return showsAPicture(*video) && checks > 0; }));
        const auto start = std::chrono::steady_clock::now();
        if (ending == Ending::quit)
            video.reset();
        else
            video->load(other, 0.8f, 0, {});
        // The walk stays held for seconds: waiting for it would show here.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0);
        released = true;
        if (video) { // the switch: the other film installs once the cancelled opening has ended
            ASSERT_TRUE(runMainLoopUntil([&] { return !video->isLoading() && video->url() == other; }));
        }
        // Once what was let go has ended, the walk makes no further checks: it stopped.
        closingQueue().sync([] {});
        video.reset();
        closingQueue().sync([] {});
        const int after = checks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(checks, after);
        MatroskaResourceLoader::holdIndexing = nullptr;
    }
}

// A quit while an opening is held in a unit of any of its stages (the walk, the walk over the film's opening for
// its first picture, building a movie's header, FFmpeg opening an input for the film's facts or for a player)
// ends every stage and every player within a unit of each of their threads, however slow each further unit is.
TEST(ReferenceVideoClosing, AQuitEndsEveryStageOfAnOpeningWithinAUnitOfEachOfItsThreads)
{
    TempDir folder;
    const auto film = folder.file("film.mkv");
    writeNumberedMatroskaFilm(film);
    struct Case {
        OpeningStage stage;
        int unit;       // the one held
        bool walkWaits; // the whole walk waits until it is held, so it is held while the first picture comes
        const char* name;
    };
    const Case cases[] = {{OpeningStage::walk, 2, false, "walk"},
                          {OpeningStage::firstPicture, 1, true, "first picture"},
                          {OpeningStage::header, 1, false, "header"},
                          {OpeningStage::header, 8, false, "a later step of a header"},
                          {OpeningStage::input, 1, true, "input of the first picture's player"},
                          {OpeningStage::input, 1, false, "input"}};
    int copies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A film indexed before in this process is found at once: each case opens a new file.
        const auto fresh = folder.file("film-" + std::to_string(++copies) + ".mkv");
        std::filesystem::copy_file(film, fresh);
        OpeningStageHold hold(c.stage, c.unit);
        if (c.walkWaits)
            MatroskaResourceLoader::holdIndexing = [&hold] {
                const auto limit = std::chrono::steady_clock::now() + waitLimit;
                while (!hold.reached() && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
        auto video = std::make_unique<ReferenceVideo>(ReferenceVideo::Environment{{}, [] { return nullptr; }});
        video->load(fresh, 0.8f, 0, {});
        ASSERT_TRUE(runMainLoopUntil([&] { return hold.reached() || !video->isLoading(); }));
        ASSERT_TRUE(hold.reached());
        const auto start = std::chrono::steady_clock::now();
        video.reset();
        hold.cancelled();
        closingQueue().sync([] {}); // once the opening and the players it let go have ended
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::walk), 1);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::firstPicture), 1);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::header), 2);
        EXPECT_LE(hold.unitsAfterCancel(OpeningStage::input), 2);
        MatroskaResourceLoader::holdIndexing = nullptr;
    }
}
