#include "Export/ExportError.h"
#include "Export/FilmExporter.h"
#include "Export/FilmOverlayCompositor.h"
#include "Matroska/MatroskaIndex.h"
#include "Matroska/MatroskaResourceLoader.h"

#include "Export/ExportProbe.h"
#include "Export/TimecodeReadBack.h"
#include "Platform/FilmFrameConverter.h"
#include "Platform/FilmPlayer.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MatroskaMedia.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>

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

// A 4:2:0 Rec.709 picture at video levels, of one colour.
ffmpeg::Frame yuvPicture(int width, int height, int y, int u, int v)
{
    ffmpeg::Frame picture = ffmpeg::makeFrame();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(picture.get(), 0) < 0)
        return {};
    const int values[3] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < (plane ? height / 2 : height); ++row)
            std::memset(picture->data[plane] + row * picture->linesize[plane], values[plane],
                        static_cast<std::size_t>(plane ? width / 2 : width));
    return picture;
}

// The same frame made the long way: the picture shown in RGB as the film layer shows it (black without
// one), the overlay drawn over it, then converted to video levels as the movie writer converts.
ffmpeg::Frame throughRgb(const AVFrame* film, const QImage& overlay)
{
    FilmFrameConverter converter(false);
    QImage canvas = film ? converter.convert(film).copy() : QImage(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    if (!film)
        canvas.fill(Qt::black);
    QPainter(&canvas).drawImage(0, 0, overlay);
    ffmpeg::Frame result = yuvPicture(canvas.width(), canvas.height(), 0, 0, 0);
    ffmpeg::Sws sws(sws_getContext(canvas.width(), canvas.height(), AV_PIX_FMT_BGRA, canvas.width(), canvas.height(),
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const std::uint8_t* planes[1] = {canvas.constBits()};
    const int strides[1] = {static_cast<int>(canvas.bytesPerLine())};
    sws_scale(sws.get(), planes, strides, 0, canvas.height(), result->data, result->linesize);
    return result;
}

TEST(FilmOverlayCompositor, BlendsInYuvAsTheRgbCompositionWould)
{
    // Four 16-pixel columns over the top half: opaque white, opaque red, half black, part green. The bottom
    // half stays clear.
    QImage overlay(64, 36, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    {
        QPainter painter(&overlay);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, 16, 18, Qt::white);
        painter.fillRect(16, 0, 16, 18, Qt::red);
        painter.fillRect(32, 0, 16, 18, QColor(0, 0, 0, 128));
        painter.fillRect(48, 0, 16, 18, QColor(32, 192, 64, 160));
    }
    const ffmpeg::Frame film = yuvPicture(64, 36, 120, 100, 160);
    FilmOverlayCompositor compositor;
    for (const AVFrame* picture : {static_cast<const AVFrame*>(film.get()), static_cast<const AVFrame*>(nullptr)}) {
        const AVFrame& blended = compositor.compose(picture, QSize(64, 36), &overlay);
        ASSERT_EQ(blended.format, AV_PIX_FMT_YUV420P);
        const ffmpeg::Frame expected = throughRgb(picture, overlay);
        for (const QPoint at : {QPoint(8, 8), QPoint(24, 8), QPoint(40, 8), QPoint(56, 8), QPoint(30, 28)}) {
            for (int plane = 0; plane < 3; ++plane) {
                const int x = plane ? at.x() / 2 : at.x();
                const int y = plane ? at.y() / 2 : at.y();
                EXPECT_NEAR(blended.data[plane][y * blended.linesize[plane] + x],
                            expected->data[plane][y * expected->linesize[plane] + x], 2)
                    << "plane " << plane << " at " << at.x() << "," << at.y() << (picture ? " over the film" : " on black");
            }
        }
        if (picture) { // the clear half is the film exactly
            EXPECT_EQ(blended.data[0][28 * blended.linesize[0] + 30], 120);
        }

        // Blending that clears gives the same frame and leaves the overlay transparent for the next drawing.
        QImage drawn = overlay.copy();
        FilmOverlayCompositor clearing;
        const AVFrame& same = clearing.composeClearing(picture, QSize(64, 36), drawn);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? 18 : 36); ++y)
                ASSERT_EQ(std::memcmp(same.data[plane] + y * same.linesize[plane],
                                      blended.data[plane] + y * blended.linesize[plane], plane ? 32 : 64),
                          0)
                    << "plane " << plane << " row " << y;
        QImage transparent(64, 36, QImage::Format_ARGB32_Premultiplied);
        transparent.fill(Qt::transparent);
        EXPECT_EQ(drawn, transparent);
    }
}

TEST(FilmOverlayCompositor, BarsAcrossTheWholeFrameBlendAsBarsShortOfItsEdge)
{
    // Opaque bars of one colour across rows 0-7 and 10-11; a pair of rows of two colours (20, 21); and rows
    // 30-31 of one colour but for a half-transparent pixel far along the last row. The same bars short of the
    // right edge by one chroma sample are blended block by block of four pixels.
    constexpr int width = 160, height = 36;
    const auto bars = [](int right) {
        QImage overlay(width, height, QImage::Format_ARGB32_Premultiplied);
        overlay.fill(Qt::transparent);
        QPainter painter(&overlay);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, right, 8, Qt::black);
        painter.fillRect(0, 10, right, 2, QColor(200, 30, 40));
        painter.fillRect(0, 20, right, 1, Qt::white);
        painter.fillRect(0, 21, right, 1, QColor(32, 192, 64));
        painter.fillRect(0, 30, right, 2, Qt::white);
        painter.fillRect(width - 30, 31, 1, 1, QColor(128, 128, 128, 128));
        return overlay;
    };
    const QImage across = bars(width);
    const QImage shortOfEdge = bars(width - 2);
    const ffmpeg::Frame film = yuvPicture(width, height, 120, 100, 160);
    FilmOverlayCompositor wideCompositor, narrowCompositor, clearingCompositor;
    for (const AVFrame* picture : {static_cast<const AVFrame*>(film.get()), static_cast<const AVFrame*>(nullptr)}) {
        const char* over = picture ? " over the film" : " on black";
        const AVFrame& wide = wideCompositor.compose(picture, QSize(width, height), &across);
        const AVFrame& narrow = narrowCompositor.compose(picture, QSize(width, height), &shortOfEdge);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? height / 2 : height); ++y)
                ASSERT_EQ(std::memcmp(wide.data[plane] + y * wide.linesize[plane],
                                      narrow.data[plane] + y * narrow.linesize[plane],
                                      static_cast<std::size_t>(plane ? width / 2 - 1 : width - 2)),
                          0)
                    << "plane " << plane << " row " << y << over;
        // At the right edge, which only the whole bars cover, the frame is the RGB composition's (its chroma
        // taken where the conversion's filter sees one colour only: inside the tall bar).
        const ffmpeg::Frame expected = throughRgb(picture, across);
        for (const QPoint at : {QPoint(159, 3), QPoint(159, 10), QPoint(159, 20), QPoint(159, 21), QPoint(130, 31),
                                QPoint(159, 31), QPoint(159, 15)})
            for (int plane = 0; plane < (at.y() == 3 ? 3 : 1); ++plane) {
                const int x = plane ? at.x() / 2 : at.x();
                const int y = plane ? at.y() / 2 : at.y();
                EXPECT_NEAR(wide.data[plane][y * wide.linesize[plane] + x],
                            expected->data[plane][y * expected->linesize[plane] + x], 2)
                    << "plane " << plane << " at " << at.x() << "," << at.y() << over;
            }

        // Blending that clears gives the same frame and leaves no bar behind.
        QImage drawn = across.copy();
        const AVFrame& same = clearingCompositor.composeClearing(picture, QSize(width, height), drawn);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane ? height / 2 : height); ++y)
                ASSERT_EQ(std::memcmp(same.data[plane] + y * same.linesize[plane],
                                      wide.data[plane] + y * wide.linesize[plane],
                                      static_cast<std::size_t>(plane ? width / 2 : width)),
                          0)
                    << "plane " << plane << " row " << y << over;
        QImage transparent(width, height, QImage::Format_ARGB32_Premultiplied);
        transparent.fill(Qt::transparent);
        EXPECT_EQ(drawn, transparent) << over;
    }
}

