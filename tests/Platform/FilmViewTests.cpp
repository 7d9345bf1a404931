#include "Platform/FilmView.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MainLoopWait.h"
#include "Support/PlayerWaiter.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QTransform>

#include <gtest/gtest.h>

#include <future>

using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST(FilmView, FitsThePictureOnBlackAndRepaintsOnlyForANewPicture)
{
    std::atomic<double> now{50.0};
    FilmPlayer::Options options;
    options.audible = false;
    options.clock = [&] { return now.load(); };
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), options);
    std::promise<bool> seeked;
    player.seek(10 / 25.0, [&](bool finished) { seeked.set_value(finished); });
    ASSERT_EQ(outcome(seeked), 1);

    FilmView view;
    view.setClock([&] { return now.load(); });
    view.resize(320, 320);
    view.show();
    view.setPlayer(&player);
    // 16:9 in a square: a 320 x 180 picture between black bars of 70 pixels.
    EXPECT_EQ(view.pictureRect(), QRectF(0, 70, 320, 180));

    PaintCounter counter;
    view.installEventFilter(&counter);
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(160, 20), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(160, 300), qRgb(0, 0, 0));
    // Frame 10 is 0b1010: the second cell of the top row is white.
    EXPECT_GT(qGray(shot.pixel(120, 85)), 200);
    EXPECT_LT(qGray(shot.pixel(40, 85)), 40);

    const int before = counter.paints;
    view.showHostTime(now);
    view.showHostTime(now + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, before);

    std::promise<bool> moved;
    player.seek(11 / 25.0, [&](bool finished) { moved.set_value(finished); });
    ASSERT_EQ(outcome(moved), 1);
    view.showHostTime(now);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, before + 1);
}

// The player scales each new picture to the view's picture size on its own thread, exactly as the view would,
// and the view paints that copy; after a resize, pictures come at the new size.
TEST(FilmView, ShowsPicturesThePlayerScaledToItsSize)
{
    std::atomic<double> now{50.0};
    FilmPlayer::Options options;
    options.audible = false;
    options.clock = [&] { return now.load(); };
    FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), options);
    FilmView view;
    view.setClock([&] { return now.load(); });
    view.resize(320, 320);
    view.show();
    view.setPlayer(&player);

    int frame = 10;
    for (const QSize viewSize : {QSize(320, 320), QSize(480, 300)}) {
        SCOPED_TRACE(viewSize.width());
        view.resize(viewSize);
        std::promise<bool> seeked;
        player.seek(frame++ / 25.0, [&](bool finished) { seeked.set_value(finished); });
        ASSERT_EQ(outcome(seeked), 1);
        view.showHostTime(now);
        QCoreApplication::processEvents();
        const QRect target = view.pictureRect().toAlignedRect();
        const FilmFrame shown = player.currentFrame();
        ASSERT_EQ(shown.display.size(), target.size());
        EXPECT_EQ(shown.display, shown.image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.copy(target), shown.display.convertToFormat(QImage::Format_RGB32));
    }

    // Without a size asked for, the player scales nothing it decodes (far from the pictures decoded ahead).
    view.setPlayer(nullptr);
    player.setDisplaySize(QSize());
    std::promise<bool> seeked;
    player.seek((frame + 40) / 25.0, [&](bool finished) { seeked.set_value(finished); });
    ASSERT_EQ(outcome(seeked), 1);
    EXPECT_TRUE(player.currentFrame().display.isNull());
    EXPECT_FALSE(player.currentFrame().image.isNull());
}

