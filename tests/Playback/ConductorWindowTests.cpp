// The conductor and audience windows: title, identity and placement, the picture following the
// transport, and closing that disables only its own output.

#include "CueModel/CueTimingFixture.h"
#include "FrameClockRig.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Playback/ConductorCanvas.h"
#include "Playback/ConductorWindowController.h"
#include "Platform/FilmView.h"
#include "Platform/WindowLevel.h"
#include "State/AppState.h"
#include "Support/ClickEngineRig.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MatroskaFirstPicture.h"
#include "Support/QuietOffscreen.h"
#include "Support/TempDir.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Output = ReferenceVideo::Output;

// Gives each test an AppState with a cue and one streamer, whose transport takes its time from the
// click rig and its frames from the frame rig, so a test moves time on by calling tick().
class ConductorWindowTest : public ::testing::Test {
protected:
    ConductorWindowTest()
    {
        // The engine moves into the app here, so clicks.engine must not be used afterwards.
        app.audioEngineStorage = std::move(clicks.engine);
        app.transportHostClock = [this] { return clicks.now; };
        app.makePlaybackDisplayLinkDriver = [this] { return frames.makeDriver(); };
        app.setMidiParser(plainCue()); // 120 bpm, 8 s of music
        StreamerConfig streamer = streamerAt(3.0, 2.0);
        streamer.widthProportion = 0.05;
        app.setActiveStreamers({streamer});
    }
    void tick(double seconds) { frames.tick(clicks, seconds); }

    QuietOffscreen quiet;
    ClickEngineRig clicks;
    FrameClockRig frames;
    // Declared last so that it is destroyed first: its clock and display-link callbacks reach into
    // clicks and frames.
    AppState app{false};
};

TEST_F(ConductorWindowTest, OpensTitledAndCentredOnTheChosenScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The third argument makes the window float and the fourth makes it full screen, as the three
    // controllers in this test show between them.
    ConductorWindowController controller(app, screen, true, false, Output::conductor);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Velmora \u2014 Conductor"));
    EXPECT_EQ(window->objectName(), "display.conductor");
    EXPECT_EQ(window->size(), QSize(960, 540));
    const QRectF area = screen->availableGeometry();
    // 480 and 270 are half the window's size. QRectF keeps a centre that falls on half a pixel,
    // for example 527.5 in an area 1055 high, and qRound then settles it.
    EXPECT_EQ(window->pos(), QPoint(qRound(area.center().x() - 480), qRound(area.center().y() - 270)));
    EXPECT_EQ(windowLevel(*window), WindowLevel::floating);
    EXPECT_EQ(window->findChildren<VisualizerPreviewView*>().size(), 1);

    // A null screen is allowed, and the window still gets its title, name and level.
    ConductorWindowController audience(app, nullptr, false, false, Output::audience);
    EXPECT_EQ(audience.window()->windowTitle(), QString::fromUtf8("Velmora \u2014 Audience"));
    EXPECT_EQ(audience.window()->objectName(), "display.audience");
    EXPECT_EQ(windowLevel(*audience.window()), WindowLevel::normal);
    EXPECT_TRUE(audience.window()->findChildren<VisualizerPreviewView*>().empty()); // the film alone

    ConductorWindowController fullScreen(app, screen, false, true, Output::audience);
    EXPECT_TRUE(fullScreen.window()->isFullScreen());
}

TEST_F(ConductorWindowTest, TheDrawnOverlayFollowsThePlayheadWhilePlaying)
{
    ConductorWindowController controller(app, QGuiApplication::primaryScreen(), false, false, Output::conductor);
    auto* overlay = controller.window()->findChild<VisualizerPreviewView*>();
    ASSERT_NE(overlay, nullptr);
    // No film and no show: the overlay draws its own background.
    EXPECT_FALSE(overlay->transparentBackground());
    EXPECT_EQ(overlay->size(), QSize(960, 540));

    app.setPlayheadPosition(1.5);
    app.togglePlayback();
    ASSERT_TRUE(app.isPlaying());
    // Hides the fixture's member of the same name inside this test; tick() still drives the
    // member.
    std::vector<QImage> frames;
    for (int i = 0; i < 4; ++i) {
        tick(0.4);
        frames.push_back(overlay->grab().toImage());
        // The overlay must have taken the new position by the time the tick returns, as no main
        // loop turn runs in between.
        EXPECT_NEAR(overlay->playheadTime(), app.playheadPosition(), 1e-12);
    }
    app.togglePlayback();
    // Four ticks of 0.4 s from 1.5 add up to 3.1, so the bound leaves some slack.
    EXPECT_GT(app.playheadPosition(), 2.5);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_NE(frames[i], frames[i - 1]) << i; // the streamer moved
}

