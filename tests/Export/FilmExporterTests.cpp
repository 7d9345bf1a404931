#include "Export/ExportError.h"
#include "Export/FilmExporter.h"
#include "Export/FilmOverlayCompositor.h"

#include "Export/ExportProbe.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace velmora::test;

namespace {

// A white square in the middle while the punch flashes (1.00 ≤ t < 1.04 at 25 fps).
void punchAtOneSecond(double t, QImage& buffer)
{
    if (t < 1.0 - 1e-9 || t >= 1.04 - 1e-9)
        return;
    QPainter painter(&buffer);
    painter.fillRect(QRect(buffer.width() / 2 - 10, buffer.height() / 2 - 10, 20, 20), Qt::white);
}

TEST(FilmOverlayCompositor, FitsWithoutCroppingOrStretching)
{
    struct Case {
        FilmPictureGeometry geometry;
        QRectF expected;
    };
    const QSize hd(1920, 1080);
    for (const Case& c : {Case{{640, 480, 1, 0}, {240, 0, 1440, 1080}},
                          Case{{2390, 1000, 1, 0}, {0, (1080 - 1920 / 2.39) / 2, 1920, 1920 / 2.39}},
                          Case{{1440, 1080, 4.0 / 3, 0}, {0, 0, 1920, 1080}},
                          Case{{160, 90, 1, 90}, {960 - 1080 * 9.0 / 16 / 2, 0, 1080 * 9.0 / 16, 1080}}}) {
        const QRectF shown = FilmOverlayCompositor::pictureRect(c.geometry, hd);
        EXPECT_NEAR(shown.x(), c.expected.x(), 1e-6) << c.geometry.width;
        EXPECT_NEAR(shown.y(), c.expected.y(), 1e-6) << c.geometry.width;
        EXPECT_NEAR(shown.width(), c.expected.width(), 1e-6) << c.geometry.width;
        EXPECT_NEAR(shown.height(), c.expected.height(), 1e-6) << c.geometry.width;
    }
}

TEST(FilmOverlayCompositor, DrawsUprightPictureOnBlackUnderTheOverlay)
{
    // A 4:3 picture, red on its top half: turned a quarter clockwise, the red lands on the right.
    QImage film(40, 30, QImage::Format_ARGB32_Premultiplied);
    film.fill(Qt::blue);
    QPainter(&film).fillRect(0, 0, 40, 15, Qt::red);
    FilmOverlayCompositor compositor;
    const auto none = FilmOverlayCompositor::Render();
    const QImage& upright = compositor.compose(&film, {40, 30, 1, 0}, QSize(160, 90), 0, none);
    EXPECT_EQ(upright.pixel(5, 45), qRgb(0, 0, 0)) << "pillarbox";
    EXPECT_EQ(upright.pixel(80, 10), qRgb(255, 0, 0));
    EXPECT_EQ(upright.pixel(80, 80), qRgb(0, 0, 255));
    const QImage& turned = compositor.compose(&film, {40, 30, 1, 90}, QSize(160, 90), 0, none);
    EXPECT_EQ(turned.pixel(95, 45), qRgb(255, 0, 0));
    EXPECT_EQ(turned.pixel(65, 45), qRgb(0, 0, 255));

    // No picture: black with the overlay, and a new size makes a new canvas.
    const QImage& empty = compositor.compose(nullptr, {40, 30, 1, 0}, QSize(64, 36), 1.0, punchAtOneSecond);
    EXPECT_EQ(empty.size(), QSize(64, 36));
    EXPECT_EQ(empty.pixel(32, 18), qRgb(255, 255, 255));
    EXPECT_EQ(empty.pixel(2, 2), qRgb(0, 0, 0));
}

class FilmExporterTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path output = dir.file("Cue With Overlays.mov");

    FilmExporter::Request request(AVRational rate, FilmExportCodec codec = FilmExportCodec::h264) const
    {
        FilmExporter::Request r;
        r.film = filmFixture(standardFilm(rate));
        r.destination = output;
        r.width = 320;
        r.height = 180;
        r.frameRate = av_q2d(rate);
        r.codec = codec;
        r.audioTrackIndex = 1;
        r.preset = "ultrafast";
        return r;
    }
};

