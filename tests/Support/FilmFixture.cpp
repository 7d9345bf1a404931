/*
 * Encodes small test films with the FFmpeg libraries and reads frames back by number. drawFrame()
 * and drawCodeSquares() paint the number into a picture as a grid of dark and bright cells, and
 * frameNumberOf() decodes it, so a test can tell which frame it was shown. filmFixture() names a
 * film after its spec, reuses a file of that name, and otherwise has writeFilm() make it. Other
 * functions derive damaged or cut copies and ask the ffmpeg tools which pictures a film shows; the
 * spec builders come last.
 */
#include "Support/FilmFixture.h"
#include "Support/ToolRun.h"
#include "Support/WaitLimit.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::test {

namespace {

// FFmpeg calls report failure as a negative number; zero and positive results pass.
void check(int result, const char* what)
{
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(result, text, sizeof text);
        throw std::runtime_error(std::string("film fixture: ") + what + ": " + text);
    }
}

// Owns the codec context only. The stream belongs to the output context and is freed with it.
struct Encoder {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    ~Encoder() { avcodec_free_context(&codec); }
};

// Luma of the cell that holds bit `bit` of frame `n`: white for a set bit.
bool bitSet(int n, int bit) { return ((n >> bit) & 1) != 0; }

// The noise starts from the frame number, so a frame gets the same pixels on each run. Samples are
// written as single bytes, which needs an 8-bit 4:2:0 frame.
void drawTexture(AVFrame* frame, int n)
{
    std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(n + 1);
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            // Relies on unsigned wrap-around. The grain is taken from the high bits, since the low
            // bits of such a generator repeat after a few steps.
            seed = seed * 1664525u + 1013904223u;
            // Soft moving shapes with a little grain, about what a film's picture costs to code.
            const int wave = ((x + 4 * n) / 8 + (y + 2 * n) / 6) & 0x7f;
            row[x] = static_cast<std::uint8_t>(40 + wave + ((seed >> 29) & 0x3));
        }
    }
    // The chroma planes have half the width and height, rounded up for odd sizes. Their values
    // stay between 96 and 159, around the neutral 128.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < AV_CEIL_RSHIFT(frame->height, 1); ++y)
            for (int x = 0; x < AV_CEIL_RSHIFT(frame->width, 1); ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(96 + ((x * plane + y + n * 3) & 0x3f));
}

// The frame code over a texture: a black or white square at the middle of each cell, where frameNumberOf reads.
void drawCodeSquares(AVFrame* frame, int n)
{
    const int cellWidth = frame->width / frameCodeColumns;
    const int cellHeight = frame->height / frameCodeRows;
    // A quarter of the cell's shorter side, even and at least 2: a cell of 240 by 270 gives 60.
    // Even sides and corners make the square cover whole chroma samples, each of which spans two
    // by two pixels.
    const int side = std::max(2, std::min(cellWidth, cellHeight) / 4) & ~1;
    for (int row = 0; row < frameCodeRows; ++row)
        for (int column = 0; column < frameCodeColumns; ++column) {
            // Cells count from the top left along each row, with the lowest bit first;
            // frameNumberOf() must use the same order.
            const bool on = bitSet(n, row * frameCodeColumns + column);
            const int left = (column * cellWidth + cellWidth / 2 - side / 2) & ~1;
            const int top = (row * cellHeight + cellHeight / 2 - side / 2) & ~1;
            for (int y = top; y < top + side; ++y)
                std::fill_n(frame->data[0] + y * frame->linesize[0] + left, side, on ? 235 : 16);
            // Neutral chroma under the square keeps the texture's colour from shifting the green
            // value that is read back.
            for (int plane = 1; plane < 3; ++plane)
                for (int y = top / 2; y < (top + side) / 2; ++y)
                    std::fill_n(frame->data[plane] + y * frame->linesize[plane] + left / 2, side / 2, 128);
        }
}