// A picture handled after the host clock has moved on from the tick that asked for it shows as that tick would
// have shown it (the main thread was held up between the picture's arrival and its handling), so it never runs
// ahead of the readouts drawn on the tick; before any tick of a run the view follows the host clock itself.
TEST(FilmView, ALatePictureShowsAtItsTicksTimeNotTheClocksNow)
{
    constexpr double frame = 1 / 25.0;
    constexpr double start = 50.0;
    struct Case {
        const char* what;
        bool ticked;
        double tickFrames;  // the host time of the tick, in frames of the film
        double clockFrames; // the host clock when the pictures are handled
        int shown;
    };
    const Case cases[] = {
        {"early in its frame, the clock nearly a frame on", true, 7.2, 8.15, 7},
        {"late in its frame, the clock just into the next", true, 7.9, 8.1, 7},
        {"the clock a whole frame on", true, 7.5, 8.5, 7},
        {"no tick yet", false, 7.5, 8.5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<double> now{start};
        FilmPlayer::Options options;
        options.audible = false;
        options.clock = [&] { return now.load(); };
        options.queuedSeconds = 0; // six pictures decoded ahead, so none of the tick's is decoded before it
        FilmPlayer player(FilmMediaAsset::open(filmFixture(standardFilm({25, 1}))), options);
        PlayerWaiter waiter(player);
        std::promise<bool> seeked;
        player.seek(0, [&](bool finished) { seeked.set_value(finished); });
        ASSERT_EQ(outcome(seeked), 1);
        FilmView view;
        view.setClock([&] { return now.load(); });
        view.resize(320, 180);
        view.show();
        view.setPlayer(&player);
        player.setRate(1, 0, start);
        // The pictures decoded ahead of the start, up to frame 5.
        ASSERT_TRUE(runMainLoopUntil([&] { return player.pictureReady(start + 4.5 * frame); }));

        // The clock reaches the tick (or, without one, the view's own look at the clock), whose picture is
        // still to come; it is decoded, with the next ones, before the main thread handles its arrival.
        const double tick = start + c.tickFrames * frame;
        ASSERT_FALSE(player.pictureReady(tick));
        now = tick;
        if (c.ticked)
            player.present(tick - start); // the timeline's film time at the tick
        else
            view.showHostTime(tick);
        ASSERT_TRUE(waiter.until([&] { return player.pictureReady(tick + 2 * frame); }));
        now = start + c.clockFrames * frame;
        runMainLoopTurns(5);

        const FilmFrame due = player.frameForHostTime(c.ticked ? tick : now.load());
        EXPECT_NEAR(due.time, c.shown * frame, 1e-6);
        EXPECT_EQ(view.shownSerial(), due.serial);
    }
}

// A film turned by its display matrix plays upright: the player's picture is the stored picture turned
// as the matrix asks, pixel for pixel, and the view fits that upright picture, sideways ones pillarboxed.
TEST(FilmView, AFilmTurnedByItsDisplayMatrixIsShownUpright)
{
    std::atomic<double> now{50.0};
    FilmPlayer::Options options;
    options.audible = false;
    options.clock = [&] { return now.load(); };
    auto pictureOf = [&](int rotation, FilmView& view) {
        auto player = std::make_unique<FilmPlayer>(FilmMediaAsset::open(filmFixture(turnedFilm(rotation))), options);
        std::promise<bool> seeked;
        player->seek(13 / 25.0, [&](bool finished) { seeked.set_value(finished); });
        EXPECT_EQ(outcome(seeked), 1);
        view.setPlayer(player.get());
        view.showHostTime(now);
        QCoreApplication::processEvents();
        return player;
    };
    FilmView view;
    view.setClock([&] { return now.load(); });
    view.resize(320, 320);
    view.show();
    const auto stored = pictureOf(0, view);
    const QImage upright = stored->currentFrame().image;
    ASSERT_EQ(frameNumberOf(upright), 13);
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const auto player = pictureOf(rotation, view);
        const QImage picture = player->currentFrame().image;
        EXPECT_EQ(picture, upright.transformed(QTransform().rotate(rotation)));
        const bool sideways = rotation % 180 != 0;
        // A 160 x 90 picture turned a quarter is 9:16, 180 x 320 in the middle of the square.
        EXPECT_EQ(view.pictureRect(), sideways ? QRectF(70, 0, 180, 320) : QRectF(0, 70, 320, 180));
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = shot.copy(view.pictureRect().toAlignedRect())
                                 .transformed(QTransform().rotate(-rotation))
                                 .scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(frameNumberOf(shown), 13);
        view.setPlayer(nullptr);
    }
}
