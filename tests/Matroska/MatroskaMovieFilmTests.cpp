// Films served through the synthesized QuickTime movie decode exactly as FFmpeg's own Matroska reader
// decodes them: the same pictures, the same sound and the same frames after a seek.
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FFmpegHandles.h"
#include "Platform/FilmDecoder.h"
#include "Matroska/MatroskaIndex.h"
#include "Support/MatroskaMedia.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace velmora::test;

namespace {

// FNV-1a over the visible bytes of every plane of a picture.
std::uint64_t pictureHash(const AVFrame* frame)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    std::uint64_t hash = 1469598103934665603ull;
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int height = chroma ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h) : frame->height;
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, plane);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < bytes; ++x)
                hash = (hash ^ frame->data[plane][y * frame->linesize[plane] + x]) * 1099511628211ull;
    }
    return hash;
}

struct Picture {
    double time = 0;
    std::uint64_t hash = 0;
};

struct Decoded {
    std::vector<Picture> pictures;
    std::vector<std::uint8_t> audioPackets; // the audio stream's packets, one after another
    std::vector<float> sound;               // decoded audio, interleaved
};

ffmpeg::CodecContext openDecoder(const AVStream* stream, bool matchModule)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), stream->codecpar);
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1;
    if (matchModule && stream->codecpar->codec_id == AV_CODEC_ID_AC3) {
        // The options the film audio decoder module sets.
        av_opt_set_double(context->priv_data, "drc_scale", 0.0, 0);
        av_opt_set_int(context->priv_data, "cons_noisegen", 1, 0);
    }
    EXPECT_GE(avcodec_open2(context.get(), codec, nullptr), 0);
    return context;
}

void collect(AVCodecContext* context, const AVStream* stream, AVPacket* packet, AVFrame* frame, Decoded& out)
{
    if (avcodec_send_packet(context, packet) < 0)
        return;
    while (avcodec_receive_frame(context, frame) >= 0) {
        if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
            const double time = frame->best_effort_timestamp == AV_NOPTS_VALUE
                                    ? NAN
                                    : frame->best_effort_timestamp * av_q2d(stream->time_base);
            out.pictures.push_back({time, pictureHash(frame)});
        } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
                    out.sound.push_back(reinterpret_cast<const float*>(frame->extended_data[c])[i]);
        }
        av_frame_unref(frame);
    }
}

// Every packet of a demuxer: the video decoded, the audio packets kept and, when asked, decoded too.
Decoded decodeAll(AVFormatContext* input, bool decodeAudio)
{
    Decoded out;
    int videoIndex = -1;
    int audioIndex = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = static_cast<int>(i);
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex < 0)
            audioIndex = static_cast<int>(i);
    }
    EXPECT_GE(videoIndex, 0);
    ffmpeg::CodecContext video = openDecoder(input->streams[videoIndex], false);
    ffmpeg::CodecContext audio;
    if (decodeAudio && audioIndex >= 0)
        audio = openDecoder(input->streams[audioIndex], true);
    ffmpeg::Packet packet = ffmpeg::makePacket();
    ffmpeg::Frame frame = ffmpeg::makeFrame();
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == videoIndex)
            collect(video.get(), input->streams[videoIndex], packet.get(), frame.get(), out);
        else if (packet->stream_index == audioIndex) {
            out.audioPackets.insert(out.audioPackets.end(), packet->data, packet->data + packet->size);
            if (audio)
                collect(audio.get(), input->streams[audioIndex], packet.get(), frame.get(), out);
        }
        av_packet_unref(packet.get());
    }
    collect(video.get(), input->streams[videoIndex], nullptr, frame.get(), out);
    if (audio)
        collect(audio.get(), input->streams[audioIndex], nullptr, frame.get(), out);
    return out;
}

Decoded decodeMatroska(const std::filesystem::path& path)
{
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    ffmpeg::FormatInput input(raw);
    avformat_find_stream_info(raw, nullptr);
    return decodeAll(raw, true);
}