TEST(FilmOverlayCompositor, OnlyAnUprightRec709PictureOfTheFrameSizeStaysInYuv)
{
    struct Case {
        const char* what;
        int width, height;
        AVPixelFormat format;
        AVColorSpace space;
        AVColorRange range;
        AVColorTransferCharacteristic transfer;
        FilmPictureGeometry geometry;
        bool stays;
    };
    const FilmPictureGeometry hd{1920, 1080, 1, 0};
    const Case cases[] = {
        {"tagged Rec.709", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709, hd, true},
        {"untagged HD", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         AVCOL_TRC_UNSPECIFIED, hd, true},
        {"untagged SD is Rec.601", 640, 360, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG,
         AVCOL_TRC_UNSPECIFIED, {640, 360, 1, 0}, false},
        {"Rec.601", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709, hd, false},
        {"full range", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AVCOL_TRC_BT709, hd, false},
        {"PQ", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_SMPTE2084, hd, false},
        {"10-bit", 1920, 1080, AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709, hd, false},
        {"4:2:2", 1920, 1080, AV_PIX_FMT_YUV422P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709, hd, false},
        {"scaled", 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709,
         {1280, 720, 1, 0}, false},
        {"turned", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709,
         {1920, 1080, 1, 180}, false},
        {"anamorphic", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_TRC_BT709,
         {1920, 1080, 4.0 / 3, 0}, false},
    };
    for (const Case& c : cases) {
        ffmpeg::Frame picture = ffmpeg::makeFrame();
        picture->width = c.width;
        picture->height = c.height;
        picture->format = c.format;
        picture->colorspace = c.space;
        picture->color_range = c.range;
        picture->color_trc = c.transfer;
        EXPECT_EQ(FilmOverlayCompositor::fillsAsItIs(*picture, c.geometry, QSize(1920, 1080)), c.stays) << c.what;
    }
    // A frame of odd size has no whole chroma samples.
    ffmpeg::Frame odd = ffmpeg::makeFrame();
    odd->width = 161;
    odd->height = 90;
    odd->format = AV_PIX_FMT_YUV420P;
    odd->colorspace = AVCOL_SPC_BT709;
    EXPECT_FALSE(FilmOverlayCompositor::fillsAsItIs(*odd, {161, 90, 1, 0}, QSize(161, 90)));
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

    // The punch is in frame 25 (1.00 s) only, where the renderer put it, not in the frames drawn after it.
    const auto centre = [&](int frame) {
        const std::string rgba = rgbaFrame(output, frame);
        return rgba.size() == 320u * 180 * 4 ? static_cast<unsigned char>(rgba[(90 * 320 + 160) * 4]) : -1;
    };
    EXPECT_GE(centre(25), 235);
    for (int frame : {24, 26, 27, 28, 29})
        EXPECT_LT(centre(frame), 200) << frame;

    ASSERT_FALSE(progress.empty());
    EXPECT_NEAR(progress[progress.size() - 2], 0.9, 1e-9);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// A film of the movie's own size goes in as it was decoded: every frame is the film's frame at its time,
// its colours as they were, with the overlay on the frame it belongs to; in H.264 and in HEVC.
TEST_F(FilmExporterTest, AFilmOfTheMoviesSizeKeepsItsPictures)
{
    const auto picture = [](const std::filesystem::path& movie, int frame) {
        const std::string rgba = rgbaFrame(movie, frame);
        if (rgba.size() != 160u * 90 * 4)
            return QImage();
        return QImage(reinterpret_cast<const uchar*>(rgba.data()), 160, 90, QImage::Format_RGBA8888)
            .convertToFormat(QImage::Format_ARGB32);
    };
    for (const auto& [codec, name] : {std::pair{FilmExportCodec::h264, "h264"}, std::pair{FilmExportCodec::hevc, "hevc"}}) {
        auto r = request({25, 1}, codec);
        r.width = 160;
        r.height = 90;
        r.audioTrackIndex = -1;
        r.crf = 12;
        FilmExporter::exportFilm(r, punchAtOneSecond);
        const auto video = stream(probe(output), "video");
        EXPECT_EQ(video["codec_name"], name);
        EXPECT_EQ(video["nb_read_frames"], "96") << name;
        for (int frame : {0, 13, 24, 95}) {
            const QImage exported = picture(output, frame);
            const QImage source = picture(r.film, frame);
            ASSERT_FALSE(exported.isNull()) << name << " " << frame;
            EXPECT_EQ(frameNumberOf(exported), frame) << name;
            // Away from the punch the picture is the film's own, but for the second encoding.
            double difference = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 160; ++x) {
                    const QRgb a = exported.pixel(x, y), b = source.pixel(x, y);
                    difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                        + std::abs(qBlue(a) - qBlue(b));
                }
            EXPECT_LT(difference / (160 * 90 * 3), 2.0) << name << " " << frame;
        }
        EXPECT_GE(qRed(picture(output, 25).pixel(80, 45)), 250) << name;
        // Renderers draw into the buffer they are given without clearing it: the frames composited after
        // the punch in the same buffers must not keep it.
        for (int frame : {24, 26, 27, 28, 29})
            EXPECT_LT(qRed(picture(output, frame).pixel(80, 45)), 200) << name << " " << frame;
    }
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

// The burnt-in film's timecode track counts at the start's own rate and numbering at every movie rate,
// a start given with every numbering of a project, or the film's own drop-frame start.
class FilmTimecodeTest : public FilmExporterTest, public testing::WithParamInterface<double> {};

TEST_P(FilmTimecodeTest, TimecodeTrackCountsInTheStartsNumbering)
{
    FilmFixtureSpec spec;
    spec.name = "timecode-source";
    spec.frames = 25;
    spec.width = 32;
    spec.height = 18;
    spec.audioTracks = 0;
    spec.keyInterval = 25;
    FilmFixtureSpec dropFrame = spec;
    dropFrame.name = "timecode-source-drop";
    dropFrame.rate = {30000, 1001};
    dropFrame.timecode = "00:59:59;28";

    FilmExporter::Request r;
    r.film = filmFixture(spec);
    r.destination = output;
    r.width = 32;
    r.height = 18;
    r.frameRate = GetParam();
    r.preset = "ultrafast";
    for (const TimecodeNumbering& numbering : allNumberings()) {
        SCOPED_TRACE(testing::Message() << numbering.rate << (numbering.dropFrame ? " drop frame" : ""));
        std::filesystem::remove(output);
        const std::string label = lastFrameOfASecond(numbering);
        r.timeReference = reference(label, numbering);
        FilmExporter::exportFilm(r, {});
        expectTimecode(output, label, numbering);
    }
    SCOPED_TRACE("the film's own drop-frame start");
    std::filesystem::remove(output);
    r.film = filmFixture(dropFrame);
    r.timeReference.reset();
    FilmExporter::exportFilm(r, {});
    expectTimecode(output, "00:59:59;28", {29.97, true});
}

INSTANTIATE_TEST_SUITE_P(EveryExportRate, FilmTimecodeTest, testing::ValuesIn(allExportRates()), rateName);

// The film's sound goes to the movie to its last sample: the encoder's last, partial frame is written too.
TEST_F(FilmExporterTest, TheSoundLastsAsLongAsTheFilm)
{
    FilmFixtureSpec spec;
    spec.name = "two-seconds";
    spec.frames = 50; // 2.0 s at 25 fps: 96,000 samples at 48 kHz, not a whole number of 1,024-sample frames
    const auto samples = [](const std::filesystem::path& movie) {
        const auto pcm = runTool("ffmpeg -v error -i " + shellQuoted(movie) + " -map 0:a:0 -ac 1 -f s16le -");
        return pcm ? static_cast<long>(pcm->size() / 2) : -1L;
    };
    for (const auto codec : {FilmExportCodec::proRes422, FilmExportCodec::h264}) {
        auto r = request({25, 1}, codec);
        r.film = filmFixture(spec);
        ASSERT_EQ(samples(r.film), 96000);
        FilmExporter::exportFilm(r, {});
        if (codec == FilmExportCodec::proRes422)
            EXPECT_EQ(samples(output), 96000) << "PCM keeps every sample";
        else { // AAC rounds the sound up to its next whole frame of 1,024 samples
            EXPECT_GE(samples(output), 96000);
            EXPECT_LT(samples(output), 96000 + 1024);
        }
    }
}

// A film whose picture or sound starts after zero is exported whole: the movie lasts until the later track
// ends, and each track is where the film has it. The film is 3 s: one track from 0 to 2 s, the other from 1 to 3 s.
TEST_F(FilmExporterTest, AFilmWhosePictureOrSoundStartsLateIsExportedWhole)
{
    struct Case {
        const char* what;
        int pictureDelay;
        int soundDelay;
    };
    for (const Case& c : {Case{"late picture", 25, 0}, Case{"late sound", 0, 25}}) {
        SCOPED_TRACE(c.what);
        FilmFixtureSpec spec;
        spec.name = "late-track";
        spec.frames = 50;
        spec.width = 32;
        spec.height = 18;
        spec.audioTracks = 1;
        spec.pictureDelay = c.pictureDelay;
        spec.soundDelay = c.soundDelay;
        FilmExporter::Request r;
        r.film = filmFixture(spec);
        r.destination = output;
        r.width = 32;
        r.height = 18;
        r.frameRate = 25;
        r.codec = FilmExportCodec::proRes422; // PCM sound, counted to the sample
        r.audioTrackIndex = 0;
        std::filesystem::remove(output);
        FilmExporter::exportFilm(r, {});

        const auto video = stream(probe(output), "video");
        EXPECT_EQ(video["nb_read_frames"], "75");
        const auto pictureAt = [&](int frame) {
            const std::string rgba = rgbaFrame(output, frame);
            return rgba.size() == 32u * 18 * 4
                ? frameNumberOf(QImage(reinterpret_cast<const uchar*>(rgba.data()), 32, 18, QImage::Format_RGBA8888)
                                    .convertToFormat(QImage::Format_ARGB32))
                : -2;
        };
        EXPECT_EQ(pictureAt(c.pictureDelay + 5), 5);
        EXPECT_EQ(pictureAt(c.pictureDelay + 49), 49);

        // The first channel's samples, and where the sine is heard.
        const std::string pcm = runTool("ffmpeg -v error -i " + shellQuoted(output)
                                        + " -map 0:a:0 -af 'pan=mono|c0=c0' -f s16le -").value_or("");
        const auto loudness = [&](int from, int count) {
            double peak = 0;
            for (int i = from; i < from + count && (i + 1) * 2 <= static_cast<int>(pcm.size()); ++i) {
                std::int16_t sample;
                std::memcpy(&sample, pcm.data() + i * 2, 2);
                peak = std::max(peak, std::abs(sample / 32767.0));
            }
            return peak;
        };
        const int soundFrom = c.soundDelay * 48000 / 25;
        EXPECT_EQ(pcm.size() / 2, static_cast<std::size_t>(soundFrom + 96000)) << "the sound ends where the film's does";
        if (soundFrom > 0) {
            EXPECT_LT(loudness(0, soundFrom), 0.01) << "no sound before the film's";
        }
        EXPECT_NEAR(loudness(soundFrom, 1000), 0.2, 0.01);
        EXPECT_NEAR(loudness(soundFrom + 95000, 1000), 0.2, 0.01);
    }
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

    // A film without sound exports silently whatever track is chosen.
    FilmFixtureSpec silent = standardFilm({25, 1});
    silent.name = "silent";
    silent.frames = 12;
    silent.audioTracks = 0;
    r.film = filmFixture(silent);
    for (int index : {0, 1, 5}) {
        r.audioTrackIndex = index;
        FilmExporter::exportFilm(r, {});
        EXPECT_TRUE(stream(probe(output), "audio").is_null()) << index;
        std::filesystem::remove(output);
    }
}

// Pictures missing where the film's picture track has them are damage, not the film's end; a Matroska film that
// changes on disk while it is read fails with the loader's reason. Either way nothing is left behind.
TEST_F(FilmExporterTest, ADamagedOrChangedFilmFailsAndLeavesNothing)
{
    const auto messageOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.message();
        }
        return std::string("exported");
    };
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "fast-start";
    spec.fastStart = true;
    auto r = request({25, 1});
    r.film = dir.file("cut.mov");
    writeTruncatedCopy(filmFixture(spec), r.film, 0.33);
    EXPECT_EQ(messageOf([&] { FilmExporter::exportFilm(r, {}); }), "A frame of the reference film could not be decoded.");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    quietFFmpeg();
    r.film = dir.file("reel.mkv");
    muxRepeatedFilm(r.film, 60);
    r.frameRate = 24;
    r.width = 64;
    r.height = 48;
    r.audioTrackIndex = 0;
    bool changed = false;
    const auto changeAtOneSecond = [&](double t, QImage&) {
        if (t >= 1 && !changed) {
            changed = true;
            std::ofstream(r.film, std::ios::app) << "more";
        }
    };
    EXPECT_EQ(messageOf([&] { FilmExporter::exportFilm(r, changeAtOneSecond); }),
              MatroskaResourceLoader::changedMessage);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    // Half a Matroska film: the opener's own sentence reaches the user.
    r.film = dir.file("half.mkv");
    writeTruncatedCopy(cachedRepeatedFilm(dir.path(), "whole", 4), r.film, 0.5);
    EXPECT_EQ(messageOf([&] { FilmExporter::exportFilm(r, {}); }), MatroskaFailure::invalidDataMessage);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

