#include "Export/ExportDestination.h"
#include "Export/ExportError.h"
#include "Export/MovieTimecode.h"
#include "Export/MovieWriter.h"
#include "Export/OverlayMovieWriter.h"
#include "Export/Rec709.h"
#include "ExportWorkflow/ExportDelivery.h"
#include "Show/ShowTimecode.h"

#include "Export/ExportProbe.h"
#include "Export/TimecodeReadBack.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QPainter>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::test;

namespace {

// Opaque white over the left half; the right half stays transparent.
void leftHalf(double, QImage& buffer)
{
    QPainter painter(&buffer);
    painter.fillRect(0, 0, buffer.width() / 2, buffer.height(), Qt::white);
}

class OverlayMovieWriterTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path movie = dir.file("overlay.mov");

    OverlayMovieWriter::Request request(double rate, double duration, int width = 32, int height = 18) const
    {
        OverlayMovieWriter::Request r;
        r.output = movie;
        r.frameRate = rate;
        r.duration = duration;
        r.width = width;
        r.height = height;
        return r;
    }
};

TEST_F(OverlayMovieWriterTest, WritesProRes4444WithAlphaTaggedRec709)
{
    std::vector<double> times;
    OverlayMovieWriter::writeVideo(request(24, 1.0, 64, 36), [&](double t, QImage& buffer) {
        times.push_back(t);
        leftHalf(t, buffer);
    });
    ASSERT_EQ(times.size(), 24u);
    EXPECT_DOUBLE_EQ(times[23], 23.0 / 24);

    const auto probed = probe(movie);
    const auto video = stream(probed, "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video["codec_name"], "prores");
    // The decoder reads ProRes 4444 at 12 bits; what matters is the alpha plane.
    EXPECT_EQ(video["pix_fmt"].get<std::string>().rfind("yuva444p", 0), 0u) << video["pix_fmt"];
    EXPECT_EQ(video["width"], 64);
    EXPECT_EQ(video["height"], 36);
    EXPECT_EQ(video["nb_read_frames"], "24");
    EXPECT_EQ(video["duration"], "1.000000");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_TRUE(stream(probed, "data").is_null()) << "no timecode track without a time reference";
    EXPECT_TRUE(mediainfoReads(movie, "ProRes"));

    // Alpha survives the round trip, and is straight: the opaque half decodes white, the rest transparent.
    const std::string rgba = rgbaFrame(movie, 5);
    ASSERT_EQ(rgba.size(), 64u * 36 * 4);
    const auto pixel = [&](int x, int y, int channel) { return static_cast<unsigned char>(rgba[(y * 64 + x) * 4 + channel]); };
    EXPECT_EQ(pixel(10, 18, 3), 255);
    EXPECT_GE(pixel(10, 18, 0), 250);
    EXPECT_EQ(pixel(50, 18, 3), 0);
}

// Frames are drawn while the one before is encoded, in two buffers that take turns: each frame of the
// movie still shows its own drawing, frame i opaque over its first 4 (i + 1) columns.
TEST_F(OverlayMovieWriterTest, EachFrameShowsItsOwnDrawing)
{
    OverlayMovieWriter::writeVideo(request(24, 7 / 24.0, 32, 8), [](double t, QImage& buffer) {
        QPainter(&buffer).fillRect(0, 0, 4 * (static_cast<int>(std::lround(t * 24)) + 1), 8, Qt::white);
    });
    for (int i = 0; i < 7; ++i) {
        const std::string rgba = rgbaFrame(movie, i);
        ASSERT_EQ(rgba.size(), 32u * 8 * 4) << i;
        const auto alpha = [&](int x) { return static_cast<unsigned char>(rgba[(4 * 32 + x) * 4 + 3]); };
        EXPECT_EQ(alpha(4 * (i + 1) - 1), 255) << i;
        if (i < 6) {
            EXPECT_EQ(alpha(4 * (i + 1)), 0) << i;
        }
    }
}

// A picture drawn as the one before is written again, not encoded again: runs of repeats, a return to an earlier
// drawing after a change, and a run still open when the movie ends all keep every frame at its own time.
TEST_F(OverlayMovieWriterTest, RepeatedDrawingsKeepEveryFrameAtItsTime)
{
    const std::vector<int> widths{4, 4, 4, 12, 12, 4, 20, 20, 20};
    const int frames = static_cast<int>(widths.size());
    OverlayMovieWriter::writeVideo(request(24, frames / 24.0, 32, 8), [&widths](double t, QImage& buffer) {
        QPainter(&buffer).fillRect(0, 0, widths[static_cast<std::size_t>(std::lround(t * 24))], 8, Qt::white);
    });
    const auto times = runTool("ffprobe -v error -select_streams v -show_entries packet=pts,duration -of csv=p=0 "
                               + shellQuoted(movie));
    ASSERT_TRUE(times);
    std::vector<std::pair<long, long>> packets;
    std::istringstream lines(*times);
    for (std::string line; std::getline(lines, line);)
        if (const auto comma = line.find(','); comma != std::string::npos)
            packets.emplace_back(std::stol(line.substr(0, comma)), std::stol(line.substr(comma + 1)));
    ASSERT_EQ(packets.size(), widths.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].first, static_cast<long>(i) * packets[0].second) << "frame " << i << " at its time";
    const auto pictures = runTool("ffmpeg -v error -i " + shellQuoted(movie) + " -f rawvideo -pix_fmt rgba -");
    ASSERT_TRUE(pictures && pictures->size() == widths.size() * 32 * 8 * 4);
    for (int i = 0; i < frames; ++i) {
        const auto alpha = [&](int x) {
            return static_cast<unsigned char>((*pictures)[static_cast<std::size_t>((i * 32 * 8 + 4 * 32 + x) * 4 + 3)]);
        };
        const int width = widths[static_cast<std::size_t>(i)];
        EXPECT_EQ(alpha(width - 1), 255) << "frame " << i;
        EXPECT_EQ(alpha(width), 0) << "frame " << i;
    }
}