// The synthesized movie's PCM is the decoder module's output: its packets are the sound as 32-bit floats.
Decoded decodeMovie(const FilmMediaAsset& asset)
{
    const auto input = asset.openInput();
    Decoded out = decodeAll(input->context(), false);
    out.sound.resize(out.audioPackets.size() / sizeof(float));
    if (!out.sound.empty()) // no sound: nothing to copy, and memcpy must not see a null pointer
        std::memcpy(out.sound.data(), out.audioPackets.data(), out.sound.size() * sizeof(float));
    return out;
}

// The Matroska file read directly by FFmpeg, as the reference for the app's own decoder.
class PlainFile final : public FilmByteSource {
public:
    explicit PlainFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size_(std::filesystem::file_size(path))
    {
    }
    ~PlainFile() override { ::close(fd_); }
    std::int64_t size() const override { return size_; }
    std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) override
    {
        return ::pread(fd_, data, static_cast<std::size_t>(length), offset);
    }

private:
    int fd_;
    std::int64_t size_;
};


// What a reader gets from a demuxer, packet by packet: stream, times, position, flags, bytes and side data.
struct ReadPacket {
    int stream = 0;
    std::int64_t pts = 0, dts = 0, duration = 0, pos = 0;
    int flags = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const ReadPacket&) const = default;
};

ReadPacket readPacket(const AVPacket* packet)
{
    ReadPacket read{packet->stream_index, packet->pts, packet->dts, packet->duration, packet->pos, packet->flags,
                    std::vector<std::uint8_t>(packet->data, packet->data + packet->size)};
    for (int i = 0; i < packet->side_data_elems; ++i) {
        const AVPacketSideData& side = packet->side_data[i];
        read.bytes.push_back(static_cast<std::uint8_t>(side.type));
        read.bytes.insert(read.bytes.end(), side.data, side.data + side.size);
    }
    return read;
}

std::vector<ReadPacket> readAll(AVFormatContext* input)
{
    std::vector<ReadPacket> packets;
    ffmpeg::Packet packet = ffmpeg::makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        packets.push_back(readPacket(packet.get()));
        av_packet_unref(packet.get());
    }
    return packets;
}

// An input given back by its reader, wherever that reader left it, reads exactly as a new input of the film
// does; two readers of one film at once never share one.
void expectGivenBackInputsReadAsNewOnes(const std::filesystem::path& path)
{
    FilmMediaAsset::closeIdleInputs();
    auto input = FilmMediaAsset::open(path)->openInput();
    const std::vector<ReadPacket> expected = readAll(input->context());
    ASSERT_GT(expected.size(), 2u);
    FilmMediaAsset::recycleInput(std::move(input)); // given back at the film's end
    ASSERT_EQ(FilmMediaAsset::idleInputCount(), 1u);

    // A player that read part of the film after a seek, with the sound's streams discarded.
    const auto asset = FilmMediaAsset::open(path);
    input = asset->openInput();
    EXPECT_EQ(FilmMediaAsset::idleInputCount(), 0u);
    AVFormatContext* context = input->context();
    for (unsigned i = 1; i < context->nb_streams; ++i)
        context->streams[i]->discard = AVDISCARD_ALL;
    ASSERT_GE(av_seek_frame(context, -1, context->duration / 2, AVSEEK_FLAG_BACKWARD), 0);
    ffmpeg::Packet packet = ffmpeg::makePacket();
    for (int i = 0; i < 3 && av_read_frame(context, packet.get()) >= 0; ++i)
        av_packet_unref(packet.get());
    FilmMediaAsset::recycleInput(std::move(input));
    ASSERT_EQ(FilmMediaAsset::idleInputCount(), 1u);

    // Two readers at once: one takes the kept input, the other gets a new one; read in turns, both read the film.
    auto first = asset->openInput();
    auto second = asset->openInput();
    EXPECT_EQ(FilmMediaAsset::idleInputCount(), 0u);
    ASSERT_NE(first->context(), second->context());
    std::vector<ReadPacket> read[2];
    for (bool more = true; more;) {
        more = false;
        for (int reader = 0; reader < 2; ++reader)
            if (av_read_frame((reader == 0 ? first : second)->context(), packet.get()) >= 0) {
                read[reader].push_back(readPacket(packet.get()));
                av_packet_unref(packet.get());
                more = true;
            }
    }
    EXPECT_TRUE(read[0] == expected);
    EXPECT_TRUE(read[1] == expected);
    FilmMediaAsset::closeIdleInputs();
}

