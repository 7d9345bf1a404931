// The overlay canvas on the 1920 x 1080 reference: where streamers, flashes, bars and texts land,
// and that the preview widget and an offscreen image are the same drawing.

#include "CueModel/CueTimingFixture.h"
#include "Overlay/OverlayScene.h"
#include "Overlay/OverlaySceneState.h"
#include "Overlay/RenderingConstants.h"
#include "Overlay/VisualizerPreviewView.h"
#include "State/AppState.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace velmora::test {
namespace {

// Renders overlay frames into images and checks single pixels, mostly at a size where one image
// pixel is one reference unit. The early tests build a scene by hand and draw it at a chosen time,
// which isolates the geometry and timing of one layer. Later tests derive the scene and texts from
// the application state, and the last ones grab the preview widget and compare it with the
// offscreen drawing. Time is an argument of the drawing call, so no test has to wait for playback.
const QSize reference(1920, 1080);

// Nothing but what a test adds: transparent, no bars, no strike zone.
OverlayScene bareScene()
{
    // The transparent background is what lets the tests read a non-zero alpha as something drawn.
    OverlayScene scene;
    scene.transparentBackground = true;
    scene.showBlackBars = false;
    scene.showHitZone = false;
    return scene;
}

QImage draw(const OverlayScene& scene, double time, const std::vector<OverlayTextLayer>& texts = {})
{
    return OverlayRenderer::image(reference, scene, time, texts);
}

// Equal within one step per channel (blending rounds).
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1 &&
           std::abs(a.alpha() - b.alpha()) <= 1;
}