TEST_F(OverlayMovieWriterTest, EightBitAlphaFillsTheWholeDeeperRange)
{
    // Opaque on the left, alpha 128 on the right.
    OverlayMovieWriter::writeVideo(request(24, 1.0 / 24, 64, 36), [](double, QImage& buffer) {
        QPainter painter(&buffer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, 32, 36, QColor(255, 255, 255));
        painter.fillRect(32, 0, 32, 36, QColor(255, 255, 255, 128));
    });
    // The decoder gives the alpha plane at 12 bits: the 10-bit value shifted up by two.
    const auto planes = runTool("ffmpeg -v error -i " + shellQuoted(movie) + " -f rawvideo -pix_fmt yuva444p12le -");
    ASSERT_TRUE(planes && planes->size() == 64u * 36 * 2 * 4);
    const auto alpha = [&](int x, int y) {
        const std::size_t at = 3u * 64 * 36 * 2 + (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 2;
        return (static_cast<unsigned char>((*planes)[at]) | static_cast<unsigned char>((*planes)[at + 1]) << 8) >> 2;
    };
    EXPECT_EQ(alpha(10, 18), 1023) << "opaque is the top of the range";
    EXPECT_EQ(alpha(50, 18), 514) << "128 of 255 is 514 of 1023";
}

// Pictures for the conversion test, premultiplied: every alpha with random colours; rows that repeat the row
// above, transparent rows, a row that differs from the one above in its last pixel only; a veil with
// antialiased shapes; and the repeating rows once more, handed over with straight alpha.
std::vector<QImage> variedPictures(int width, int height)
{
    std::mt19937 random(7);
    const auto pixel = [&random] {
        const int a = static_cast<int>(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
        const auto component = [&] { return a == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(a + 1)); };
        return qRgba(component(), component(), component(), a);
    };
    QImage noise(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<QRgb*>(noise.scanLine(y))[x] = pixel();
    QImage repeats(width, height, QImage::Format_ARGB32_Premultiplied);
    repeats.fill(Qt::transparent);
    for (int y = 3; y < height - 3; ++y) {
        auto* row = reinterpret_cast<QRgb*>(repeats.scanLine(y));
        if (y % 5 == 0)
            for (int x = 0; x < width; ++x)
                row[x] = pixel();
        else
            std::memcpy(row, repeats.constScanLine(y - 1), static_cast<std::size_t>(width) * 4);
        if (y % 7 == 0)
            row[width - 1] = pixel();
    }
    QImage veil(width, height, QImage::Format_ARGB32_Premultiplied);
    veil.fill(Qt::transparent);
    {
        QPainter painter(&veil);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(veil.rect(), QColor(255, 255, 255, 128));
        painter.setBrush(QColor(200, 40, 0, 230));
        painter.drawEllipse(QRectF(width * 0.2, height * 0.1, width * 0.5, height * 0.7));
        painter.fillRect(0, height / 2, width, 2, Qt::black);
    }
    return {noise, repeats, veil, repeats.convertToFormat(QImage::Format_ARGB32)};
}

// The frame the alpha codec is given for an ARGB32 picture, made the plain way: the whole picture's alpha
// undone by Qt, converted by one swscale pass, and its 8-bit alpha widened to 10 bits.
ffmpeg::Frame wholePictureConversion(const QImage& picture)
{
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->format = AV_PIX_FMT_YUVA444P10LE;
    frame->width = picture.width();
    frame->height = picture.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    ffmpeg::Sws sws(sws_alloc_context());
    av_opt_set_int(sws.get(), "srcw", picture.width(), 0);
    av_opt_set_int(sws.get(), "srch", picture.height(), 0);
    av_opt_set_int(sws.get(), "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws.get(), "dstw", picture.width(), 0);
    av_opt_set_int(sws.get(), "dsth", picture.height(), 0);
    av_opt_set_int(sws.get(), "dst_format", AV_PIX_FMT_YUVA444P10LE, 0);
    av_opt_set_int(sws.get(), "sws_flags", SWS_BICUBIC, 0);
    if (sws_init_context(sws.get(), nullptr, nullptr) < 0)
        return {};
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
    const std::uint8_t* planes[1] = {straight.constBits()};
    const int strides[1] = {static_cast<int>(straight.bytesPerLine())};
    sws_scale(sws.get(), planes, strides, 0, picture.height(), frame->data, frame->linesize);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        auto* alpha = reinterpret_cast<std::uint16_t*>(frame->data[3] + y * frame->linesize[3]);
        for (int x = 0; x < picture.width(); ++x)
            alpha[x] = static_cast<std::uint16_t>(qAlpha(pixels[x]) << 2 | qAlpha(pixels[x]) >> 6);
    }
    return frame;
}

// The writer converts alpha pictures in bands of rows at once, undoes premultiplied alpha through a table
// and reuses the result of a row for the rows that repeat it: the movie must hold exactly what the plain
// conversion of the whole picture gives, whatever the size and the way the bands fall. Handed over for
// clearing, the picture is left transparent; otherwise untouched.
TEST_F(OverlayMovieWriterTest, AlphaPicturesComeOutAsTheWholePictureConversionGivesThem)
{
    for (const QSize size : {QSize(64, 36), QSize(96, 70), QSize(48, 17)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        MovieVideoSettings settings;
        settings.codec = MovieVideoCodec::proRes4444;
        settings.width = size.width();
        settings.height = size.height();
        settings.timing = *VideoFrameTiming::make(24);
        const auto written = dir.file("written.mov");
        const auto plain = dir.file("plain.mov");
        std::filesystem::remove(written);
        std::filesystem::remove(plain);
        const std::vector<QImage> pictures = variedPictures(size.width(), size.height());
        {
            MovieWriter writer(written, settings);
            MovieWriter reference(plain, settings);
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                QImage given = pictures[i].copy();
                if (i % 2 == 0) {
                    writer.writePictureClearing(given, static_cast<std::int64_t>(i));
                    QImage transparent(size, given.format());
                    transparent.fill(0);
                    EXPECT_EQ(given, transparent) << i;
                } else {
                    writer.writePicture(given, static_cast<std::int64_t>(i));
                    EXPECT_EQ(given, pictures[i]) << i;
                }
                const ffmpeg::Frame frame = wholePictureConversion(pictures[i]);
                ASSERT_TRUE(frame);
                reference.writePicture(*frame, static_cast<std::int64_t>(i));
            }
            writer.finish();
            reference.finish();
        }
        const auto decoded = [](const std::filesystem::path& movie) {
            return runTool("ffmpeg -v error -i " + shellQuoted(movie) + " -f rawvideo -pix_fmt yuva444p12le -").value_or("");
        };
        const std::string ours = decoded(written);
        ASSERT_EQ(ours.size(), pictures.size() * static_cast<std::size_t>(size.width() * size.height()) * 8);
        EXPECT_TRUE(ours == decoded(plain));
    }
}

// A picture in the ProRes encoder's own format, different for each `seed`: smooth ramps, a transparent part,
// and a band of noise whose slices exceed the profile's bit budget (so their quantiser search goes past the
// profile's range), crossing the rows where the writer may split the picture. When `repeating`, its rows of
// macroblocks repeat down the picture and from picture to picture, some lines alike down a whole row (so a row
// cut by the lower edge equals a whole one), and only every fourth picture has the noise.
ffmpeg::Frame proResPicture(AVPixelFormat format, int width, int height, int seed, bool repeating = false)
{
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_primaries = Rec709::primaries;
    frame->color_trc = Rec709::transfer;
    frame->colorspace = Rec709::matrix;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    std::mt19937 random(static_cast<unsigned>(seed));
    const int noiseTop = height * (seed % 3 + 1) / 5;
    const int noiseBottom = repeating && seed % 4 != 3 ? noiseTop : noiseTop + height / 4;
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const int planeWidth = plane == 1 || plane == 2 ? width >> (format == AV_PIX_FMT_YUV422P10LE) : width;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(frame->data[plane] + y * frame->linesize[plane]);
            for (int x = 0; x < planeWidth; ++x) {
                int value = 64 + (x * 7 + y * 3 + seed * 50 + plane * 100) % 876;
                if (repeating) {
                    const int row = y / 16 % 3;
                    const int line = row == 1 ? 0 : y % 16;
                    value = 64 + (x * 7 + line * 3 + (row == 0 ? seed / 2 : row) * 50 + plane * 100) % 876;
                }
                if (y >= noiseTop && y < noiseBottom && x > planeWidth / 3)
                    value = 64 + static_cast<int>(random() % 877);
                if (plane == 3)
                    value = x < planeWidth / 4 ? 0 : x < planeWidth / 2 ? 1023 : value;
                row[x] = static_cast<std::uint16_t>(value);
            }
        }
    }
    return frame;
}