struct FilmCase {
    const char* name;
    FilmSpec spec;
};

FilmSpec film(const char* video, const char* audio, int bFrames, int sampleRate = 48000, int channels = 2)
{
    FilmSpec spec;
    spec.video = video;
    spec.audio = audio;
    spec.maxBFrames = bFrames;
    spec.sampleRate = sampleRate;
    spec.channels = channels;
    spec.frames = 30;
    spec.rateNum = 24000;
    spec.rateDen = 1001;
    return spec;
}

class MatroskaMovieFilm : public testing::TestWithParam<FilmCase> {
protected:
    static void SetUpTestSuite() { quietFFmpeg(); }
};

TEST_P(MatroskaMovieFilm, DecodesAsFFmpegsMatroskaReaderDoes)
{
    const FilmSpec& spec = GetParam().spec;
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec);

    const auto asset = FilmMediaAsset::open(path);
    ASSERT_TRUE(asset->sourceFrameRate());
    EXPECT_DOUBLE_EQ(*asset->sourceFrameRate(), static_cast<double>(spec.rateNum) / spec.rateDen);
    EXPECT_TRUE(asset->url().starts_with("velmora-mkv://local/"));

    const Decoded expected = decodeMatroska(path);
    const Decoded served = decodeMovie(*asset);

    ASSERT_EQ(served.pictures.size(), static_cast<std::size_t>(spec.frames));
    ASSERT_EQ(served.pictures.size(), expected.pictures.size());
    for (std::size_t i = 0; i < expected.pictures.size(); ++i) {
        EXPECT_EQ(served.pictures[i].hash, expected.pictures[i].hash) << "picture " << i;
        // Matroska keeps whole milliseconds; the movie keeps them to a 90 kHz tick.
        EXPECT_NEAR(served.pictures[i].time, expected.pictures[i].time, 0.0006) << "picture " << i;
    }

    const bool decodedByModule = spec.audio == "ac3" || spec.audio == "dca";
    if (decodedByModule) {
        ASSERT_FALSE(expected.sound.empty());
        ASSERT_EQ(served.sound.size(), expected.sound.size());
        EXPECT_TRUE(std::equal(served.sound.begin(), served.sound.end(), expected.sound.begin()));
    } else {
        ASSERT_FALSE(expected.audioPackets.empty());
        EXPECT_EQ(served.audioPackets, expected.audioPackets);
    }
}

TEST_P(MatroskaMovieFilm, SeeksLandOnTheFramesOfTheMatroskaReader)
{
    const FilmSpec& spec = GetParam().spec;
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec);

    FilmDecoder served(*FilmMediaAsset::open(path), -1);
    FilmDecoder direct(*FilmMediaAsset::fromSource(std::make_shared<PlainFile>(path), path), -1);
    std::vector<double> times;
    for (const Picture& picture : decodeMatroska(path).pictures)
        times.push_back(picture.time);
    std::sort(times.begin(), times.end());
    // The first frame, frames inside and at the edges of a group of pictures (B-frames are decoded out of order
    // there, and an open group's leading pictures need the group before) and the last frame; each asked for
    // halfway through it, as Matroska keeps whole milliseconds.
    for (const std::size_t index : {std::size_t{0}, std::size_t{5}, std::size_t{7}, std::size_t{8},
                                    std::size_t{9}, std::size_t{10}, std::size_t{11}, std::size_t{12},
                                    std::size_t{13}, std::size_t{17}, times.size() - 1}) {
        const double time = index + 1 < times.size() ? (times[index] + times[index + 1]) / 2 : times[index] + 0.01;
        SCOPED_TRACE(time);
        const FilmDecoder::Output ours = served.decodePictureAt(time);
        ASSERT_EQ(ours.kind, FilmDecoder::Kind::video);
        const std::uint64_t ourHash = pictureHash(ours.frame);
        const double ourTime = ours.time;
        const FilmDecoder::Output theirs = direct.decodePictureAt(time);
        ASSERT_EQ(theirs.kind, FilmDecoder::Kind::video);
        EXPECT_EQ(ourHash, pictureHash(theirs.frame));
        EXPECT_NEAR(ourTime, theirs.time, 0.0006);
        // Playing on from there (the player seeks again and passes over what it has shown) reaches the next
        // picture, also after an open group's leading pictures.
        if (index + 1 < times.size()) {
            served.seek(time);
            FilmDecoder::Output next;
            do
                next = served.next();
            while (next.kind == FilmDecoder::Kind::video && next.time <= ourTime + 1e-6);
            ASSERT_EQ(next.kind, FilmDecoder::Kind::video);
            EXPECT_NEAR(next.time, times[index + 1], 0.0006);
        }
    }
}