TEST_F(FilmExporterTest, CancelOrFullDiskLeavesTheDestinationAsItWas)
{
    writeFile(output, "the earlier export");
    // Counted on the compositing thread, read by the exporting one.
    std::atomic<int> frames = 0;
    EXPECT_EQ(errorCode([&] {
                  FilmExporter::exportFilm(request({25, 1}), [&](double, QImage&) { ++frames; }, {},
                                           [&] { return frames >= 40; });
              }),
              static_cast<int>(ExportError::cancelled));
    EXPECT_EQ(readFile(output), "the earlier export");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());

    // A cancel that comes with the last frame's report still stops the export before it is published.
    auto last = request({25, 1});
    last.destination = dir.file("Cancelled at the end.mov");
    bool lastFrameReported = false;
    EXPECT_EQ(errorCode([&] {
                  FilmExporter::exportFilm(last, punchAtOneSecond, [&](double p) { lastFrameReported |= p >= 0.9 - 1e-9; },
                                           [&] { return lastFrameReported; });
              }),
              static_cast<int>(ExportError::cancelled));
    EXPECT_TRUE(lastFrameReported);
    EXPECT_FALSE(std::filesystem::exists(last.destination));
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

// A film whose display matrix turns its picture is exported turned upright and whole: sideways
// it stands pillarboxed in the frame, and the picture read back turned the other way is the film's.
// The player shows the same upright picture the export writes.
TEST_F(FilmExporterTest, AFilmTurnedByItsDisplayMatrixIsExportedUprightAndWhole)
{
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        auto r = request({25, 1});
        r.film = filmFixture(turnedFilm(rotation));
        r.audioTrackIndex = -1;
        r.crf = 12;
        FilmExporter::exportFilm(r, {});
        const std::string rgba = rgbaFrame(output, 13);
        ASSERT_EQ(rgba.size(), 320u * 180 * 4);
        const QImage exported = QImage(reinterpret_cast<const uchar*>(rgba.data()), 320, 180, QImage::Format_RGBA8888)
                                    .convertToFormat(QImage::Format_ARGB32);
        const bool sideways = rotation % 180 != 0;
        // Turned a quarter, the 90 by 160 picture is 101.25 points wide in the middle of the 320.
        const QRect shown = sideways ? QRect(110, 0, 100, 180) : exported.rect();
        if (sideways) {
            int lit = 0;
            for (int y = 0; y < 180; ++y)
                for (int x : {0, 50, 100, 220, 270, 319})
                    lit += qGray(exported.pixel(x, y)) > 40;
            EXPECT_EQ(lit, 0) << "the picture reaches into the bars";
        }
        const QImage upright = exported.copy(shown)
                                   .transformed(QTransform().rotate(-rotation))
                                   .scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(frameNumberOf(upright), 13);

        FilmPlayer::Options options;
        options.audible = false;
        FilmPlayer player(FilmMediaAsset::open(r.film), options);
        std::promise<bool> seeked;
        player.seek(13 / 25.0, [&](bool finished) { seeked.set_value(finished); });
        ASSERT_EQ(outcome(seeked), 1);
        const QImage played = player.currentFrame().image.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(played.size(), sideways ? QSize(90, 160) : QSize(160, 90));
        const QImage written = exported.copy(shown).scaled(played.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        long long difference = 0;
        for (int y = 0; y < played.height(); ++y)
            for (int x = 0; x < played.width(); ++x)
                difference += std::abs(qGray(played.pixel(x, y)) - qGray(written.pixel(x, y)));
        EXPECT_LT(difference / (played.width() * played.height()), 12) << "the player and the export disagree";
    }
}