// The bytes of each picture of a movie, in order.
std::vector<std::string> videoPackets(const std::filesystem::path& path)
{
    std::vector<std::string> packets;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return packets;
    const ffmpeg::FormatInput opened(input);
    if (avformat_find_stream_info(input, nullptr) < 0)
        return packets;
    const ffmpeg::Packet packet = ffmpeg::makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            packets.emplace_back(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    return packets;
}

// ProRes pictures are coded row by row in carriers, several at once, rows that repeat coded once, and each
// picture's frame made of its rows' slices: the movie must hold, picture for picture and in order, the very bytes
// one encoder of the whole picture makes at the writer's settings. Sizes on both sides of the bands' size class,
// uneven widths, heights the bands do not divide, and rows repeating within and across pictures: the repeating
// runs are longer than the pictures coded at once and pass through every phase of their noise bands.
TEST_F(OverlayMovieWriterTest, ProResFramesAreTheBytesOneEncoderOfTheWholePictureMakes)
{
    struct Case {
        MovieVideoCodec codec;
        int width;
        int height;
        int pictures;
        bool repeating = false;
    };
    const Case cases[] = {
        {MovieVideoCodec::proRes4444, 64, 36, 11},           {MovieVideoCodec::proRes4444, 1920, 1080, 2},
        {MovieVideoCodec::proRes4444, 1928, 1630, 3},        {MovieVideoCodec::proRes4444, 1920, 2448, 2},
        {MovieVideoCodec::proRes422, 1928, 1630, 3},         {MovieVideoCodec::proRes4444, 64, 36, 20, true},
        {MovieVideoCodec::proRes4444, 1920, 1080, 12, true}, {MovieVideoCodec::proRes4444, 1928, 1630, 7, true},
        {MovieVideoCodec::proRes422, 1928, 1630, 7, true},   {MovieVideoCodec::proRes4444, 1920, 1640, 3, true},
    };
    for (const Case& c : cases) {
        const bool alpha = c.codec == MovieVideoCodec::proRes4444;
        SCOPED_TRACE(std::string(alpha ? "4444 " : "422 ") + std::to_string(c.width) + "x" + std::to_string(c.height)
                     + (c.repeating ? " repeating rows" : ""));
        const AVPixelFormat format = alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
        MovieVideoSettings settings;
        settings.codec = c.codec;
        settings.width = c.width;
        settings.height = c.height;
        settings.timing = *VideoFrameTiming::make(24);
        std::filesystem::remove(movie);
        std::vector<ffmpeg::Frame> pictures;
        {
            MovieWriter writer(movie, settings);
            ASSERT_EQ(writer.pictureFormat(), format);
            for (int i = 0; i < c.pictures; ++i) {
                pictures.push_back(proResPicture(format, c.width, c.height, i, c.repeating));
                ASSERT_TRUE(pictures.back());
                writer.writePicture(*pictures.back(), i);
            }
            writer.finish();
        }

        const std::vector<std::string> written = videoPackets(movie);
        ASSERT_EQ(written.size(), pictures.size());
        const ffmpeg::Packet packet = ffmpeg::makePacket();

        const AVCodec* prores = avcodec_find_encoder_by_name("prores_ks");
        ASSERT_TRUE(prores);
        const ffmpeg::CodecContext whole(avcodec_alloc_context3(prores));
        AVCodecContext* encoder = whole.get();
        encoder->width = c.width;
        encoder->height = c.height;
        encoder->pix_fmt = format;
        encoder->time_base = AVRational{1, settings.timing.timescale};
        encoder->color_primaries = Rec709::primaries;
        encoder->color_trc = Rec709::transfer;
        encoder->colorspace = Rec709::matrix;
        encoder->color_range = AVCOL_RANGE_MPEG;
        encoder->thread_type = FF_THREAD_SLICE; // slice threads only share out the search; the bytes are the same
        encoder->thread_count = 4;
        av_opt_set(encoder->priv_data, "profile", alpha ? "4444" : "standard", 0);
        if (alpha)
            av_opt_set(encoder->priv_data, "alpha_bits", "16", 0);
        av_opt_set(encoder->priv_data, "vendor", "apl0", 0);
        ASSERT_GE(avcodec_open2(encoder, prores, nullptr), 0);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            ASSERT_GE(avcodec_send_frame(encoder, pictures[i].get()), 0);
            ASSERT_GE(avcodec_receive_packet(encoder, packet.get()), 0);
            const std::string made(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
            av_packet_unref(packet.get());
            EXPECT_EQ(written[i].size(), made.size()) << "picture " << i;
            EXPECT_TRUE(written[i] == made) << "picture " << i;
        }
    }
}

// Drawn pictures whose rows are all new are coded where they lie in the converted picture, band by band: their
// bytes are those of the same pictures copied row by row into carriers (which the test above sets against one
// encoder of the whole picture), as they are when a transparent picture before them keeps a carrier open.
TEST_F(OverlayMovieWriterTest, DrawnRowsCodedInPlaceAreTheBytesOfRowsCopied)
{
    // 1920 x 1640: two bands of 51 rows and the cut row left over, which goes to a carrier of its own.
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1928, 1630}, std::pair{1920, 1640}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<QImage> drawings;
        for (int i = 0; i < 3; ++i) {
            QImage drawing(width, height, QImage::Format_ARGB32_Premultiplied);
            std::mt19937 random(static_cast<unsigned>(i));
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(drawing.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int a = (y * 255 / height + i * 40) % 256;
                    const int c = x % 97 < 20 ? static_cast<int>(random() % static_cast<unsigned>(a + 1)) : a * x / width;
                    row[x] = qRgba(c, c / 2, a, a);
                }
            }
            drawings.push_back(drawing);
        }
        const auto write = [&](const std::filesystem::path& path, bool transparentFirst) {
            MovieVideoSettings settings;
            settings.width = width;
            settings.height = height;
            settings.timing = *VideoFrameTiming::make(24);
            MovieWriter writer(path, settings);
            std::int64_t index = 0;
            if (transparentFirst) {
                QImage transparent(width, height, QImage::Format_ARGB32_Premultiplied);
                transparent.fill(Qt::transparent);
                writer.writePicture(transparent, index++);
            }
            for (const QImage& drawing : drawings)
                writer.writePicture(drawing, index++);
            writer.finish();
        };
        const auto inPlace = dir.file("in-place.mov"), copied = dir.file("copied.mov");
        std::filesystem::remove(inPlace);
        std::filesystem::remove(copied);
        write(inPlace, false);
        write(copied, true);
        const std::vector<std::string> placed = videoPackets(inPlace), rows = videoPackets(copied);
        ASSERT_EQ(placed.size(), drawings.size());
        ASSERT_EQ(rows.size(), drawings.size() + 1);
        for (std::size_t i = 0; i < drawings.size(); ++i)
            EXPECT_TRUE(placed[i] == rows[i + 1]) << "picture " << i;
    }
}