// The next reader of an unchanged film is shown the picture the last one was shown first without decoding it
// again (its buffer is the one the first reader decoded), and plays on from there exactly as the first did; a
// picture at another time is decoded.
TEST_P(MatroskaMovieFilm, TheNextReaderIsShownTheFirstPictureUndecodedAndPlaysOnAlike)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, GetParam().spec);
    struct Shown {
        const std::uint8_t* buffer = nullptr;
        std::vector<Picture> pictures; // the picture, then the next three played on
    };
    const auto show = [&](double time) {
        FilmDecoder decoder(*FilmMediaAsset::open(path), -1);
        Shown shown;
        const FilmDecoder::Output first = decoder.decodePictureAt(time);
        EXPECT_EQ(first.kind, FilmDecoder::Kind::video);
        if (first.kind != FilmDecoder::Kind::video)
            return shown;
        shown.buffer = first.frame->data[0];
        shown.pictures.push_back({first.time, pictureHash(first.frame)});
        decoder.seek(time);
        while (shown.pictures.size() < 4) {
            const FilmDecoder::Output next = decoder.next();
            if (next.kind == FilmDecoder::Kind::end)
                break;
            if (next.kind == FilmDecoder::Kind::video && next.time > first.time + 1e-6)
                shown.pictures.push_back({next.time, pictureHash(next.frame)});
        }
        return shown;
    };
    const auto same = [](const std::vector<Picture>& a, const std::vector<Picture>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Picture& x, const Picture& y) {
                   return x.time == y.time && x.hash == y.hash;
               });
    };
    // The first picture, and one of an open group's leading pictures (they need the group before).
    for (const double time : {0.0, 0.35}) {
        SCOPED_TRACE(time);
        FilmMediaAsset::closeIdleInputs();
        const Shown first = show(time);
        ASSERT_EQ(first.pictures.size(), 4u);
        const Shown again = show(time);
        EXPECT_EQ(again.buffer, first.buffer);
        EXPECT_TRUE(same(again.pictures, first.pictures));
        const Shown elsewhere = show(time + 0.2);
        EXPECT_NE(elsewhere.buffer, first.buffer);
        FilmMediaAsset::closeIdleInputs();
        const Shown afresh = show(time + 0.2);
        EXPECT_TRUE(same(elsewhere.pictures, afresh.pictures));
    }
    FilmMediaAsset::closeIdleInputs();
}

// A film opened again while its header is cached and its input is handed on is shown, at any time, the very
// frame FFmpeg's own Matroska reader decodes for that time: the new reader's first picture is decoded from
// the key frame before it, however far that lies.
TEST_P(MatroskaMovieFilm, AReopenedFilmShowsTheFrameOfEveryTime)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, GetParam().spec);
    std::vector<Picture> expected = decodeMatroska(path).pictures;
    std::sort(expected.begin(), expected.end(), [](const Picture& a, const Picture& b) { return a.time < b.time; });
    ASSERT_EQ(expected.size(), 30u);
    FilmMediaAsset::closeIdleInputs();
    FilmDecoder(*FilmMediaAsset::open(path), -1).decodePictureAt(0); // indexes the film and gives its input back
    // The first frame, key frames (every 12th) and the frames on either side of them, frames deep inside a group
    // (B-frames come out of order there) and the last frame; each asked for halfway through it.
    for (const std::size_t index : {0, 11, 12, 13, 6, 23, 24, 20, 1, 29}) {
        const double time =
            index + 1 < expected.size() ? (expected[index].time + expected[index + 1].time) / 2 : expected[index].time + 0.01;
        SCOPED_TRACE(time);
        ASSERT_GT(FilmMediaAsset::idleInputCount(), 0u);
        FilmDecoder decoder(*FilmMediaAsset::open(path), -1);
        const FilmDecoder::Output shown = decoder.decodePictureAt(time);
        ASSERT_EQ(shown.kind, FilmDecoder::Kind::video);
        EXPECT_EQ(pictureHash(shown.frame), expected[index].hash);
        EXPECT_NEAR(shown.time, expected[index].time, 0.0006);
    }
    FilmMediaAsset::closeIdleInputs();
}