void drawFrame(AVFrame* frame, int n, bool tenBit)
{
    // The frame needs at least one pixel per cell in each direction, because these sizes are used
    // as divisors.
    const int cellWidth = frame->width / frameCodeColumns;
    const int cellHeight = frame->height / frameCodeRows;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            // Pixels left over by the division join the last cell. If 10 columns shared a width of
            // 64, each would be 6 wide, and pixels 60 to 63 would otherwise land in a column 10
            // that doesn't exist.
            const int column = std::min(x / cellWidth, frameCodeColumns - 1);
            const int row = std::min(y / cellHeight, frameCodeRows - 1);
            const bool on = bitSet(n, row * frameCodeColumns + column);
            // 64 and 940 are black and white in ten-bit limited range, as 16 and 235 are in eight.
            // The line size counts bytes, so the row is found before the cast to 16-bit samples.
            if (tenBit)
                reinterpret_cast<uint16_t*>(frame->data[0] + y * frame->linesize[0])[x] = on ? 940 : 64;
            else
                frame->data[0][y * frame->linesize[0] + x] = on ? 235 : 16;
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        const int height = AV_CEIL_RSHIFT(frame->height, 1);
        const int width = AV_CEIL_RSHIFT(frame->width, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (tenBit)
                    reinterpret_cast<uint16_t*>(frame->data[plane] + y * frame->linesize[plane])[x] = 512;
                else
                    frame->data[plane][y * frame->linesize[plane] + x] = 128;
            }
    }
}

// Sends one frame and writes the packets that are ready. An encoder may hold pictures back to
// reorder them, so one call can write none or several; a null frame tells it to give up what it
// still holds.
void drain(AVFormatContext* output, Encoder& encoder, AVFrame* frame)
{
    check(avcodec_send_frame(encoder.codec, frame), "send frame");
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder.codec, packet) == 0) {
        // Writing the header may have changed the stream's time base, so the encoder's times are
        // converted to the one now in force.
        av_packet_rescale_ts(packet, encoder.codec->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it.
        check(av_interleaved_write_frame(output, packet), "write packet");
    }
    av_packet_free(&packet);
}

// Names the cache file. Each spec field that changes the film must go into this text, or a changed
// spec would pick up an old file. After a change to the drawing or encoding code, the "v1" in the
// name must change too, because nothing else makes cached films go stale.
std::string cacheKey(const FilmFixtureSpec& spec)
{
    std::string key = spec.name + "-" + std::to_string(spec.rate.num) + "_" + std::to_string(spec.rate.den) + "-" +
                      std::to_string(spec.frames) + "-" + std::to_string(spec.width) + "x" +
                      std::to_string(spec.height) + "-" + spec.codec + "-" + std::to_string(spec.keyInterval) + "-" +
                      spec.preset + "-" + spec.timecode + "-" + std::to_string(spec.audioTracks) +
                      (spec.video ? "v" : "") + (spec.hdr ? "hdr" : "") + std::to_string(spec.crf) +
                      (spec.texture ? "t" : "") + (spec.texture && spec.textureCode ? "c" : "") + (spec.fastStart ? "f" : "") + "-" +
                      std::to_string(spec.pictureDelay) + "_" + std::to_string(spec.soundDelay) +
                      (spec.rotation != 0 ? "r" + std::to_string(spec.rotation) : "") +
                      (spec.longEvery != 0 ? "l" + std::to_string(spec.longEvery) : "");
    const std::size_t hash = std::hash<std::string>{}(key);
    return spec.name + "-" + std::to_string(hash) + "-v1." + (spec.container == "matroska" ? "mkv" : spec.container);
}

std::filesystem::path fixtureFolder()
{
    return VELMORA_TEST_FIXTURE_DIR;
}

} // namespace