TEST_F(OverlayMovieWriterTest, TimecodeTrackStartsAtTheReference)
{
    struct Case {
        double rate;
        const char* start;
        bool dropFrame;
        const char* expected;
        int frames;
    };
    // 0.5 s at 29.97 is 14.985 frames: 15 frames, and the timecode sample spans them all.
    for (const Case& c : {Case{24, "01:00:00:00", false, "01:00:00:00", 12}, Case{29.97, "00:59:59;28", true, "00:59:59;28", 15},
                          Case{25, "10:00:00:00", false, "10:00:00:00", 13},
                          // Past midnight the track counts on; readers that keep to 24 hours show the time of day.
                          Case{25, "24:00:06:00", false, "00:00:06:00", 13}}) {
        std::filesystem::remove(movie);
        auto r = request(c.rate, 0.5);
        r.timeReference = MediaTimeReference{*ShowTimecode::seconds(c.start, c.rate), ShowTimecode::rate(c.rate), c.dropFrame};
        OverlayMovieWriter::writeVideo(r, leftHalf);

        const auto probed = probe(movie);
        const auto video = stream(probed, "video");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(c.frames)) << c.start;
        EXPECT_EQ(video["tags"]["timecode"], c.expected);
        const auto data = stream(probed, "data");
        ASSERT_FALSE(data.is_null()) << c.start;
        EXPECT_EQ(data["codec_tag_string"], "tmcd");
        EXPECT_EQ(data["duration"], video["duration"]) << c.start;
        EXPECT_NO_THROW(MovieTimecode::verify(movie, *r.timeReference)) << c.start;

        // The description always counts up to 24 hours, plus drop frame where asked.
        std::vector<std::uint64_t> offsets;
        EXPECT_EQ(MovieTimecode::patchFlags(movie, 0, [&](std::uint64_t offset, std::string_view) { offsets.push_back(offset); }), 1);
        ASSERT_EQ(offsets.size(), 1u);
        const std::string bytes = readFile(movie).substr(offsets[0], 4);
        EXPECT_EQ(bytes, std::string("\0\0\0", 3) + char(c.dropFrame ? 3 : 2)) << c.start;
        EXPECT_TRUE(mediainfoReads(movie, "ProRes"));
    }
}