TEST_P(MatroskaMovieFilm, AGivenBackInputReadsAsANewOne)
{
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, GetParam().spec);
    expectGivenBackInputsReadAsNewOnes(path);
}

INSTANTIATE_TEST_SUITE_P(
    Films, MatroskaMovieFilm,
    testing::Values(FilmCase{"H264_AC3", film("libx264", "ac3", 0)},
                    FilmCase{"H264BFrames_DTS", film("libx264", "dca", 2)},
                    FilmCase{"H264BFrames_AAC", film("libx264", "aac", 2, 44100)},
                    FilmCase{"HEVCBFrames_AC3Surround", film("libx265", "ac3", 3, 48000, 6)},
                    FilmCase{"HEVC_PCM", film("libx265", "pcm_s16le", 0)},
                    FilmCase{"H264_PCM24Surround", film("libx264", "pcm_s24le", 0, 48000, 6)},
                    FilmCase{"HEVCBFrames_AAC", film("libx265", "aac", 3)}),
    [](const testing::TestParamInfo<FilmCase>& info) { return std::string(info.param.name); });

// `ffmpeg -i film.mov -c copy film.mkv` marks a film without a pixel aspect ratio DisplayUnit 4 ("unknown")
// with no display size: it is shown in pixels. A pixel aspect ratio other than 1:1 becomes a display size in
// DisplayUnit 3 ("aspect ratio"), which would scale the picture and is refused.
TEST(MatroskaMovieFilm, DisplayUnitsWrittenByTheFFmpegCommandLine)
{
    ASSERT_TRUE(haveTool("ffmpeg"));
    struct Case {
        const char* pixelAspect;
        std::string outcome;
    };
    const Case cases[] = {
        {"0", "opened"},
        {"1", "opened"},
        {"4/3", MatroskaFailure::unsupported("non-pixel display dimensions").message},
    };
    TempDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.pixelAspect);
        const auto movie = dir.file("film.mov");
        const auto film = dir.file("film.mkv");
        ASSERT_TRUE(runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -t 0.5 -vf setsar="
                            + std::string(item.pixelAspect) + " -c:v libx264 -preset ultrafast "
                            + shellQuoted(movie) + " && ffmpeg -v error -y -i " + shellQuoted(movie) + " -c copy "
                            + shellQuoted(film)));
        std::string outcome = "opened";
        try {
            const auto asset = FilmMediaAsset::open(film);
            EXPECT_EQ(asset->sourceFrameRate(), 24.0);
            EXPECT_EQ(decodeMovie(*asset).pictures.size(), 12u);
        } catch (const MatroskaFailure& failure) {
            outcome = failure.message;
        }
        EXPECT_EQ(outcome, item.outcome);
    }
}