TEST_F(FilmExporterTest, BurnsTheOverlayIntoAnH264FilmWithSoundAndTimecode)
{
    std::vector<double> progress;
    FilmExporter::exportFilm(request({25, 1}), punchAtOneSecond, [&](double p) { progress.push_back(p); });

    const auto probed = probe(output);
    const auto video = stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 180);
    EXPECT_EQ(video["nb_read_frames"], "96");
    EXPECT_EQ(video["duration"], "3.840000");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["tags"]["timecode"], "10:00:00:00") << "the film's own start carries over";
    const auto sound = stream(probed, "audio");
    ASSERT_FALSE(sound.is_null());
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_NEAR(std::stod(sound["duration"].get<std::string>()), 3.84, 0.05);
    EXPECT_TRUE(mediainfoReads(output, "AVC"));

    // The punch is in frame 25 (1.00 s) only, where the renderer put it.
    const auto centre = [&](int frame) {
        const std::string rgba = rgbaFrame(output, frame);
        return rgba.size() == 320u * 180 * 4 ? static_cast<unsigned char>(rgba[(90 * 320 + 160) * 4]) : -1;
    };
    EXPECT_GE(centre(25), 235);
    EXPECT_LT(centre(24), 200);

    ASSERT_FALSE(progress.empty());
    EXPECT_NEAR(progress[progress.size() - 2], 0.9, 1e-9);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

TEST_F(FilmExporterTest, ProRes422CarriesPcmAndTheGivenOrDropFrameStart)
{
    auto r = request({30000, 1001}, FilmExportCodec::proRes422);
    FilmExporter::exportFilm(r, punchAtOneSecond);
    auto probed = probe(output);
    EXPECT_EQ(stream(probed, "video")["codec_name"], "prores");
    EXPECT_EQ(stream(probed, "video")["nb_read_frames"], "96");
    EXPECT_EQ(stream(probed, "video")["tags"]["timecode"], "00:59:59;28");
    EXPECT_EQ(stream(probed, "audio")["codec_name"], "pcm_s16le");
    EXPECT_TRUE(mediainfoReads(output, "ProRes"));

    r = request({24000, 1001});
    r.audioTrackIndex = -1;
    r.timeReference = MediaTimeReference{3600 * 1.001, 24000.0 / 1001, false};
    FilmExporter::exportFilm(r, {});
    probed = probe(output);
    EXPECT_EQ(stream(probed, "video")["tags"]["timecode"], "01:00:00:00");
    EXPECT_TRUE(stream(probed, "audio").is_null());
}

TEST_F(FilmExporterTest, RefusesTheSourceAndMissingTracks)
{
    auto r = request({25, 1});
    const auto film = r.film;
    std::filesystem::create_symlink(film, dir.file("link.mov"));
    for (const auto& destination : {film, dir.file("link.mov")}) {
        r.destination = destination;
        try {
            FilmExporter::exportFilm(r, {});
            ADD_FAILURE() << "exported over the film";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Choose a different filename. The reference film cannot be replaced.");
        }
    }
    r.destination = output;
    r.audioTrackIndex = 2;
    try {
        FilmExporter::exportFilm(r, {});
        ADD_FAILURE() << "exported a missing track";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The selected film audio track is unavailable.");
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(FilmExporterTest, CancelOrFullDiskLeavesTheDestinationAsItWas)
{
    writeFile(output, "the earlier export");
    int frames = 0;
    EXPECT_EQ(errorCode([&] {
                  FilmExporter::exportFilm(request({25, 1}), [&](double, QImage&) { ++frames; }, {},
                                           [&] { return frames >= 40; });
              }),
              static_cast<int>(ExportError::cancelled));
    EXPECT_EQ(readFile(output), "the earlier export");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    {
        ScopedWriteFailure full("write", 4);
        EXPECT_EQ(errorCode([&] { FilmExporter::exportFilm(request({25, 1}), punchAtOneSecond); }),
                  Error::FileCode::writeOutOfSpace);
    }
    EXPECT_EQ(readFile(output), "the earlier export");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

} // namespace

namespace {

// The film layer tone-maps the PQ pictures; the movie is 8-bit Rec.709 throughout.
TEST_F(FilmExporterTest, AnHdrFilmIsExportedAsRec709)
{
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "hdr-export";
    spec.hdr = true;
    spec.frames = 25;
    spec.audioTracks = 0;
    auto r = request({25, 1});
    r.film = filmFixture(spec);
    r.audioTrackIndex = -1;
    FilmExporter::exportFilm(r, punchAtOneSecond);
    const auto video = stream(probe(output), "video");
    EXPECT_EQ(video["nb_read_frames"], "25");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_primaries"], "bt709");
}

} // namespace