TEST_F(ConductorWindowTest, ClosingDisablesOnlyItsOwnOutput)
{
    // Both outputs are enabled first, so the set compared at the end shows that closing took out
    // the audience and left the conductor in.
    app.referenceVideo().enableOutput(Output::conductor);
    app.referenceVideo().enableOutput(Output::audience);
    ConductorWindowController conductor(app, nullptr, false, false, Output::conductor);
    ConductorWindowController audience(app, nullptr, false, false, Output::audience);
    audience.window()->close();
    EXPECT_FALSE(audience.window()->isVisible());
    EXPECT_NE(audience.window(), nullptr); // the window survives closing
    EXPECT_EQ(app.referenceVideo().enabledOutputs(), std::set<Output>{Output::conductor});
}

TEST_F(ConductorWindowTest, FilmPictureOnlyInsideTheFilmAndOverlayFitsSixteenByNine)
{
    OutputCanvas canvas(app, app.referenceVideo(), OutputCanvas::Picture::audience, false);
    canvas.resize(1000, 1000);
    // A 16:9 picture 1000 wide is 562.5 high, rounded to 563. The 437 rows left over are halved
    // down to 218 above, which leaves 219 below.
    EXPECT_EQ(canvas.pictureRect(), QRect(0, 218, 1000, 563));
    // Without a film nothing is shown but black.
    app.setPlayheadPosition(-1);
    // The canvas is never shown, so isVisible() would be false in any case. isVisibleTo() tells
    // whether the film view would appear if the canvas did.
    EXPECT_FALSE(canvas.filmView()->isVisibleTo(&canvas));
    EXPECT_EQ(canvas.time(), -1);
    EXPECT_EQ(canvas.grab().toImage().pixelColor(500, 500), QColor(Qt::black));
}

TEST_F(ConductorWindowTest, FilmShowsFromPositionZeroUnderATransparentOverlay)
{
    FilmFixtureSpec spec;
    spec.name = "conductor-window";
    spec.frames = 50; // 2 s at 25 fps
    spec.audioTracks = 0;
    const auto film = filmFixture(spec);
    // Stays empty until the load reports back, which keeps "not finished" apart from "failed".
    std::optional<bool> installed;
    app.referenceVideo().enableOutput(Output::conductor);
    app.referenceVideo().enableOutput(Output::audience);
    app.referenceVideo().load(film, 0, 0, {}, [&](bool result) { installed = result; });
    // The load finishes through the main loop, so the test has to run the loop before it can look
    // at the result.
    ASSERT_TRUE(runMainLoopUntil([&] { return installed.has_value(); }));
    ASSERT_TRUE(*installed);

    ConductorCanvas conductor(app, app.referenceVideo(), true);
    AudienceCanvas audience(app, app.referenceVideo());
    app.setPlayheadPosition(-1); // in the count-in, before the film
    // Lets queued work run first, so that the film is found hidden in a settled state and not just
    // before a late update.
    runMainLoopTurns(5);
    EXPECT_FALSE(conductor.filmView()->isVisibleTo(&conductor));
    EXPECT_FALSE(audience.filmView()->isVisibleTo(&audience));
    // Transparency depends on a film being loaded, not on its being visible: the film view is
    // hidden at this position.
    EXPECT_TRUE(conductor.overlay()->transparentBackground()); // a film is loaded

    app.setPlayheadPosition(0.5);
    EXPECT_TRUE(conductor.filmView()->isVisibleTo(&conductor));
    // Each output shows the film through a player of its own, so the two canvases are compared
    // with different ones.
    EXPECT_EQ(conductor.filmView()->player(), app.referenceVideo().outputPlayer());
    EXPECT_EQ(audience.filmView()->player(), app.referenceVideo().audiencePlayer());
    // Without this the comparisons above could also pass with null on both sides.
    EXPECT_NE(conductor.filmView()->player(), nullptr);

    app.setPlayheadPosition(2.5); // past the film's end
    EXPECT_FALSE(audience.filmView()->isVisibleTo(&audience));
}