// Films the demuxer opens directly rewind as exactly: sound that starts before the pictures (AAC's priming in
// an edit list, or pictures that start half a second late), B-frames, several sound tracks and a timecode track.
TEST(FilmInputReuse, QuickTimeAndMP4FilmsRewindExactly)
{
    ASSERT_TRUE(haveTool("ffmpeg"));
    quietFFmpeg();
    FilmMediaAsset::setMemoryShort(false); // given-back inputs are kept
    const std::string pictures = " -f lavfi -i testsrc=size=64x48:rate=24:duration=1";
    const std::string sound = " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1";
    const std::string encoded = " -c:v libx264 -preset ultrafast -bf 2";
    struct Case {
        const char* name;
        std::string arguments;
    };
    const Case cases[] = {
        {"film.mp4", pictures + sound + encoded + " -c:a aac"},
        {"film.mov", pictures + sound + sound + " -map 0 -map 1 -map 2" + encoded
                         + " -c:a pcm_s16le -timecode 01:00:00:00"},
        {"late.mp4", sound + pictures + " -map 1 -map 0 -vf setpts=PTS+0.5/TB" + encoded + " -c:a aac"},
    };
    TempDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto path = dir.file(item.name);
        ASSERT_TRUE(runTool("ffmpeg -v error -y" + item.arguments + " " + shellQuoted(path)));
        expectGivenBackInputsReadAsNewOnes(path);
    }
}

// An input is only handed on while its film is unchanged on disk: rewritten in place (the same file with new
// content), the film is read anew and the input kept for its old content is closed.
TEST(FilmInputReuse, AFilmChangedOnDiskIsReadAnew)
{
    quietFFmpeg();
    FilmMediaAsset::setMemoryShort(false); // given-back inputs are kept
    TempDir dir;
    for (const char* name : {"film.mkv", "film.mov"}) {
        SCOPED_TRACE(name);
        const auto path = dir.file(name);
        const auto other = dir.file(std::string("other-") + name);
        FilmSpec longer = film("libx264", "aac", 0);
        FilmSpec shorter = longer;
        shorter.frames = 20;
        if (std::string(name).ends_with(".mkv")) {
            muxFilm(path, longer);
            muxFilm(other, shorter);
        } else {
            const std::string encode = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -c:v libx264 "
                                       "-preset ultrafast -frames:v ";
            ASSERT_TRUE(runTool(encode + "30 " + shellQuoted(path)));
            ASSERT_TRUE(runTool(encode + "20 " + shellQuoted(other)));
        }
        FilmMediaAsset::closeIdleInputs();
        const auto countPictures = [](const FilmMediaAsset& asset) {
            auto input = asset.openInput();
            std::size_t count = 0;
            for (const ReadPacket& packet : readAll(input->context()))
                count += input->context()->streams[packet.stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            FilmMediaAsset::recycleInput(std::move(input));
            return count;
        };
        EXPECT_EQ(countPictures(*FilmMediaAsset::open(path)), 30u);
        ASSERT_EQ(FilmMediaAsset::idleInputCount(), 1u);
        {
            std::ifstream in(other, std::ios::binary);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        EXPECT_EQ(countPictures(*FilmMediaAsset::open(path)), 20u);
        EXPECT_EQ(FilmMediaAsset::idleInputCount(), 1u); // the new content's; the old content's input was closed
        FilmMediaAsset::closeIdleInputs();
    }
}

// While memory is short no input is kept: one given back is closed, and so are those kept before it.
TEST(FilmInputReuse, NoInputIsKeptWhileMemoryIsShort)
{
    ASSERT_TRUE(haveTool("ffmpeg"));
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mov");
    ASSERT_TRUE(runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -c:v libx264 -preset ultrafast "
                        "-frames:v 10 " + shellQuoted(path)));
    const auto asset = FilmMediaAsset::open(path);
    for (const auto& [memoryShort, kept] : {std::pair{false, 2u}, std::pair{true, 0u}}) {
        SCOPED_TRACE(memoryShort ? "memory is short" : "memory is not short");
        FilmMediaAsset::closeIdleInputs();
        FilmMediaAsset::setMemoryShort(false);
        auto first = asset->openInput();
        auto second = asset->openInput();
        FilmMediaAsset::recycleInput(std::move(first));
        ASSERT_EQ(FilmMediaAsset::idleInputCount(), 1u);
        FilmMediaAsset::setMemoryShort(memoryShort);
        FilmMediaAsset::recycleInput(std::move(second));
        EXPECT_EQ(FilmMediaAsset::idleInputCount(), kept);
    }
    FilmMediaAsset::setMemoryShort(false);
    FilmMediaAsset::closeIdleInputs();
}

} // namespace