bool anyInk(const QImage& image, const QRect& area)
{
    // Clipping keeps the pixel reads inside the image. An area wholly outside leaves an empty
    // rectangle, the loops do not run and the answer is false.
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

// The rightmost column with ink on the middle row; -1 when the row is empty.
int rightmostInk(const QImage& image, int row = 540)
{
    // Alpha above 127 means that a column on a blended edge counts only when it is at least about
    // half covered. The result is a column index, so callers add 1 to get the position of the
    // edge.
    for (int x = image.width() - 1; x >= 0; --x)
        if (qAlpha(image.pixel(x, row)) > 127)
            return x;
    return -1;
}

TEST(OverlayCanvas, StreamerLeadingEdgeTravelsToTheRightEdgeAtThePunch)
{
    OverlayScene scene = bareScene();
    // With the punch at 10 and a travel of 2 seconds, the streamer starts at 8, the base of the
    // times drawn below.
    scene.streamers = std::make_shared<std::vector<OverlayScene::Streamer>>(
        std::vector<OverlayScene::Streamer>{{10.0, 2.0, 0.05, Qt::red, 1.0}});
    // The right edge is at 1920 x progress.
    for (double fraction : {0.1, 0.25, 0.5, 0.77, 1.0}) {
        // A fraction of 0.25 draws at 8.5 seconds: the edge is expected at 480, so the last inked
        // column is 479.
        const QImage image = draw(scene, 8.0 + 2.0 * fraction);
        EXPECT_NEAR(rightmostInk(image) + 1, 1920 * fraction, 1.0) << fraction;
        EXPECT_EQ(image.pixelColor(static_cast<int>(1920 * fraction) - 20, 100), QColor(Qt::red)); // full height
    }
    EXPECT_FALSE(anyInk(draw(scene, 8.0), QRect(QPoint(0, 0), reference))); // at its start: right edge at 0
    EXPECT_FALSE(anyInk(draw(scene, 7.9), QRect(QPoint(0, 0), reference)));
    // The next representable time after the punch is already empty, so the punch itself is the
    // last instant with a streamer.
    EXPECT_FALSE(anyInk(draw(scene, std::nextafter(10.0, 11.0)), QRect(QPoint(0, 0), reference)));

    // Without travel time it shows only at the punch itself, fully across.
    scene.streamers = std::make_shared<std::vector<OverlayScene::Streamer>>(
        std::vector<OverlayScene::Streamer>{{10.0, 0.0, 0.05, Qt::red, 1.0}});
    EXPECT_EQ(rightmostInk(draw(scene, 10.0)), 1919);
    EXPECT_EQ(rightmostInk(draw(scene, std::nextafter(10.0, 0.0))), -1);
}

TEST(OverlayCanvas, FlashesCoverExactlyTheirOwnFrames)
{
    // Frame times use the exact fraction while the flash length is computed from the decimal rate,
    // and the two differ slightly. At 23.976 the length is 1 / 23.976 = 0.041708375 s, but frames
    // are 1001 / 24000 = 0.041708333 s apart. The following frame therefore falls about 42 ns
    // before the nominal end of the flash and must still be dark.
    struct Rate {
        double decimal;
        std::int64_t numerator;
        std::int64_t denominator;
    };
    for (const Rate& rate : {Rate{23.976, 24000, 1001}, Rate{25, 25, 1}, Rate{29.97, 30000, 1001}}) {
        const double frame = static_cast<double>(rate.denominator) / static_cast<double>(rate.numerator);
        auto frameTime = [&](int n) { return n * frame; };
        OverlayScene scene = bareScene();
        scene.flashLength = RenderingConstants::flashLength(0, rate.decimal);
        scene.punchTimes = std::make_shared<std::vector<double>>(std::vector<double>{frameTime(48)});
        // A flutter of three flashes, two frames apart.
        scene.flutterTimes = std::make_shared<std::vector<double>>(
            std::vector<double>{frameTime(100), frameTime(102), frameTime(104)});
        // The centre pixel is enough, because flashes are drawn around the middle of the picture.
        auto lit = [&](int n) { return qAlpha(draw(scene, frameTime(n)).pixel(960, 540)) != 0; };
        // The range starts two frames before the punch and ends two after the last flutter flash,
        // so it also covers the dark frames 101 and 103 between flashes.
        for (int n = 46; n <= 106; ++n) {
            const bool expected = n == 48 || n == 100 || n == 102 || n == 104;
            EXPECT_EQ(lit(n), expected) << rate.decimal << " fps, frame " << n;
        }
        // Frames counted at the decimal rate agree.
        EXPECT_TRUE(qAlpha(draw(scene, 48 / rate.decimal).pixel(960, 540)) != 0) << rate.decimal;
        EXPECT_FALSE(qAlpha(draw(scene, 49 / rate.decimal).pixel(960, 540)) != 0) << rate.decimal;
    }
}

TEST(OverlayCanvas, FlashLengthsAndWindow)
{
    struct Case {
        double ms;
        double rate;
        double length;
    };
    // Zero, negative and NaN lengths mean one frame, 1 / 25 = 0.04 s. Other values are
    // milliseconds held between 1 ms and 1 s, so 0.5 gives 0.001, 5000 gives 1.0 and 120 passes
    // through as 0.12.
    for (const Case& c : {Case{0, 25, 0.04}, Case{-3, 25, 0.04}, Case{std::nan(""), 25, 0.04}, Case{0.5, 25, 0.001},
                          Case{5000, 25, 1.0}, Case{120, 25, 0.12}, Case{0, 23.976, 1 / 23.976}})
        EXPECT_DOUBLE_EQ(RenderingConstants::flashLength(c.ms, c.rate), c.length) << c.ms;
    // The window includes its start and excludes its end: a flash at 2.0 lasting 0.04 is gone at
    // 2.04, and 2 microseconds early is too early.
    EXPECT_TRUE(RenderingConstants::flashVisible(2.0, 0.04, 2.0));
    EXPECT_FALSE(RenderingConstants::flashVisible(2.0, 0.04, 2.04));
    EXPECT_FALSE(RenderingConstants::flashVisible(2.0, 0.04, 1.999998));
}

TEST(OverlayCanvas, BarsClipEventsAndSizeTheFlash)
{
    struct Case {
        double ratio;
        int bar;
    };
    // Bars are rounded up to whole rows. For 2.39 the picture is 1920 / 2.39 = 803.35 high,
    // leaving 138.33 above and below, which becomes 139 and a band of 802.
    for (const Case& c : {Case{16.0 / 9.0, 0}, Case{1.85, 22}, Case{2.35, 132}, Case{2.39, 139}}) {
        const auto box = RenderingConstants::letterbox(c.ratio, true);
        EXPECT_EQ(box.roundedBar, c.bar) << c.ratio;
        EXPECT_EQ(box.band, 1080 - 2 * c.bar) << c.ratio;
    }

    OverlayScene scene = bareScene();
    scene.showBlackBars = true;
    scene.letterboxRatio = 2.39;
    scene.showHitZone = true;
    scene.hitZoneColor = Qt::green;
    scene.punchColor = Qt::blue;
    scene.punchTimes = std::make_shared<std::vector<double>>(std::vector<double>{1.0});
    const QImage image = draw(scene, 1.0);
    // With bars of 139 rows, the upper one covers rows 0 to 138 and the lower one starts at 1080 -
    // 139 = 941. The four samples on the last column sit on either side of both borders.
    EXPECT_EQ(image.pixelColor(1919, 138), QColor(Qt::black)); // the bar over the strike zone
    EXPECT_TRUE(near(image.pixelColor(1919, 139), QColor(Qt::green)));
    EXPECT_TRUE(near(image.pixelColor(1919, 940), QColor(Qt::green)));
    EXPECT_EQ(image.pixelColor(1919, 941), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(500, 0), QColor(Qt::black));
    EXPECT_EQ(qAlpha(image.pixel(500, 540)), 0); // transparent picture
    // Radius 0.35 x 803.35 = 281.2 around the centre, clipped to the band.
    EXPECT_TRUE(near(image.pixelColor(960 + 279, 540), QColor(Qt::blue)));
    EXPECT_EQ(qAlpha(image.pixel(960 + 283, 540)), 0);
    EXPECT_TRUE(near(image.pixelColor(960, 540 - 270), QColor(Qt::blue)));
    EXPECT_EQ(image.pixelColor(960, 138), QColor(Qt::black));

    // Without the cue's layers the bars stay and the events go.
    scene.showCueLayers = false;
    const QImage bare = draw(scene, 1.0);
    EXPECT_EQ(bare.pixelColor(500, 0), QColor(Qt::black));
    EXPECT_EQ(qAlpha(bare.pixel(1919, 540)), 0);
    EXPECT_EQ(qAlpha(bare.pixel(960, 540)), 0);
}

TEST(OverlayCanvas, TextsSitInTheBoxesOfTheirAlignment)
{
    std::vector<OverlayTextLayer> texts;
    // The three alignments put the boxes far apart, so erasing one cannot hide stray ink of
    // another. The opaque magenta background makes a box recognisable by colour, whatever the
    // glyphs look like.
    for (auto [h, v] : {std::pair{"Left", "Top"}, std::pair{"Right", "Bottom"}, std::pair{"Center", "Center"}}) {
        ShowOverlayStyle style;
        style.alignH = h;
        style.alignV = v;
        style.backgroundEnabled = true;
        style.backgroundHex = "#FF00FF";
        style.backgroundOpacity = 1;
        texts.push_back(OverlayTextRenderer::layer(std::string("88:88 ") + h, style));
    }
    const QImage image = draw(bareScene(), 0, texts);
    // Each box is erased from this copy, so ink that remains must have been drawn outside the
    // boxes.
    QImage outside = image;
    for (const OverlayTextLayer& layer : texts) {
        // The aligned rectangle is the smallest whole-pixel one around the fractional box, so
        // partly covered border pixels are erased as well.
        const QRect box = OverlayTextRenderer::frame(layer).toAlignedRect();
        EXPECT_EQ(image.pixelColor(box.center()).alpha(), 255) << layer.text().toStdString();
        // Three pixels in from the left lies in the padding, where the background shows without
        // text.
        EXPECT_EQ(image.pixelColor(box.left() + 3, box.center().y()), QColor(Qt::magenta));
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                outside.setPixel(x, y, 0);
    }
    EXPECT_FALSE(anyInk(outside, outside.rect()));
    // The margins are 3% of the width and 4% of the height: 1920 x 0.03 = 57.6 and 1080 x 0.04 =
    // 43.2.
    EXPECT_EQ(OverlayTextRenderer::frame(texts[0]).topLeft(), QPointF(57.6, 43.2));
}

TEST(OverlayCanvas, EveryLayerOffLeavesTheImageFullyTransparent)
{
    AppState app(false);
    app.setMidiParser(plainCue());
    // The streamer and the punch are both placed at the playhead, so an empty image is due to the
    // switches and not to the time.
    app.setActiveStreamers({streamerAt(1.0, 1.0)});
    app.setActivePunches({punchAt(1.0)});
    app.setPlayheadPosition(1.0);
    for (AppearanceElement element : allCases<AppearanceElement>())
        app.setAppearanceVisible(false, element);
    // Punches and flutters have switches of their own, set in addition to the appearance elements.
    app.setEnablePunches(false);
    app.setEnableFlutters(false);
    const QImage image = OverlayRenderer::image(reference, OverlaySceneState::scene(app, true, true), 1.0,
                                                OverlaySceneState::texts(app, true));
    EXPECT_FALSE(anyInk(image, image.rect()));

    // And with them on, the same state draws.
    app.setShowHitZone(true);
    const QImage drawn = OverlayRenderer::image(reference, OverlaySceneState::scene(app, true, true), 1.0, {});
    // No texts are passed this time, so ink at the right edge has to come from the scene.
    EXPECT_TRUE(anyInk(drawn, QRect(1900, 500, 20, 20)));
}

TEST(OverlayCanvas, DegenerateSizesDrawWithoutFailing)
{
    OverlayScene scene;
    // An empty size is raised to one pixel, so the caller still gets a valid image.
    const QImage image = OverlayRenderer::image(QSize(0, 0), scene, 0, {});
    EXPECT_EQ(image.size(), QSize(1, 1));
    OverlayScene odd;
    // A ratio of zero cannot be used as a divisor for the picture height; the image must come back
    // at the requested size all the same.
    odd.letterboxRatio = 0;
    EXPECT_EQ(OverlayRenderer::image(QSize(16, 9), odd, 0, {}).size(), QSize(16, 9));
}

TEST(OverlayCanvas, AnotherThreadDrawsTheSameFrame)
{
    OverlayScene scene;
    scene.streamers = std::make_shared<std::vector<OverlayScene::Streamer>>(
        std::vector<OverlayScene::Streamer>{{2.0, 1.0, 0.05, Qt::red, 0.7}});
    scene.punchTimes = std::make_shared<std::vector<double>>(std::vector<double>{1.5});
    ShowOverlayStyle style;
    style.alignH = "Left";
    style.alignV = "Top";
    style.backgroundEnabled = true;
    const std::vector<OverlayTextLayer> texts{OverlayTextRenderer::layer("01:00:01:12", style)};
    // As an export does: the scene and the texts are values handed to its own thread.
    QImage elsewhere;
    // The worker writes to a local captured by reference, so the join has to come before the
    // comparison reads it.
    std::thread worker([&] { elsewhere = OverlayRenderer::image(reference, scene, 1.5, texts); });
    worker.join();
    EXPECT_TRUE(elsewhere == OverlayRenderer::image(reference, scene, 1.5, texts));
}

TEST(OverlayCanvas, ShowTextsStayWithoutTheCueLayersAndFollowTheShowPosition)
{
    AppState app(false);
    app.setMidiParser(plainCue());
    ShowProject show("Show");
    show.acts.front().frameRate = 25;
    app.setShow(show);
    app.setPlayheadPosition(2.0);
    auto texts = OverlaySceneState::texts(app, false);
    ASSERT_EQ(texts.size(), 1u); // no cue texts; the timecode (no next cue in an empty act)
    EXPECT_EQ(texts[0].text(), "01:00:02:00");
    // Asking for the cue's texts adds two more to the timecode.
    EXPECT_EQ(OverlaySceneState::texts(app, true).size(), 3u);

    app.setIsShowPlayback(true);
    app.showPosition = 12.5;
    // During show playback the timecode follows the show position instead of the playhead, which
    // is still at 2.0. Half a second at 25 fps is 12.5 frames, cut to 12.
    EXPECT_EQ(OverlaySceneState::texts(app, false)[0].text(), "01:00:12:12");

    // Bars and the picture colour are still drawn without the cue's layers.
    const QImage image = OverlayRenderer::image(reference, OverlaySceneState::scene(app, false, false), 2.0, texts);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(500, 540).rgb(), app.previewBackgroundColor().rgb());
}