// Sets up the streams, writes the header, feeds sound and pictures in turn, then flushes the
// encoders and writes the trailer. A failing step throws and can leave an unfinished file at
// `path`.
void writeFilm(const FilmFixtureSpec& spec, const std::filesystem::path& path)
{
    // This setting holds for the whole process, not just for this call.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* output = nullptr;
    check(avformat_alloc_output_context2(&output, nullptr, spec.container.c_str(), path.c_str()), "output");
    // Closes the file before freeing the context, also when a step below throws. `pb` is still
    // null if the file was never opened.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(output, [](AVFormatContext* context) {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    });

    Encoder video;
    if (spec.video) {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
        if (!codec)
            throw std::runtime_error("film fixture: no encoder " + spec.codec);
        video.stream = avformat_new_stream(output, nullptr);
        video.codec = avcodec_alloc_context3(codec);
        video.codec->width = spec.width;
        video.codec->height = spec.height;
        // A variable-rate film counts its time in half frames, so a picture may last a frame and a half.
        video.codec->time_base = av_inv_q(spec.longEvery ? av_mul_q(spec.rate, AVRational{2, 1}) : spec.rate);
        video.codec->framerate = spec.rate;
        video.codec->gop_size = spec.keyInterval;
        video.codec->pix_fmt = spec.hdr ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
        video.codec->color_range = AVCOL_RANGE_MPEG;
        if (spec.hdr) {
            video.codec->color_primaries = AVCOL_PRI_BT2020;
            video.codec->color_trc = AVCOL_TRC_SMPTE2084;
            video.codec->colorspace = AVCOL_SPC_BT2020_NCL;
        } else {
            video.codec->color_primaries = AVCOL_PRI_BT709;
            video.codec->color_trc = AVCOL_TRC_BT709;
            video.codec->colorspace = AVCOL_SPC_BT709;
        }
        // Such containers keep the codec's headers once in the file header. The encoder reads this
        // flag when it opens, so it must be set before that.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (spec.codec == "libx264") {
            av_opt_set(video.codec->priv_data, "preset", spec.preset.c_str(), 0);
            av_opt_set(video.codec->priv_data, "crf", std::to_string(spec.crf).c_str(), 0);
            // Equal minimum and maximum distances with scene cuts off put key frames at exact
            // multiples of keyInterval: with 48 they are frames 0, 48, 96 and so on. The B-frames
            // make decoding order differ from display order.
            const std::string params = "keyint=" + std::to_string(spec.keyInterval) + ":min-keyint=" +
                                       std::to_string(spec.keyInterval) + ":scenecut=0:bframes=2:log=-1";
            av_opt_set(video.codec->priv_data, "x264-params", params.c_str(), 0);
        } else if (spec.codec == "libx265") {
            // The preset is fixed here; spec.preset has no effect on this encoder.
            av_opt_set(video.codec->priv_data, "preset", "ultrafast", 0);
            av_opt_set(video.codec->priv_data, "crf", std::to_string(spec.crf).c_str(), 0);
            const std::string params = "keyint=" + std::to_string(spec.keyInterval) + ":min-keyint=" +
                                       std::to_string(spec.keyInterval) + ":scenecut=0:bframes=3:log-level=error";
            av_opt_set(video.codec->priv_data, "x265-params", params.c_str(), 0);
        }
        check(avcodec_open2(video.codec, codec, nullptr), "open video encoder");
        check(avcodec_parameters_from_context(video.stream->codecpar, video.codec), "video parameters");
        video.stream->time_base = video.codec->time_base;
        // A variable-rate film gets no average rate here, so the stream isn't declared to run at
        // spec.rate.
        if (!spec.longEvery)
            video.stream->avg_frame_rate = spec.rate;
        if (!spec.timecode.empty())
            av_dict_set(&video.stream->metadata, "timecode", spec.timecode.c_str(), 0);
        if (spec.rotation != 0) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (!matrix)
                throw std::runtime_error("film fixture: no display matrix");
            av_display_rotation_set(matrix, spec.rotation); // the setter turns clockwise, as ffmpeg shows it
        }
    }

    // Held by pointer because an Encoder frees its codec context when destroyed; copies made as
    // the vector grows would free it twice.
    std::vector<std::unique_ptr<Encoder>> audio;
    for (int track = 0; track < spec.audioTracks; ++track) {
        auto encoder = std::make_unique<Encoder>();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        encoder->stream = avformat_new_stream(output, nullptr);
        encoder->codec = avcodec_alloc_context3(codec);
        encoder->codec->sample_rate = 48000;
        encoder->codec->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&encoder->codec->ch_layout, 2);
        encoder->codec->time_base = AVRational{1, 48000};
        check(avcodec_open2(encoder->codec, codec, nullptr), "open audio encoder");
        check(avcodec_parameters_from_context(encoder->stream->codecpar, encoder->codec), "audio parameters");
        encoder->stream->time_base = encoder->codec->time_base;
        audio.push_back(std::move(encoder));
    }

    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    AVDictionary* options = nullptr;
    if (spec.fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // The muxer takes the options it knows and leaves the rest in the dictionary, so that is freed
    // before the check can throw.
    const int written = avformat_write_header(output, &options);
    av_dict_free(&options);
    check(written, "header");

    // The sound lasts as long as the frames at their nominal rate: 96 frames at 25 fps are 3.84 s,
    // or 184320 samples. The delays shift the tracks without changing this length.
    const double seconds = spec.frames * av_q2d(av_inv_q(spec.rate));
    const auto totalSamples = static_cast<int64_t>(std::llround(seconds * 48000));
    const int chunk = 1600;
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    int64_t samplesWritten = 0;
    // Runs until both pictures and sound are done. The sample count advances even with no audio
    // tracks, so the loop ends then too.
    for (int n = 0; n < (spec.video ? spec.frames : 0) || samplesWritten < totalSamples;) {
        // Audio up to the next picture's time keeps the tracks interleaved.
        const double pictureTime = spec.video && n < spec.frames ? n * av_q2d(av_inv_q(spec.rate)) : seconds;
        // Sound runs up to one chunk ahead of the picture: before the picture at 1 s it is written
        // up to sample 49600. After the last picture the limit is the film's full length, which
        // lets the rest out.
        while (samplesWritten < totalSamples && samplesWritten < std::llround(pictureTime * 48000) + chunk) {
            // The last chunk may be shorter: 184320 samples make 115 full chunks and one of 320.
            const int count = static_cast<int>(std::min<int64_t>(chunk, totalSamples - samplesWritten));
            for (size_t track = 0; track < audio.size(); ++track) {
                // The encoder may still hold the previous buffer, so each chunk gets a new one.
                // Dropping the old one also clears the frame's fields, which is why they are set
                // again.
                av_frame_unref(sound);
                sound->nb_samples = count;
                sound->format = AV_SAMPLE_FMT_S16;
                sound->sample_rate = 48000;
                av_channel_layout_default(&sound->ch_layout, 2);
                check(av_frame_get_buffer(sound, 0), "audio buffer");
                auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
                // Each track is louder than the one before (0.2, 0.4, ...), so tracks can be told
                // apart by level. Five tracks reach full scale; a sixth would no longer fit 16
                // bits.
                const double amplitude = 0.2 * static_cast<double>(track + 1);
                for (int i = 0; i < count; ++i) {
                    const double t = static_cast<double>(samplesWritten + i) / 48000;
                    const auto value = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * t)));
                    samples[2 * i] = value;
                    samples[2 * i + 1] = value;
                }
                // The delay is given in frames and converted to samples: 10 frames at 25 fps are
                // 19200 samples.
                sound->pts = samplesWritten + av_rescale_q(spec.soundDelay, av_inv_q(spec.rate), AVRational{1, 48000});
                drain(output, *audio[track], sound);
            }
            samplesWritten += count;
        }
        if (spec.video && n < spec.frames) {
            av_frame_unref(picture);
            picture->width = spec.width;
            picture->height = spec.height;
            picture->format = video.codec->pix_fmt;
            check(av_frame_get_buffer(picture, 0), "picture buffer");
            if (spec.texture) {
                drawTexture(picture, n);
                if (spec.textureCode)
                    drawCodeSquares(picture, n);
            }
            else
                drawFrame(picture, n, spec.hdr);
            // With longEvery the unit is half a frame, and the integer division adds one unit
            // after each group. For 3 the times run 0, 2, 4, 7, 9, 11, 14, so every third picture
            // lasts three units instead of two.
            picture->pts = spec.longEvery ? 2 * (n + spec.pictureDelay) + n / spec.longEvery : n + spec.pictureDelay;
            drain(output, video, picture);
            ++n;
        } else if (samplesWritten >= totalSamples) {
            break;
        }
    }
    // The pictures and sound still held by the encoders must come out before the trailer, which
    // completes the file.
    if (spec.video)
        drain(output, video, nullptr);
    for (auto& encoder : audio)
        drain(output, *encoder, nullptr);
    av_frame_free(&picture);
    av_frame_free(&sound);
    check(av_write_trailer(output), "trailer");
}