// A show whose act has a film and no cues: while the film's index is made the main picture shows the film's first
// picture, yet the show does not play the film until the film is installed.
TEST_F(ConductorWindowTest, AMatroskaFilmsFirstPictureShowsInTheMainPictureButDoesNotPlay)
{
    TempDir folder;
    const auto film = folder.file("film.mkv");
    writeNumberedMatroskaFilm(film);
    // Takes away the fixture's cue, so the film is the only thing left that playback could start
    // on.
    app.setMidiParser(nullptr);
    ShowProject show;
    show.acts.push_back(ShowAct{});
    app.setShow(show);
    app.setIsShowPlayback(true);
    app.showPosition = 0;
    OutputCanvas picture(app, app.referenceVideo(), OutputCanvas::Picture::main, false);

    IndexHeldUntilShown index;
    std::function<void()> held;
    // Keeps the step that installs the opened film instead of running it, which holds the load in
    // between until the test calls held().
    app.referenceVideo().holdOpenedFilm = [&](std::function<void()> handOver) { held = std::move(handOver); };
    std::optional<bool> installed;
    app.referenceVideo().load(film, 0, 0, {}, [&](bool result) { installed = result; });
    // Waits for both conditions: the index has been seen at work and the opened film is waiting to
    // be handed over.
    ASSERT_TRUE(runMainLoopUntil([&] { return index.sees(app.referenceVideo()) && held; }));
    runMainLoopTurns(5);
    EXPECT_TRUE(picture.filmView()->isVisibleTo(&picture));
    EXPECT_EQ(picture.filmView()->player(), app.referenceVideo().player());
    // This toggle must have no effect, because the film can be seen but is not yet installed.
    app.togglePlayback();
    EXPECT_FALSE(app.isPlaying());

    held();
    // No main loop runs after held(), so the load's callback must have been called before held()
    // returned. An empty optional fails here too.
    ASSERT_EQ(installed, true);
    app.togglePlayback();
    EXPECT_TRUE(app.isPlaying());
    app.togglePlayback();
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// Needs no windows or fixture, since besidePlacement works out its answer from rectangles alone.
TEST(ConductorWindowPlacement, TheSecondWindowGoesBesideTheFirst)
{
    using Placement = ConductorWindowController::Placement;
    const QSize size(960, 540);
    struct Case {
        const char* what;
        QRect area;
        QRect other;
        // Holds the new window's position and, only when the first window has to move, a position
        // for that one as well.
        Placement expected;
    };
    // The right side is tried first: 100 + 960 = 1060, and the window ends at 2020, inside 2560.
    // From 1500 it would end at 3420, so it goes left to 1500 - 960 = 540. When neither side has
    // room but two widths fit, as 2 × 960 in 1920, both windows are placed. At 1366 they cannot
    // fit, so the new one overlaps the first and ends at the right edge, 1366 - 960 = 406. In the
    // last case the area ends at 1030, so the top rises from 700 to 490.
    const Case cases[] = {
        {"room on the right", {0, 0, 2560, 1440}, {100, 200, 960, 540}, {{1060, 200}, std::nullopt}},
        {"room only on the left", {0, 0, 2560, 1440}, {1500, 200, 960, 540}, {{540, 200}, std::nullopt}},
        // The first centred on a full-HD display: the pair is centred, the first moves left.
        {"a pair that fits", {0, 0, 1920, 1080}, {480, 270, 960, 540}, {{960, 270}, QPoint(0, 270)}},
        {"too narrow for two", {0, 0, 1366, 768}, {203, 114, 960, 540}, {{406, 114}, std::nullopt}},
        {"kept inside the area's height", {0, 30, 2560, 1000}, {100, 700, 960, 540}, {{1060, 490}, std::nullopt}},
    };
    for (const Case& c : cases) {
        const Placement placed = ConductorWindowController::besidePlacement(c.area, c.other, size);
        EXPECT_EQ(placed.window, c.expected.window) << c.what;
        // nullopt means that the first window stays where it is, so this also catches a needless
        // move.
        EXPECT_EQ(placed.other, c.expected.other) << c.what;
    }
}

} // namespace
} // namespace velmora::test