// Holds one state with a cue, a streamer and a punch for the preview widget to read. Each test
// creates its view as a local, so the view is destroyed before the state it was built on.
class PreviewViewTest : public ::testing::Test {
protected:
    PreviewViewTest()
    {
        app.setMidiParser(plainCue(120, 4, 4, 32));
        app.setCueName("1M1 Opening");
        StreamerConfig streamer = streamerAt(3.0, 2.0);
        streamer.widthProportion = 0.05;
        app.setActiveStreamers({streamer});
        app.setActivePunches({punchAt(2.0)});
    }
    AppState app{false};
};

TEST_F(PreviewViewTest, WidgetAndOffscreenImageAreTheSameDrawing)
{
    VisualizerPreviewView view(app, false, true);
    // At the reference size the canvas fills the widget without scaling, which makes an exact
    // pixel comparison possible.
    view.resize(reference);
    app.setPlayheadPosition(2.0);
    // A grabbed pixmap may use another pixel format, so it is converted before the images are
    // compared for equality.
    const QImage widget = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage offscreen = OverlayRenderer::image(reference, view.scene(), 2.0, view.texts());
    ASSERT_EQ(widget.size(), offscreen.size());
    EXPECT_TRUE(widget == offscreen);
    EXPECT_EQ(view.playheadTime(), 2.0);
    EXPECT_EQ(widget.pixelColor(960, 540), QColor(Qt::white)); // the punch
}