std::filesystem::path filmFixture(const FilmFixtureSpec& spec)
{
    const std::filesystem::path folder = fixtureFolder();
    std::filesystem::create_directories(folder);
    const auto path = folder / cacheKey(spec);
    // An existing file is taken as complete without a look inside; that holds because a film gets
    // this name only after writeFilm() has returned.
    if (std::filesystem::exists(path))
        return path;
    // Written under a private name and renamed, so parallel test processes never see half a film.
    auto partial = path;
    partial += ".partial-" + std::to_string(::getpid());
    writeFilm(spec, partial);
    std::filesystem::rename(partial, path);
    return path;
}

namespace {

// The caller must make sure that four bytes follow `at`. Going through an unsigned byte first
// keeps values from 0x80 up from turning negative where char is signed.
std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16)
           | (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// Walks the MP4 boxes between `offset` and `end`, each a 32-bit size, a four-letter type and its
// content, and calls itself for the boxes that hold others. Values are overwritten in place, so
// box sizes and file offsets stay valid.
void zeroDurations(std::string& bytes, std::size_t offset, std::size_t end)
{
    while (offset + 8 <= end) {
        // The size includes the 8-byte box header. A smaller size, or a box that runs past its
        // parent, ends the walk at this level.
        const std::size_t size = bigEndian32(bytes, offset);
        const std::string type = bytes.substr(offset + 4, 4);
        if (size < 8 || offset + size > end)
            return;
        const std::size_t content = offset + 8;
        if (type == "moov" || type == "trak" || type == "mdia" || type == "edts")
            zeroDurations(bytes, content, offset + size);
        // Version 0 boxes: the duration field's offset inside each.
        const std::size_t field = type == "mvhd" || type == "mdhd" ? 16 : type == "tkhd" ? 20 : 0;
        // In mvhd and mdhd, four 4-byte fields precede the duration; in tkhd there are five. A
        // field of 0 marks a box without one.
        if (field)
            bytes.replace(content + field, 4, 4, '\0');
        // The edit list has 4 bytes of version and flags and a 4-byte count, then entries of 12
        // bytes that start with their duration; the second entry lies at content + 20.
        if (type == "elst")
            for (std::uint32_t i = 0; i < bigEndian32(bytes, content + 4); ++i)
                bytes.replace(content + 8 + i * 12, 4, 4, '\0');
        offset += size;
    }
}

} // namespace