// The timecode track counts at the start's own rate and numbering, whatever the movie's rate: every
// export rate with every numbering of a project.
class OverlayMovieTimecodeTest : public OverlayMovieWriterTest, public testing::WithParamInterface<double> {};

TEST_P(OverlayMovieTimecodeTest, TimecodeTrackCountsInTheStartsNumbering)
{
    const double rate = GetParam();
    for (const TimecodeNumbering& numbering : allNumberings()) {
        SCOPED_TRACE(testing::Message() << numbering.rate << (numbering.dropFrame ? " drop frame" : ""));
        std::filesystem::remove(movie);
        const std::string label = lastFrameOfASecond(numbering);
        auto r = request(rate, 0.25, 16, 8);
        r.timeReference = reference(label, numbering);
        OverlayMovieWriter::writeVideo(r, leftHalf);
        expectTimecode(movie, label, numbering);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExportRate, OverlayMovieTimecodeTest, testing::ValuesIn(allExportRates()), rateName);

TEST_F(OverlayMovieWriterTest, TimecodeSampleNumbersAndRefusals)
{
    EXPECT_EQ(MovieTimecode::sample({3600, 24, false}, 1).frameNumber, 86400);
    EXPECT_EQ(MovieTimecode::sample({3603.6, 30000.0 / 1001, false}, 1).frameNumber, 108000);
    // A hair below a frame boundary still counts that frame; most of a frame past one does not reach the next.
    EXPECT_EQ(MovieTimecode::sample({3600 - 1e-9, 24, false}, 1).frameNumber, 86400);
    EXPECT_EQ(MovieTimecode::sample({3600.03, 24, false}, 1).frameNumber, 86400);
    const auto drop = MovieTimecode::sample({3600, 30000.0 / 1001, true}, 1);
    EXPECT_EQ(drop.flags, 3u);
    EXPECT_EQ(drop.quanta, 30u);
    const double inf = std::numeric_limits<double>::infinity();
    for (const MediaTimeReference& bad : {MediaTimeReference{0, 25, true}, MediaTimeReference{0, 24000.0 / 1001, true},
                                          MediaTimeReference{-1, 24, false}, MediaTimeReference{inf, 24, false},
                                          MediaTimeReference{0, 0, false}, MediaTimeReference{1e9, 24, false}})
        EXPECT_EQ(errorCode([&] { MovieTimecode::sample(bad, 1); }), static_cast<int>(ExportError::invalidFrameRate))
            << bad.seconds << " " << bad.frameRate;
    EXPECT_EQ(errorCode([] { MovieTimecode::sample({0, 24, false}, 0); }), static_cast<int>(ExportError::invalidFrameRate));
}

TEST_F(OverlayMovieWriterTest, RefusesBeforeAnyFileExists)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        double duration;
        int width;
        const char* message;
    };
    const char* invalid = "The selected frame rate or export duration is invalid.";
    const char* init = "The video encoder could not be initialized for these export settings.";
    for (const Case& c : {Case{24, 0, 32, invalid}, Case{24, -1, 32, invalid}, Case{24, inf, 32, invalid},
                          Case{0, 1, 32, invalid}, Case{24, 1, 0, init}}) {
        try {
            OverlayMovieWriter::writeVideo(request(c.rate, c.duration, c.width), leftHalf);
            ADD_FAILURE() << "written";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(movie));
    }
    auto hevc = request(24, 1);
    hevc.codec = OverlayMovieWriter::AlphaCodec::hevcWithAlpha;
    try {
        OverlayMovieWriter::writeVideo(hevc, leftHalf);
        ADD_FAILURE() << "written";
    } catch (const Error& e) {
        EXPECT_NE(e.message().find("ProRes 4444"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(movie));
}

TEST_F(OverlayMovieWriterTest, ProgressEveryBlockOfSixtyAndAtTheEnd)
{
    struct Case {
        int frames;
        std::vector<double> expected;
    };
    for (const Case& c : {Case{120, {0.5, 119.0 / 120, 1.0, 1.0}}, Case{2, {0.5, 1.0}}, Case{1, {1.0}}}) {
        std::filesystem::remove(movie);
        std::vector<double> reported;
        OverlayMovieWriter::writeVideo(request(24, c.frames / 24.0, 16, 16), leftHalf,
                                       [&](double fraction) { reported.push_back(fraction); });
        EXPECT_EQ(reported, c.expected) << c.frames;
    }
}

TEST_F(OverlayMovieWriterTest, CancelAndFullDiskLeaveNothingBehind)
{
    int rendered = 0;
    EXPECT_EQ(errorCode([&] {
                  OverlayMovieWriter::writeVideo(request(24, 2), [&](double t, QImage& b) { ++rendered; leftHalf(t, b); },
                                                 {}, [&] { return rendered >= 10; });
              }),
              static_cast<int>(ExportError::cancelled));
    EXPECT_EQ(rendered, 10);
    EXPECT_FALSE(std::filesystem::exists(movie));

    // Through the destination's temporary file: a full disk leaves the old movie as it was.
    writeFile(movie, "old movie");
    {
        ScopedWriteFailure full("write", 3);
        EXPECT_EQ(errorCode([&] {
                      ExportDestination::writeReplacing(movie, [&](const std::filesystem::path& temporary) {
                          auto r = request(24, 2);
                          r.output = temporary;
                          OverlayMovieWriter::writeVideo(r, leftHalf);
                      });
                  }),
                  Error::FileCode::writeOutOfSpace);
    }
    EXPECT_EQ(readFile(movie), "old movie");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

} // namespace

namespace {

TEST_F(OverlayMovieWriterTest, CopyWithTimecodeKeepsPictureAndSoundAndReplacesTheOldTrack)
{
    // The standard film has video, two sound tracks and a timecode track of its own (10:00:00:00).
    const auto film = filmFixture(standardFilm({25, 1}));
    const auto copy = dir.file("copy.mov");
    const MediaTimeReference start{3600, 25, false};
    double last = -1;
    MovieTimecode::copyWithTimecode(film, copy, start, {}, [&](double p) { last = p; });
    EXPECT_EQ(last, 1.0);
    const auto probed = probe(copy);
    int video = 0, audio = 0, data = 0;
    for (const auto& s : probed["streams"]) {
        video += s["codec_type"] == "video";
        audio += s["codec_type"] == "audio";
        data += s["codec_type"] == "data";
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 2);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(stream(probed, "video")["tags"]["timecode"], "01:00:00:00");
    EXPECT_EQ(stream(probed, "video")["nb_read_frames"], "96");

    // The new track counts in the start's own numbering, not at the film's 25 fps.
    for (const TimecodeNumbering& numbering : allNumberings()) {
        SCOPED_TRACE(testing::Message() << numbering.rate << (numbering.dropFrame ? " drop frame" : ""));
        const auto other = dir.file("other.mov");
        const std::string label = lastFrameOfASecond(numbering);
        MovieTimecode::copyWithTimecode(film, other, reference(label, numbering), {}, {});
        expectTimecode(other, label, numbering);
        std::filesystem::remove(other);
    }

    // An existing file is never written over.
    const auto taken = dir.file("taken.mov");
    writeFile(taken, "an earlier delivery");
    EXPECT_EQ(errorCode([&] { MovieTimecode::copyWithTimecode(film, taken, start, {}, {}); }),
              EEXIST);
    EXPECT_EQ(readFile(taken), "an earlier delivery");

    // Cancelled: nothing is left.
    const auto cancelled = dir.file("cancelled.mov");
    EXPECT_EQ(errorCode([&] { MovieTimecode::copyWithTimecode(film, cancelled, start, [] { return true; }, {}); }),
              static_cast<int>(ExportError::cancelled));
    EXPECT_FALSE(std::filesystem::exists(cancelled));
}

} // namespace

// An encoder that cannot be set up for lack of memory is told so, naming the film, rather than as
// settings it refused: tried in child processes whose address space leaves too little room for a
// large ProRes encoder, its frames or its threads, at several sizes of room.
TEST(MovieWriterMemory, AnEncoderWithoutMemoryIsToldAsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own allocator fails first in a small address space";
#endif
    velmora::test::TempDir dir;
    const auto path = dir.file("Reel 1 Overlays.mov");
    const std::string told = "The export \u201CReel 1 Overlays.mov\u201D could not be made because the computer ran "
                             "out of memory. Quit some other apps, then try again.";
    int toldOfMemory = 0;
    for (int roomMB : {384, 512, 768, 1024}) {
        SCOPED_TRACE(roomMB);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(roomMB) << 20);
            const rlimit limit{room, room};
            if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(3);
            MovieVideoSettings settings;
            settings.codec = MovieVideoCodec::proRes4444;
            settings.width = 8192;
            settings.height = 8192;
            settings.timing = *VideoFrameTiming::make(24);
            try {
                MovieWriter writer(path, settings);
            } catch (...) {
                ::_exit(ExportDelivery::failure(std::current_exception(), path).message() == told ? 0 : 2);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int outcome = WEXITSTATUS(status);
        EXPECT_TRUE(outcome == 0 || outcome == 1) << "2: told as something else; 3: no limit";
        toldOfMemory += outcome == 0;
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is left of the movie";
    }
    EXPECT_GT(toldOfMemory, 0) << "no room was too small";
}