// Films as editors and phones write them export whole, each frame of the movie the picture the film shows at its
// time (as ffmpeg shows it), in order: cut by stream copy at a key frame, between key frames and among B-frames
// (the pictures before the cut present but skipped by the edit list), a picture that starts after the sound (an
// empty edit), and pictures of several lengths (a variable frame rate), exported at the film's nominal rate.
TEST_F(FilmExporterTest, FilmsCutByStreamCopyOrOfVariableRateExportTheirOwnPicturesInOrder)
{
    struct Case {
        std::string what;
        std::filesystem::path film;
    };
    const std::filesystem::path standard = filmFixture(smallStandardFilm());
    const std::vector<Case> cases{
        {"cut at a key frame", streamCopyTrim(standard, 0.48)},
        {"cut between key frames", streamCopyTrim(standard, 0.6)},
        {"cut among B-frames", streamCopyTrim(standard, 1.3)},
        {"cut near the end", streamCopyTrim(standard, 3.3)},
        {"picture after the sound", filmFixture(pictureAfterSoundFilm())},
        {"variable frame rate", filmFixture(variableRateFilm())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = picturesFfmpegShows(c.film);
        ASSERT_FALSE(expected.empty());
        FilmExporter::Request r;
        r.film = c.film;
        r.destination = output;
        r.width = 64;
        r.height = 36;
        r.frameRate = 25;
        r.codec = FilmExportCodec::proRes422;
        r.audioTrackIndex = 0;
        std::filesystem::remove(output);
        ASSERT_NO_THROW(FilmExporter::exportFilm(r, {}));
        const auto exported = picturesFfmpegShows(output);
        ASSERT_FALSE(exported.empty());
        int shown = 0;
        for (std::size_t i = 0; i < exported.size(); ++i) {
            const int due = pictureAt(expected, static_cast<double>(i) / 25);
            if (due < 0) {
                EXPECT_EQ(exported[i].number, 0) << "black before the first picture, frame " << i;
                continue;
            }
            EXPECT_EQ(exported[i].number, due) << "frame " << i;
            ++shown;
        }
        EXPECT_GT(shown, 10);
        EXPECT_EQ(exported.back().number, expected.back().number) << "the last picture is the film's last";
    }
}

} // namespace