// A file that can't be opened gives an empty string, not an error.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeZeroDurationCopy(const std::filesystem::path& film, const std::filesystem::path& copy)
{
    std::string bytes = contents(film);
    zeroDurations(bytes, 0, bytes.size());
    std::ofstream(copy, std::ios::binary) << bytes;
}

// Cuts at a byte count, not at the edge of a box or packet: a fraction of 0.5 keeps the first 500
// of 1000 bytes.
void writeTruncatedCopy(const std::filesystem::path& film, const std::filesystem::path& copy, double fraction)
{
    const std::string bytes = contents(film);
    std::ofstream(copy, std::ios::binary) << bytes.substr(0, static_cast<std::size_t>(bytes.size() * fraction));
}

// Pairs each film with a phrase for what is wrong with it. `folder` must already exist, since
// opening a stream doesn't create it; the last two films come from the shared cache instead.
std::vector<BadFilm> badFilms(const std::filesystem::path& folder)
{
    const auto good = filmFixture(standardFilm({25, 1}));
    writeTruncatedCopy(good, folder / "truncated.mov", 2.0 / 3);
    writeZeroDurationCopy(good, folder / "timeless.mov");
    std::ofstream(folder / "notes.mov") << "These are not the frames you are looking for.\n";
    std::ofstream(folder / "empty.mov").close();
    FilmFixtureSpec audioOnly = standardFilm({25, 1});
    audioOnly.name = "audio-only";
    audioOnly.video = false;
    FilmFixtureSpec noPicture = standardFilm({25, 1});
    noPicture.name = "no-frames";
    // With no frames the sound length is zero as well, so the file declares a video track but
    // holds no pictures.
    noPicture.frames = 0;
    noPicture.audioTracks = 0;
    return {
        {folder / "truncated.mov", "is damaged or is not a film"},
        {folder / "timeless.mov", "has no playable duration"},
        {folder / "notes.mov", "is damaged or is not a film"},
        {folder / "empty.mov", "is damaged or is not a film"},
        {filmFixture(audioOnly), "has no picture track"},
        {filmFixture(noPicture), "has no picture track"},
    };
}