TEST_F(PreviewViewTest, KeepsSixteenByNineAndFollowsThePlayhead)
{
    VisualizerPreviewView view(app, false, true);
    view.resize(2000, 1080);
    // The canvas takes the largest 16:9 area and is centred: a height of 1080 allows 1920 of the
    // 2000, leaving 40 on each side. In the second size the width limits it to 270 rows, leaving
    // (400 - 270) / 2 = 65 above.
    EXPECT_EQ(view.canvasRect(), QRectF(40, 0, 1920, 1080));
    view.resize(480, 400);
    EXPECT_EQ(view.canvasRect(), QRectF(0, 65, 480, 270));

    view.resize(480, 270);
    app.setPlayheadPosition(2.5); // the streamer's right edge at the middle
    const QImage moving = view.grab().toImage();
    app.setPlayheadPosition(2.9);
    const QImage later = view.grab().toImage();
    EXPECT_NE(moving, later);
    EXPECT_EQ(view.playheadTime(), 2.9);

    // A state change redraws with the new settings.
    app.setPreviewBackgroundColor(QColor(Qt::darkGreen));
    // The sample is on the middle row, clear of the black bars.
    EXPECT_EQ(view.grab().toImage().pixelColor(100, 135), QColor(Qt::darkGreen));

    view.resize(0, 0);
    // Only surviving the grab at zero size is checked; the resulting image is not looked at.
    EXPECT_NO_FATAL_FAILURE(view.grab());
}

} // namespace
} // namespace velmora::test