// Copies packets without encoding them again, so the cut has to start from a key frame, which may
// lie before `from`. The result is cached under the film's name and the cut time.
std::filesystem::path streamCopyTrim(const std::filesystem::path& film, double from)
{
    char cut[32];
    // The same text goes into the file name and the command: 1.25 becomes "1.250". Times that
    // round to the same millisecond share one file.
    std::snprintf(cut, sizeof cut, "%.3f", from);
    const auto path = fixtureFolder() / (film.stem().string() + "-cut" + cut + film.extension().string());
    if (std::filesystem::exists(path))
        return path;
    auto partial = path;
    // The partial name ends in the film's extension because ffmpeg chooses the output format by
    // it; writeFilm() is told the container and doesn't need that.
    partial += ".partial-" + std::to_string(::getpid()) + film.extension().string();
    if (!runTool("ffmpeg -v error -y -ss " + std::string(cut) + " -i " + shellQuoted(film) + " -map 0 -c copy "
                 + shellQuoted(partial)))
        throw std::runtime_error("film fixture: ffmpeg could not cut " + film.string());
    std::filesystem::rename(partial, path);
    return path;
}

// Runs ffprobe for the time of each picture and ffmpeg for its pixels, then pairs the two by
// position. Passthrough mode matters here: otherwise ffmpeg could repeat or drop pictures to hold
// a steady rate and the pairs would shift. A failed tool or a mismatch gives an empty list.
std::vector<DecodedPicture> picturesFfmpegShows(const std::filesystem::path& film)
{
    std::vector<DecodedPicture> pictures;
    const auto times = runTool("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time,"
                               "width,height -of csv=p=0 " + shellQuoted(film));
    if (!times)
        return {};
    int width = 0, height = 0;
    for (std::size_t at = 0; at < times->size();) {
        // A last line without a line break ends at the end of the text.
        const std::size_t end = std::min(times->find('\n', at), times->size());
        const std::string line = times->substr(at, end - at);
        at = end + 1;
        // A line that doesn't give all three values is skipped. The number stays -1 until the
        // pixels have been decoded.
        double time = 0;
        if (std::sscanf(line.c_str(), "%lf,%d,%d", &time, &width, &height) == 3)
            pictures.push_back({time, -1});
    }
    const auto pixels = runTool("ffmpeg -v error -i " + shellQuoted(film)
                                + " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgba -");
    // Four bytes per pixel, so a 64x36 picture takes 9216. The size comes from the last line read,
    // and the total below must match it for all pictures.
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    if (!pixels || size == 0 || pixels->size() != size * pictures.size())
        return {};
    // Green sits in the second byte of each RGBA pixel, where frameNumberOf reads it from a 32-bit word.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        pictures[i].number = frameNumberOf(reinterpret_cast<const unsigned*>(pixels->data() + i * size), width,
                                           height, width);
    return pictures;
}

// The last match wins, so the pictures must be in order of time; before the first one the answer
// is -1. The small margin absorbs rounding in printed times: 1/24 s printed as 0.041667 lies just
// after the exact value.
int pictureAt(const std::vector<DecodedPicture>& pictures, double time)
{
    int number = -1;
    for (const DecodedPicture& picture : pictures)
        if (picture.time <= time + 1e-6)
            number = picture.number;
    return number;
}

// Gives 1 for true, 0 for false and -1 when no answer came within the wait limit. A promise hands
// out its future only once, so call this once for each; an exception stored in it is thrown here.
int outcome(std::promise<bool>& promise)
{
    auto answer = promise.get_future();
    if (answer.wait_for(velmora::test::waitLimit) != std::future_status::ready)
        return -1;
    return answer.get() ? 1 : 0;
}

// Reads the middle pixel of each cell, where both ways of drawing put the code. `stride` counts
// pixels, not bytes. For frame 5, cells 0 and 2 are bright, giving 1 + 4.
int frameNumberOf(const unsigned* pixels, int width, int height, int stride)
{
    const int cellWidth = width / frameCodeColumns;
    const int cellHeight = height / frameCodeRows;
    int number = 0;
    for (int row = 0; row < frameCodeRows; ++row)
        for (int column = 0; column < frameCodeColumns; ++column) {
            const unsigned pixel = pixels[(row * cellHeight + cellHeight / 2) * stride + column * cellWidth + cellWidth / 2];
            const unsigned green = (pixel >> 8) & 0xff;
            // Black and white decode to values near 0 and 255. One in the middle means the picture
            // is blended or not a coded one, so no number is given rather than a wrong one.
            if (green > 96 && green < 160)
                return -1;
            if (green >= 160)
                number |= 1 << (row * frameCodeColumns + column);
        }
    return number;
}

} // namespace velmora::test

namespace velmora::test {

FilmFixtureSpec standardFilm(AVRational rate)
{
    FilmFixtureSpec spec;
    spec.name = "standard";
    spec.rate = rate;
    spec.frames = 96;
    // The semicolon marks drop-frame timecode. That film starts two frames before the hour, so its
    // count passes 01:00:00;00 almost at once.
    spec.timecode = rate.num == 24000 ? "01:00:00:00" : rate.num == 30000 ? "00:59:59;28" : "10:00:00:00";
    return spec;
}

FilmFixtureSpec turnedFilm(int rotation)
{
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "turned";
    spec.frames = 25;
    spec.audioTracks = 0;
    // With an empty timecode writeFilm() adds no such metadata.
    spec.timecode.clear();
    spec.rotation = rotation;
    return spec;
}

FilmFixtureSpec variableRateFilm()
{
    FilmFixtureSpec spec;
    spec.name = "variable-rate";
    // The 86 pictures take 172 half frames, and the 28 complete groups of three add one each,
    // which makes 200.
    spec.frames = 86; // 4 s of 100 frames' time
    spec.width = 64;
    spec.height = 36;
    spec.audioTracks = 1;
    spec.longEvery = 3;
    return spec;
}

FilmFixtureSpec smallStandardFilm()
{
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "small-standard";
    spec.width = 64;
    spec.height = 36;
    spec.audioTracks = 1;
    return spec;
}

FilmFixtureSpec pictureAfterSoundFilm()
{
    FilmFixtureSpec spec = smallStandardFilm();
    spec.name = "small-late";
    spec.frames = 50;
    // At 25 fps the first picture comes 0.4 s after the sound starts. The sound lasts 2 s, while
    // the pictures run on to 2.4 s.
    spec.pictureDelay = 10;
    return spec;
}

FilmFixtureSpec texturedFilm1080p(const std::string& name, int seconds)
{
    FilmFixtureSpec spec;
    spec.name = name;
    spec.rate = AVRational{24, 1};
    spec.frames = 24 * seconds;
    spec.width = 1920;
    spec.height = 1080;
    // One key frame every two seconds: a film of 10 seconds has 240 frames and 5 key frames.
    spec.keyInterval = 48;
    spec.preset = "veryfast";
    spec.crf = 23;
    spec.texture = true;
    spec.audioTracks = 0;
    return spec;
}

} // namespace velmora::test
