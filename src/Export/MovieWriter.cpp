#include "Export/MovieWriter.h"

#include "Export/ExportError.h"
#include "Export/Rec709.h"
#include "Platform/ParallelFor.h"
#include "Platform/SerialQueue.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <latch>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void fail(ExportError error) { throw ExportErrors::make(error); }

// What the encoder may hold, in bytes a pixel of the movie: the export's budget less what the app and the
// export's own frames hold (`held`).
double encoderAllowance(const MovieVideoSettings& video, double held)
{
    const double pixels = static_cast<double>(video.width) * video.height;
    constexpr double app = 64e6; // the app, its libraries and fonts, resident before an export starts
    constexpr double kept = 0.9;  // a tenth kept for what differs between films, drawings and machines
    return std::max(0.0, kept * MovieWriter::memoryBudget(video.width, video.height) - app - held) / pixels;
}

// The frames x264 and x265 look ahead at a speed preset (their own tables).
int presetLookahead(MovieVideoCodec codec, const std::string& preset)
{
    static const std::pair<const char*, std::pair<int, int>> presets[] = {
        {"ultrafast", {0, 5}}, {"superfast", {0, 10}}, {"veryfast", {10, 15}}, {"faster", {20, 15}},
        {"fast", {30, 15}},    {"medium", {40, 20}},   {"slow", {50, 25}},     {"slower", {60, 40}},
        {"veryslow", {60, 40}}, {"placebo", {60, 60}}};
    for (const auto& [name, frames] : presets)
        if (preset == name)
            return codec == MovieVideoCodec::hevc ? frames.second : frames.first;
    return codec == MovieVideoCodec::hevc ? 20 : 40;
}

// How many bands a ProRes picture's rows are coded in, each by an encoder of its own: each band keeps the whole
// picture's bit budget a macroblock only while both hold more than 6075 macroblocks (prores_ks' largest size class),
// and more than 8 bands no longer pays.
int proResBands(int width, int height)
{
    constexpr int largestClass = 6075;
    const int columns = (width + 15) / 16;
    const int rows = (height + 15) / 16;
    int bands = 1;
    while (bands < 8 && rows / (bands + 1) * columns > largestClass)
        ++bands;
    return bands;
}

} // namespace

// How the encoder spends its share of the export's memory: its threads and, for x264 and x265, the frames it
// looks ahead. What a thread, a frame looked ahead and the encoder itself hold, in bytes a pixel, was measured
// with each encoder; frames are looked ahead as far as the preset asks while that leaves room for
// `minimumThreads`.
MovieWriter::EncoderPlan MovieWriter::encoderPlan(const MovieVideoSettings& video)
{
    const double allowance = encoderAllowance(video, video.heldBesides);
    const int cores = std::max(1, QThread::idealThreadCount());
    EncoderPlan plan;
    switch (video.codec) {
    case MovieVideoCodec::proRes4444:
    case MovieVideoCodec::proRes422: {
        // A picture's worth of carriers being coded holds their rows (16-bit planes) and their encoders' zeroed output
        // buffers, together the size of the largest frame the profile allows, which with 16-bit alpha is larger than
        // the picture; two more pictures wait (the one being converted and the carriers being filled), and the alpha
        // codec keeps the last one drawn (8-bit). Beyond 8 pictures at once the speed no longer grows.
        const bool alpha = video.codec == MovieVideoCodec::proRes4444;
        const double picture = alpha ? 8 : 4;
        const double perThread = picture + (alpha ? 18 : 1);
        const double fixed = 2 * picture + (alpha ? 4 : 0);
        plan.threads = std::clamp(static_cast<int>((allowance - fixed) / perThread), 1, std::min(cores, 8));
        // The cores left over go to each encoder's slices: its quantiser search spreads over them, then its slices
        // are coded on one thread (about 30 % of its time, measured at 1080p), so an encoder keeps
        // 1 / (0.3 + 0.7 / threads) cores busy: each gets threads until the encoders together keep every core busy.
        plan.bands = proResBands(video.width, video.height);
        constexpr double serial = 0.3;
        const int encoders = plan.threads * plan.bands;
        while (plan.sliceThreads < cores && encoders / (serial + (1 - serial) / plan.sliceThreads) < cores)
            ++plan.sliceThreads;
        return plan;
    }
    case MovieVideoCodec::h264:
    case MovieVideoCodec::hevc: {
        const bool hevc = video.codec == MovieVideoCodec::hevc;
        // x264: a frame thread about 12 bytes a pixel (its reconstructed picture with the half-pixel planes), a
        // frame looked ahead about 3.3 (the picture and its half-size copy), the encoder some 20 of its own.
        // x265: a frame thread about 12, a frame looked ahead about 5, the encoder some 95 (its pictures'
        // analysis and motion data). Frame threads are what makes x264 fast, so it keeps up to 8 and looks
        // ahead less (down to 10 frames); x265 spreads each frame over every core and keeps its look-ahead
        // (down to 5 frames, past its B-frames) before its frame threads.
        const double perThread = 12;
        const double perLookahead = hevc ? 5 : 3.3;
        const double fixed = hevc ? 95 : 20;
        // Each encoder's own thread count: x264 half again the cores, x265 by its table of cores.
        const int defaultThreads = hevc ? (cores >= 32 ? 6 : cores >= 16 ? 5 : cores >= 8 ? 3 : cores >= 4 ? 2 : 1)
                                        : cores * 3 / 2;
        const int minimumThreads = hevc ? 1 : std::min(8, defaultThreads);
        const int preset = presetLookahead(video.codec, video.preset);
        const int room = static_cast<int>((allowance - fixed - minimumThreads * perThread) / perLookahead);
        const int lookahead = std::clamp(room, std::min(preset, hevc ? 5 : 10), preset);
        plan.threads = std::clamp(static_cast<int>((allowance - fixed - lookahead * perLookahead) / perThread), 1,
                                  defaultThreads);
        plan.parameters = "rc-lookahead=" + std::to_string(lookahead);
        if (hevc)
            plan.parameters = "log-level=error:frame-threads=" + std::to_string(plan.threads) + ":" + plan.parameters;
        return plan;
    }
    }
    return plan;
}

namespace {

// A converter of full-range sRGB BGRA pictures of `width` x `height` to `format`, limited-range Rec.709.
ffmpeg::Sws makeConverter(int width, int height, AVPixelFormat format)
{
    ffmpeg::Sws converter(sws_alloc_context());
    SwsContext* sws = converter.get();
    if (!sws)
        fail(ExportError::pixelBufferAllocationFailed);
    av_opt_set_int(sws, "srcw", width, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", format, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0)
        fail(ExportError::pixelBufferAllocationFailed);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    return converter;
}

// The straight value of a premultiplied component c under alpha a at [a * 256 + c], exactly as Qt's own
// conversion of premultiplied pictures gives it (its rounding is not that of qUnpremultiply): worked out
// once by Qt converting every pair.
const std::uint8_t* straightComponents()
{
    static const std::vector<std::uint8_t> table = [] {
        QImage pairs(256, 256, QImage::Format_ARGB32_Premultiplied);
        for (int a = 0; a < 256; ++a) {
            auto* row = reinterpret_cast<QRgb*>(pairs.scanLine(a));
            for (int c = 0; c < 256; ++c) {
                const int component = std::min(c, a);
                row[c] = qRgba(component, component, component, a);
            }
        }
        const QImage straight = pairs.convertToFormat(QImage::Format_ARGB32);
        std::vector<std::uint8_t> components(256 * 256);
        for (int a = 0; a < 256; ++a) {
            const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(a));
            for (int c = 0; c < 256; ++c)
                components[static_cast<std::size_t>(a * 256 + c)] = static_cast<std::uint8_t>(qRed(row[c]));
        }
        return components;
    }();
    return table.data();
}

struct OutputFormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

} // namespace

// The file and the muxer writing into it. The muxer's bytes go through the file layer, so a full disk
// is the file layer's error; the first one is kept and thrown once FFmpeg gives up.
struct MovieWriter::Output {
    FileSystem::NewFile file;
    std::int64_t position = 0;
    std::int64_t size = 0;
    std::exception_ptr error;
    ffmpeg::IOContext io;
    std::unique_ptr<AVFormatContext, OutputFormatDeleter> format;

    explicit Output(const std::filesystem::path& path) : file(path) {}

    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<Output*>(opaque);
        if (self->error)
            return AVERROR(EIO);
        try {
            self->file.writeAt(static_cast<std::uint64_t>(self->position),
                               std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)));
        } catch (...) {
            self->error = std::current_exception();
            return AVERROR(EIO);
        }
        self->position += size;
        self->size = std::max(self->size, self->position);
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<Output*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->size;
        case SEEK_SET:
            self->position = offset;
            break;
        case SEEK_CUR:
            self->position += offset;
            break;
        case SEEK_END:
            self->position = self->size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        return self->position;
    }
};

// An encoder of carriers, and the thread it codes on.
struct MovieWriter::RowEncoder {
    ffmpeg::CodecContext codec;
    SerialQueue queue{"com.qorvane.Velmora.prores-encoder"};
};

// Rows of macroblocks of one or more pictures, coded as one frame; then where each of its slices lies in the packet.
struct MovieWriter::Carrier {
    ffmpeg::Frame frame;
    int rows = 0;     // filled so far
    int pictures = 0; // that refer to it while it is open
    std::unordered_multimap<std::uint64_t, int> rowsByHash;
    ffmpeg::Packet packet = ffmpeg::makePacket();
    std::vector<std::size_t> sliceStarts; // the bytes of slice i are [sliceStarts[i], sliceStarts[i + 1])
    std::size_t header = 0;               // bytes before the picture header
    std::size_t table = 0;                // where the slice table starts
    bool coded = false;
    bool given = false;                   // to an encoder
    std::atomic<bool> abandoned{false};   // the writer was given up: nobody waits for the packet
    std::latch done{1};
};

// A picture sent: for each of its rows, the carrier and the row of it that holds its pixels.
struct MovieWriter::Pending {
    std::int64_t pts = 0;
    std::vector<std::pair<std::shared_ptr<Carrier>, int>> rows;
};

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}
unsigned bigEndian16(const std::uint8_t* bytes) { return unsigned{bytes[0]} << 8 | bytes[1]; }
void putBigEndian32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
void putBigEndian16(std::uint8_t* bytes, unsigned value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

// Where the parts of one progressive ProRes frame lie in a packet: its frame header, its one picture's slice
// table and its slices. Nothing when the packet is not laid out so.
struct ProResFrameParts {
    std::size_t header = 0; // bytes of the frame size, frame identifier and frame header
    std::size_t slices = 0; // the picture's slice count
    std::size_t table = 0;  // where its slice table starts; the slices follow it to the end
};

std::optional<ProResFrameParts> proResFrameParts(const AVPacket& packet)
{
    const auto* bytes = packet.data;
    const auto size = static_cast<std::size_t>(packet.size);
    if (size < 10 || bigEndian32(bytes) != size || std::memcmp(bytes + 4, "icpf", 4) != 0)
        return std::nullopt;
    ProResFrameParts parts;
    parts.header = 8 + bigEndian16(bytes + 8);
    const std::size_t picture = parts.header;
    if (size < picture + 8 || bytes[picture] != 0x40 || picture + bigEndian32(bytes + picture + 1) != size)
        return std::nullopt;
    parts.slices = bigEndian16(bytes + picture + 5);
    parts.table = picture + 8;
    if (parts.table + 2 * parts.slices > size)
        return std::nullopt;
    return parts;
}

// The bytes of each plane's line of a picture: 16-bit samples, chroma halved across for 4:2:2.
int planeLineBytes(const AVFrame& frame, int plane)
{
    return av_image_get_linesize(static_cast<AVPixelFormat>(frame.format), frame.width, plane);
}

// Line `line` of row `row` of macroblocks of a picture `height` lines high: below the picture the last line again,
// as the encoder fills a row cut by the lower edge.
const std::uint8_t* rowLine(const AVFrame& frame, int plane, int height, int row, int line)
{
    return frame.data[plane] + static_cast<std::ptrdiff_t>(std::min(row * 16 + line, height - 1)) * frame.linesize[plane];
}

// A hash of four of a row's lines, to find the rows that may equal it (which are then compared whole).
std::uint64_t rowHash(const AVFrame& frame, int height, int row)
{
    std::uint64_t hash = 0x9E3779B97F4A7C15u;
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        const auto bytes = static_cast<std::size_t>(planeLineBytes(frame, plane));
        for (int line = 0; line < 16; line += 5) {
            const std::uint8_t* data = rowLine(frame, plane, height, row, line);
            std::size_t i = 0;
            for (; i + 8 <= bytes; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, data + i, 8);
                hash = (hash ^ word) * 0x100000001B3u;
                hash ^= hash >> 29;
            }
            for (; i < bytes; ++i)
                hash = (hash ^ data[i]) * 0x100000001B3u;
        }
    }
    return hash;
}

bool rowsEqual(const AVFrame& frame, int height, int row, const AVFrame& carrier, int carrierRow)
{
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        const auto bytes = static_cast<std::size_t>(planeLineBytes(frame, plane));
        for (int line = 0; line < 16; ++line)
            if (std::memcmp(rowLine(frame, plane, height, row, line),
                            rowLine(carrier, plane, carrier.height, carrierRow, line), bytes) != 0)
                return false;
    }
    return true;
}

void copyRow(const AVFrame& frame, int height, int row, AVFrame& carrier, int carrierRow)
{
    for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
        const auto bytes = static_cast<std::size_t>(planeLineBytes(frame, plane));
        for (int line = 0; line < 16; ++line)
            std::memcpy(carrier.data[plane] + static_cast<std::ptrdiff_t>(carrierRow * 16 + line) * carrier.linesize[plane],
                        rowLine(frame, plane, height, row, line), bytes);
    }
}

// A pool of picture buffers laid out as av_frame_get_buffer lays them out (rows and height padded to 32).
ffmpeg::BufferPool framePool(AVPixelFormat format, int width, int height, int strides[4], std::size_t offsets[4])
{
    int linesizes[4] = {};
    ptrdiff_t planeStrides[4] = {};
    std::size_t planeSizes[4] = {};
    if (av_image_fill_linesizes(linesizes, format, FFALIGN(width, 32)) < 0)
        fail(ExportError::pixelBufferAllocationFailed);
    for (int i = 0; i < 4; ++i) {
        strides[i] = FFALIGN(linesizes[i], 32);
        planeStrides[i] = strides[i];
    }
    if (av_image_fill_plane_sizes(planeSizes, format, FFALIGN(height, 32), planeStrides) < 0)
        fail(ExportError::pixelBufferAllocationFailed);
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = total;
        total += planeSizes[i];
    }
    ffmpeg::BufferPool pool(av_buffer_pool_init(total + 16 + 64 - 1, av_buffer_alloc));
    if (!pool)
        fail(ExportError::pixelBufferAllocationFailed);
    return pool;
}

// Makes `frame` a buffer of the pool, `width` x `height`, tagged Rec.709 at video levels.
void frameFromPool(AVFrame* frame, AVBufferPool* pool, const int strides[4], const std::size_t offsets[4], int width,
                   int height)
{
    const int format = frame->format;
    av_frame_unref(frame);
    AVBufferRef* buffer = av_buffer_pool_get(pool);
    if (!buffer)
        fail(ExportError::pixelBufferAllocationFailed);
    frame->buf[0] = buffer;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_primaries = Rec709::primaries;
    frame->color_trc = Rec709::transfer;
    frame->colorspace = Rec709::matrix;
    frame->color_range = AVCOL_RANGE_MPEG;
    for (int i = 0; i < 4; ++i) {
        frame->linesize[i] = strides[i];
        frame->data[i] = strides[i] ? buffer->data + offsets[i] : nullptr;
    }
    frame->extended_data = frame->data;
}

} // namespace

MovieWriter::MovieWriter(const std::filesystem::path& path, const MovieVideoSettings& video,
                         const std::optional<MovieAudioSettings>& audio,
                         const std::optional<MovieTimecode::Sample>& timecode)
    : video_(video), timecode_(timecode)
{
    if (video.width <= 0 || video.height <= 0 || video.width > 16384 || video.height > 16384)
        fail(ExportError::assetWriterInitializationFailed);

    // The writer reports every failure itself; FFmpeg's console messages would only repeat them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    const char* encoderName = "prores_ks";
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUVA444P10LE;
    switch (video.codec) {
    case MovieVideoCodec::proRes4444:
        break;
    case MovieVideoCodec::proRes422:
        pixelFormat = AV_PIX_FMT_YUV422P10LE;
        break;
    case MovieVideoCodec::h264:
        encoderName = "libx264";
        pixelFormat = AV_PIX_FMT_YUV420P;
        break;
    case MovieVideoCodec::hevc:
        encoderName = "libx265";
        pixelFormat = AV_PIX_FMT_YUV420P;
        break;
    }
    const bool subsampled = pixelFormat == AV_PIX_FMT_YUV420P;
    if (subsampled && (video.width % 2 != 0 || video.height % 2 != 0))
        fail(ExportError::assetWriterInitializationFailed);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        fail(ExportError::assetWriterInitializationFailed);

    output_ = std::make_unique<Output>(path);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0 || !format)
        fail(ExportError::assetWriterInitializationFailed);
    output_->format.reset(format);
    constexpr int ioBufferSize = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    output_->io.reset(avio_alloc_context(ioBuffer, ioBufferSize, 1, output_.get(), nullptr, &Output::write, &Output::seek));
    if (!output_->io) {
        av_free(ioBuffer);
        fail(ExportError::assetWriterInitializationFailed);
    }
    format->pb = output_->io.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const EncoderPlan plan = encoderPlan(video);
    const bool proRes = video.codec == MovieVideoCodec::proRes4444 || video.codec == MovieVideoCodec::proRes422;
    const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const auto openEncoder = [&](int height, int threads) {
        ffmpeg::CodecContext context(avcodec_alloc_context3(encoder));
        AVCodecContext* codec = context.get();
        if (!codec)
            throw ExportErrors::outOfMemory();
        codec->width = video.width;
        codec->height = height;
        codec->pix_fmt = pixelFormat;
        codec->time_base = AVRational{1, video.timing.timescale};
        codec->framerate = AVRational{video.timing.timescale, static_cast<int>(video.timing.value)};
        codec->sample_aspect_ratio = AVRational{1, 1};
        codec->color_primaries = Rec709::primaries;
        codec->color_trc = Rec709::transfer;
        codec->colorspace = Rec709::matrix;
        codec->color_range = AVCOL_RANGE_MPEG;
        if (proRes)
            codec->thread_type = FF_THREAD_SLICE;
        codec->thread_count = threads;
        if (globalHeader)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        switch (video.codec) {
        case MovieVideoCodec::proRes4444:
            av_opt_set(codec->priv_data, "profile", "4444", 0);
            av_opt_set(codec->priv_data, "alpha_bits", "16", 0);
            av_opt_set(codec->priv_data, "vendor", "apl0", 0);
            break;
        case MovieVideoCodec::proRes422:
            av_opt_set(codec->priv_data, "profile", "standard", 0);
            av_opt_set(codec->priv_data, "vendor", "apl0", 0);
            break;
        case MovieVideoCodec::h264:
        case MovieVideoCodec::hevc:
            av_opt_set(codec->priv_data, "preset", video.preset.c_str(), 0);
            av_opt_set_int(codec->priv_data, "crf", video.crf, 0);
            av_opt_set(codec->priv_data, video.codec == MovieVideoCodec::hevc ? "x265-params" : "x264-params",
                       plan.parameters.c_str(), 0);
            break;
        }
        if (const int opened = avcodec_open2(codec, encoder, nullptr); opened == AVERROR(ENOMEM))
            throw ExportErrors::outOfMemory(); // not the settings' fault: said as what it is
        else if (opened < 0)
            fail(ExportError::assetWriterInitializationFailed);
        return context;
    };
    // For ProRes it only describes the stream: the carriers' encoders code.
    videoCodec_ = openEncoder(video.height, proRes ? 1 : plan.threads);
    AVCodecContext* codec = videoCodec_.get();
    if (proRes) {
        // A carrier holds a band's rows: as many macroblocks as keep the whole picture's size class.
        carrierRows_ = (video.height + 15) / 16 / plan.bands;
        carrierPool_ = framePool(pixelFormat, video.width, 16 * carrierRows_, carrierStrides_, carrierOffsets_);
        for (int i = 0; i < plan.threads * plan.bands; ++i) {
            auto encoder = std::make_unique<RowEncoder>();
            encoder->codec = openEncoder(16 * carrierRows_, plan.sliceThreads);
            encoders_.push_back(std::move(encoder));
        }
    }

    videoStream_ = avformat_new_stream(format, nullptr);
    if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, codec) < 0)
        fail(ExportError::assetWriterInitializationFailed);
    videoStream_->time_base = codec->time_base;
    videoStream_->avg_frame_rate = codec->framerate;
    if (video.codec == MovieVideoCodec::hevc)
        videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (audio) {
        const AVCodec* soundEncoder = avcodec_find_encoder(audio->pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (!soundEncoder)
            fail(ExportError::assetWriterInitializationFailed);
        soundCodec_.reset(avcodec_alloc_context3(soundEncoder));
        AVCodecContext* sound = soundCodec_.get();
        sound->sample_rate = audio->sampleRate;
        sound->sample_fmt = audio->pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&sound->ch_layout, &audio->layout) < 0)
            fail(ExportError::assetWriterInitializationFailed);
        sound->time_base = AVRational{1, audio->sampleRate};
        if (!audio->pcm)
            sound->bit_rate = 96000 * std::max(1, audio->layout.nb_channels);
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int opened = avcodec_open2(sound, soundEncoder, nullptr); opened == AVERROR(ENOMEM))
            throw ExportErrors::outOfMemory();
        else if (opened < 0)
            fail(ExportError::assetWriterInitializationFailed);
        soundStream_ = avformat_new_stream(format, nullptr);
        if (!soundStream_ || avcodec_parameters_from_context(soundStream_->codecpar, sound) < 0)
            fail(ExportError::assetWriterInitializationFailed);
        soundStream_->time_base = sound->time_base;
        fifo_.reset(av_audio_fifo_alloc(sound->sample_fmt, sound->ch_layout.nb_channels, 4096));
        if (!fifo_)
            fail(ExportError::pixelBufferAllocationFailed);
    }
    AVStream* timecodeTrack = timecode ? MovieTimecode::addTrack(format, *timecode) : nullptr;

    AVDictionary* options = nullptr;
    if (video.fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (header < 0) {
        rethrowWriteError();
        fail(ExportError::assetWriterInitializationFailed);
    }
    if (timecodeTrack)
        MovieTimecode::writeSample(format, timecodeTrack, *timecode);

    picturePool_ = framePool(pixelFormat, video.width, video.height, pictureStrides_, pictureOffsets_);
    picture_->format = pixelFormat;
    writablePicture();
    // Drawing numbers are full-range sRGB; the movie is limited-range Rec.709.
    if (hasAlpha(video.codec)) {
        const int bands = std::clamp(std::min(QThread::idealThreadCount(), video.height / 16), 1, 8);
        for (int i = 0; i < bands; ++i) {
            AlphaBand band;
            band.top = video.height * i / bands;
            band.height = video.height * (i + 1) / bands - band.top;
            band.sws = makeConverter(video.width, 1, pixelFormat);
            band.straight.resize(static_cast<std::size_t>(video.width));
            band.last.resize(static_cast<std::size_t>(video.width));
            alphaBands_.push_back(std::move(band));
        }
        lastDrawn_.resize(static_cast<std::size_t>(video.width) * static_cast<std::size_t>(video.height));
    } else {
        sws_ = makeConverter(video.width, video.height, pixelFormat);
    }
}

MovieWriter::~MovieWriter()
{
    // Carriers still waiting for the encoders of a writer given up are not coded.
    for (const auto& carrier : coding_)
        carrier->abandoned = true;
}

void MovieWriter::writablePicture()
{
    AVFrame* frame = picture_.get();
    if (frame->buf[0] && av_frame_is_writable(frame))
        return;
    // A picture still held elsewhere is not drawn into: the next one takes a buffer given back to the pool, where
    // a new one would be 16 MB of fresh pages for every 1080p picture.
    frameFromPool(frame, picturePool_.get(), pictureStrides_, pictureOffsets_, video_.width, video_.height);
}

void MovieWriter::rethrowWriteError()
{
    if (output_ && output_->error)
        std::rethrow_exception(output_->error);
}

void MovieWriter::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    const bool draining = frame == nullptr;
    if (avcodec_send_frame(codec, frame) < 0) {
        rethrowWriteError();
        fail(draining ? ExportError::writerFinalizationFailed : ExportError::pixelBufferAppendFailed);
    }
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            fail(draining ? ExportError::writerFinalizationFailed : ExportError::pixelBufferAppendFailed);
        writePacket(codec, stream, draining);
    }
}

void MovieWriter::encodePicture(const AVFrame* frame)
{
    if (encoders_.empty()) {
        encode(videoCodec_.get(), videoStream_, frame);
        return;
    }
    const int height = video_.height;
    const int rows = (height + 15) / 16;
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(rows));
    parallelFor(rows, [&](int row) { hashes[static_cast<std::size_t>(row)] = rowHash(*frame, height, row); });
    // The earlier row of the picture each row repeats, if any.
    std::vector<int> sameAs(static_cast<std::size_t>(rows), -1);
    std::unordered_multimap<std::uint64_t, int> seen;
    for (int row = 0; row < rows; ++row) {
        const std::uint64_t hash = hashes[static_cast<std::size_t>(row)];
        for (auto [at, end] = seen.equal_range(hash); at != end && sameAs[static_cast<std::size_t>(row)] < 0; ++at)
            if (rowsEqual(*frame, height, row, *frame, at->second))
                sameAs[static_cast<std::size_t>(row)] = at->second;
        if (sameAs[static_cast<std::size_t>(row)] < 0)
            seen.emplace(hash, row);
    }
    // The writer's own picture may be coded where it lies: the lines below its last row repeat its last line, as
    // a carrier's copy of that row does.
    const bool inPlace = frame == picture_.get();
    if (inPlace)
        for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
            for (int line = height; line < 16 * rows; ++line)
                std::memcpy(frame->data[plane] + static_cast<std::ptrdiff_t>(line) * frame->linesize[plane],
                            frame->data[plane] + static_cast<std::ptrdiff_t>(height - 1) * frame->linesize[plane],
                            static_cast<std::size_t>(planeLineBytes(*frame, plane)));
    Pending picture;
    picture.pts = frame->pts;
    picture.rows.reserve(static_cast<std::size_t>(rows));
    std::vector<std::pair<int, int>> copies; // rows of this picture to copy into the open carrier, and where
    const auto copy = [&] {
        parallelFor(static_cast<int>(copies.size()), [&](int i) {
            const auto [row, carrierRow] = copies[static_cast<std::size_t>(i)];
            copyRow(*frame, height, row, *open_->frame, carrierRow);
        });
        copies.clear();
    };
    bool inOpen = false;
    int holding = open_ ? open_->rows : 0; // the open carrier's rows that hold their pixels already
    for (int row = 0; row < rows; ++row) {
        const std::uint64_t hash = hashes[static_cast<std::size_t>(row)];
        std::optional<std::pair<std::shared_ptr<Carrier>, int>> place;
        if (const int same = sameAs[static_cast<std::size_t>(row)]; same >= 0)
            place = picture.rows[static_cast<std::size_t>(same)];
        // The open carrier's rows from earlier pictures are in it already; this picture's are compared above.
        if (open_ && !place)
            for (auto [at, end] = open_->rowsByHash.equal_range(hash); at != end && !place; ++at)
                if (at->second < holding && rowsEqual(*frame, height, row, *open_->frame, at->second))
                    place = std::pair{open_, at->second};
        if (!place) {
            if (open_ && open_->rows == carrierRows_) {
                // A full carrier is coded at once, so that at most one waits for an encoder.
                copy();
                dispatch(std::move(open_), false);
                inOpen = false;
            }
            // A band of rows all new goes to a carrier as it lies in the picture, uncopied.
            if (!open_ && inPlace && row % carrierRows_ == 0 && row + carrierRows_ <= rows
                && std::all_of(sameAs.begin() + row, sameAs.begin() + row + carrierRows_, [](int same) { return same < 0; })) {
                auto band = std::make_shared<Carrier>();
                band->frame = ffmpeg::makeFrame();
                if (!band->frame || !band->packet || av_frame_ref(band->frame.get(), frame) < 0)
                    fail(ExportError::pixelBufferAllocationFailed);
                band->frame->height = 16 * carrierRows_;
                for (int plane = 0; plane < 4 && band->frame->data[plane]; ++plane)
                    band->frame->data[plane] += static_cast<std::ptrdiff_t>(16 * row) * band->frame->linesize[plane];
                band->rows = carrierRows_;
                for (int carrierRow = 0; carrierRow < carrierRows_; ++carrierRow)
                    picture.rows.emplace_back(band, carrierRow);
                dispatch(std::move(band), false);
                row += carrierRows_ - 1;
                continue;
            }
            if (!open_) {
                holding = 0;
                open_ = std::make_shared<Carrier>();
                open_->frame = ffmpeg::makeFrame();
                if (!open_->frame || !open_->packet)
                    fail(ExportError::pixelBufferAllocationFailed);
                open_->frame->format = picture_->format;
                frameFromPool(open_->frame.get(), carrierPool_.get(), carrierStrides_, carrierOffsets_, video_.width,
                              16 * carrierRows_);
            }
            const int carrierRow = open_->rows++;
            copies.emplace_back(row, carrierRow);
            open_->rowsByHash.emplace(hash, carrierRow);
            place = std::pair{open_, carrierRow};
        }
        inOpen = inOpen || place->first == open_;
        picture.rows.push_back(std::move(*place));
    }
    if (!copies.empty())
        copy();
    pending_.push_back(std::move(picture));
    // A carrier that fills slowly (rows repeating from picture to picture) is coded once as many pictures wait for
    // it as it has rows, so that few pictures wait and few rows are coded in vain.
    if (open_ && (open_->rows == carrierRows_ || (inOpen && ++open_->pictures >= carrierRows_)))
        dispatch(std::move(open_), false);
}

void MovieWriter::dispatch(std::shared_ptr<Carrier> carrier, bool draining)
{
    // The rows left over are coded too: they repeat the last row filled.
    AVFrame& frame = *carrier->frame;
    for (int row = carrier->rows; row < carrierRows_; ++row)
        copyRow(frame, frame.height, carrier->rows - 1, frame, row);
    if (coding_.size() == encoders_.size()) {
        coding_.front()->done.wait();
        coding_.pop_front();
        writeCoded(draining);
    }
    RowEncoder& encoder = *encoders_[nextEncoder_];
    nextEncoder_ = (nextEncoder_ + 1) % encoders_.size();
    carrier->given = true;
    coding_.push_back(carrier);
    encoder.queue.async([carrier, codec = encoder.codec.get()] {
        if (!carrier->abandoned && avcodec_send_frame(codec, carrier->frame.get()) >= 0
            && avcodec_receive_packet(codec, carrier->packet.get()) >= 0) {
            const auto parts = proResFrameParts(*carrier->packet);
            if (parts) {
                carrier->header = parts->header;
                carrier->table = parts->table;
                const std::uint8_t* table = carrier->packet->data + parts->table;
                std::size_t start = parts->table + 2 * parts->slices;
                carrier->sliceStarts.push_back(start);
                for (std::size_t i = 0; i < parts->slices; ++i)
                    carrier->sliceStarts.push_back(start += bigEndian16(table + 2 * i));
                carrier->coded = start == static_cast<std::size_t>(carrier->packet->size);
            }
        }
        // The carrier's buffer goes back to the pool, for a carrier to come.
        carrier->frame.reset();
        carrier->done.count_down();
    });
}

void MovieWriter::writeCoded(bool draining)
{
    while (!pending_.empty()) {
        const Pending& picture = pending_.front();
        for (const auto& [carrier, row] : picture.rows)
            if (!carrier->given || !carrier->done.try_wait())
                return;
        for (const auto& [carrier, row] : picture.rows)
            if (!carrier->coded)
                fail(draining ? ExportError::writerFinalizationFailed : ExportError::pixelBufferAppendFailed);
        // The picture's frame: the frame header of its first carrier with the picture's height, then one picture of
        // its rows' slices in order, slice table first.
        const Carrier& first = *picture.rows.front().first;
        const std::size_t slicesPerRow = (first.sliceStarts.size() - 1) / static_cast<std::size_t>(carrierRows_);
        std::size_t sliceBytes = 0;
        for (const auto& [carrier, row] : picture.rows) {
            const auto at = static_cast<std::size_t>(row) * slicesPerRow;
            sliceBytes += carrier->sliceStarts[at + slicesPerRow] - carrier->sliceStarts[at];
        }
        const std::size_t slices = picture.rows.size() * slicesPerRow;
        const std::size_t header = first.header;
        const std::size_t size = header + 8 + 2 * slices + sliceBytes;
        av_packet_unref(packet_.get());
        if (slices > 0xFFFF || size > 0x7FFFFFFF || av_new_packet(packet_.get(), static_cast<int>(size)) < 0)
            fail(draining ? ExportError::writerFinalizationFailed : ExportError::pixelBufferAppendFailed);
        std::uint8_t* out = packet_->data;
        std::memcpy(out, first.packet->data, header + 8);
        putBigEndian32(out, static_cast<std::uint32_t>(size));
        putBigEndian16(out + 18, static_cast<unsigned>(video_.height));
        putBigEndian32(out + header + 1, static_cast<std::uint32_t>(size - header));
        putBigEndian16(out + header + 5, static_cast<unsigned>(slices));
        std::uint8_t* table = out + header + 8;
        std::uint8_t* data = table + 2 * slices;
        for (const auto& [carrier, row] : picture.rows) {
            const auto at = static_cast<std::size_t>(row) * slicesPerRow;
            const std::uint8_t* coded = carrier->packet->data;
            std::memcpy(table, coded + carrier->table + 2 * at, 2 * slicesPerRow);
            table += 2 * slicesPerRow;
            const std::size_t bytes = carrier->sliceStarts[at + slicesPerRow] - carrier->sliceStarts[at];
            std::memcpy(data, coded + carrier->sliceStarts[at], bytes);
            data += bytes;
        }
        packet_->pts = packet_->dts = picture.pts;
        packet_->flags |= AV_PKT_FLAG_KEY;
        pending_.pop_front();
        writePacket(videoCodec_.get(), videoStream_, draining);
    }
}

void MovieWriter::writePacket(AVCodecContext* codec, AVStream* stream, bool draining)
{
    // The pictures that repeat this one follow it, each one frame later, with its bytes.
    int repeats = 0;
    if (codec == videoCodec_.get()) {
        packet_->duration = video_.timing.value;
        if (!sent_.empty()) {
            repeats = sent_.front().repeats;
            sent_.pop_front();
        }
    }
    const std::int64_t pts = packet_->pts;
    for (int copy = 0;; ++copy) {
        if (copy < repeats && av_packet_ref(repeat_.get(), packet_.get()) < 0)
            fail(ExportError::pixelBufferAllocationFailed);
        if (copy > 0)
            packet_->pts = packet_->dts = pts + copy * video_.timing.value;
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        const int written = av_interleaved_write_frame(output_->format.get(), packet_.get());
        if (written < 0) {
            rethrowWriteError();
            fail(draining ? ExportError::writerFinalizationFailed : ExportError::pixelBufferAppendFailed);
        }
        if (copy == repeats)
            break;
        std::swap(packet_, repeat_);
    }
}

bool MovieWriter::repeatsPrevious(const QImage& image, std::int64_t index)
{
    const bool follows = lastDrawnFormat_ == image.format() && !sent_.empty()
        && index == sent_.back().index + sent_.back().repeats + 1;
    const auto rowBytes = static_cast<std::size_t>(video_.width) * 4;
    const std::uint8_t* bits = image.constBits();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    auto* last = reinterpret_cast<std::uint8_t*>(lastDrawn_.data());
    // Compared and, where it differs, kept band by band at once; the rows past a difference are copied unread.
    std::vector<char> differs(alphaBands_.size(), 0);
    parallelFor(static_cast<int>(alphaBands_.size()), [&](int i) {
        const AlphaBand& band = alphaBands_[static_cast<std::size_t>(i)];
        bool same = follows;
        for (int y = band.top; y < band.top + band.height; ++y) {
            const std::uint8_t* row = bits + y * stride;
            std::uint8_t* kept = last + y * rowBytes;
            if (same && std::memcmp(row, kept, rowBytes) == 0)
                continue;
            same = false;
            std::memcpy(kept, row, rowBytes);
        }
        differs[static_cast<std::size_t>(i)] = !same;
    });
    lastDrawnFormat_ = image.format();
    if (!follows || std::find(differs.begin(), differs.end(), 1) != differs.end())
        return false;
    ++sent_.back().repeats;
    return true;
}

void MovieWriter::writePicture(const QImage& image, std::int64_t index)
{
    writeImage(image, index, nullptr);
}

void MovieWriter::writePictureClearing(QImage& image, std::int64_t index)
{
    writeImage(image, index, &image);
}

void MovieWriter::writeImage(const QImage& image, std::int64_t index, QImage* clearing)
{
    if (finished_ || image.width() != video_.width || image.height() != video_.height)
        fail(ExportError::pixelBufferAppendFailed);
    const bool argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
    if (hasAlpha(video_.codec) && argb && repeatsPrevious(image, index)) {
        if (clearing)
            clearing->fill(0);
        return;
    }
    writablePicture();
    if (hasAlpha(video_.codec)) {
        if (argb) {
            convertWithAlpha(image, clearing);
        } else {
            lastDrawnFormat_.reset();
            convertWithAlpha(image.convertToFormat(QImage::Format_ARGB32), nullptr);
            if (clearing)
                clearing->fill(0);
        }
    } else {
        const std::uint8_t* planes[1] = {image.constBits()};
        const int strides[1] = {static_cast<int>(image.bytesPerLine())};
        sws_scale(sws_.get(), planes, strides, 0, video_.height, picture_->data, picture_->linesize);
        if (clearing)
            clearing->fill(0);
    }
    picture_->pts = index * video_.timing.value;
    if (hasAlpha(video_.codec))
        sent_.push_back({index, 0});
    encodePicture(picture_.get());
}

void MovieWriter::convertWithAlpha(const QImage& image, QImage* clearing)
{
    // The movie's alpha is straight: a half-transparent white stays white, not grey.
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    const std::uint8_t* components = premultiplied ? straightComponents() : nullptr;
    // Every pointer is taken here, on one thread: asking a QImage for its pixels may detach it.
    const std::uint8_t* sourceBits = image.constBits();
    const auto sourceStride = static_cast<std::size_t>(image.bytesPerLine());
    std::uint8_t* clearedBits = clearing ? clearing->bits() : nullptr;
    const int width = video_.width;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    AVFrame* picture = picture_.get();
    const auto planeRow = [picture](int plane, int y) { return picture->data[plane] + y * picture->linesize[plane]; };
    const auto planeBytes = static_cast<std::size_t>(width) * 2;
    parallelFor(static_cast<int>(alphaBands_.size()), [&](int index) {
        AlphaBand& band = alphaBands_[static_cast<std::size_t>(index)];
        int converted = -1; // the last row converted, whose pixels band.last keeps
        for (int y = band.top; y < band.top + band.height; ++y) {
            const std::uint8_t* source = sourceBits + y * sourceStride;
            if (converted >= 0 && std::memcmp(source, band.last.data(), rowBytes) == 0) {
                // The same pixels as the row converted last (most rows of an overlay repeat the one above,
                // transparent or crossed by the same bars): its result is copied.
                for (int plane = 0; plane < 4; ++plane)
                    std::memcpy(planeRow(plane, y), planeRow(plane, converted), planeBytes);
            } else {
                std::memcpy(band.last.data(), source, rowBytes);
                const auto* pixels = band.last.data();
                const std::uint32_t* straight = pixels;
                if (premultiplied) {
                    // Solid areas repeat one pixel: it is undone once.
                    std::uint32_t previous = 0, previousStraight = 0;
                    for (int x = 0; x < width; ++x) {
                        const std::uint32_t pixel = pixels[x];
                        const std::uint32_t a = pixel >> 24;
                        if (a == 255) {
                            band.straight[static_cast<std::size_t>(x)] = pixel;
                        } else if (a == 0) {
                            band.straight[static_cast<std::size_t>(x)] = 0;
                        } else {
                            if (pixel != previous) {
                                const std::uint8_t* undo = components + a * 256;
                                previous = pixel;
                                previousStraight = a << 24 | std::uint32_t{undo[pixel >> 16 & 0xFF]} << 16
                                    | std::uint32_t{undo[pixel >> 8 & 0xFF]} << 8 | undo[pixel & 0xFF];
                            }
                            band.straight[static_cast<std::size_t>(x)] = previousStraight;
                        }
                    }
                    straight = band.straight.data();
                }
                const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(straight)};
                const int strides[1] = {static_cast<int>(rowBytes)};
                std::uint8_t* destination[4] = {planeRow(0, y), planeRow(1, y), planeRow(2, y), planeRow(3, y)};
                sws_scale(band.sws.get(), planes, strides, 0, 1, destination, picture->linesize);
                // swscale leaves the alpha plane to us: 8-bit alpha widened to the 10-bit plane.
                auto* alpha = reinterpret_cast<std::uint16_t*>(destination[3]);
                for (int x = 0; x < width; ++x) {
                    const unsigned a = straight[x] >> 24;
                    alpha[x] = static_cast<std::uint16_t>(a << 2 | a >> 6);
                }
                converted = y;
            }
            if (clearedBits)
                std::memset(clearedBits + y * sourceStride, 0, rowBytes);
        }
    });
}

void MovieWriter::writePicture(const AVFrame& picture, std::int64_t index)
{
    if (finished_ || picture.format != picture_->format || picture.width != video_.width
        || picture.height != video_.height)
        fail(ExportError::pixelBufferAppendFailed);
    if (av_frame_ref(given_.get(), &picture) < 0)
        fail(ExportError::pixelBufferAllocationFailed);
    AVFrame* frame = given_.get();
    frame->color_primaries = Rec709::primaries;
    frame->color_trc = Rec709::transfer;
    frame->colorspace = Rec709::matrix;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->pts = index * video_.timing.value;
    lastDrawnFormat_.reset();
    if (hasAlpha(video_.codec))
        sent_.push_back({index, 0});
    try {
        encodePicture(frame);
    } catch (...) {
        av_frame_unref(frame);
        throw;
    }
    av_frame_unref(frame);
}

void MovieWriter::writeSound(const AVFrame* frame, std::optional<double> seconds)
{
    if (!soundCodec_ || finished_ || !frame)
        return;
    AVCodecContext* sound = soundCodec_.get();
    if (seconds && !swr_ && *seconds > 0 && std::isfinite(*seconds)) {
        // A film whose sound starts late: silence until it does (zero bytes, in 16-bit or float samples).
        constexpr int block = 4096;
        const int channels = sound->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(sound->sample_fmt) != 0;
        const auto planeBytes =
            static_cast<std::size_t>(block * av_get_bytes_per_sample(sound->sample_fmt) * (planar ? 1 : channels));
        std::vector<std::vector<std::uint8_t>> silence(static_cast<std::size_t>(planar ? channels : 1),
                                                       std::vector<std::uint8_t>(planeBytes, 0));
        std::vector<void*> planes;
        for (auto& plane : silence)
            planes.push_back(plane.data());
        auto silent = static_cast<std::int64_t>(std::llround(*seconds * sound->sample_rate));
        for (; silent > 0; silent -= block) {
            const int count = static_cast<int>(std::min<std::int64_t>(silent, block));
            if (av_audio_fifo_write(fifo_.get(), planes.data(), count) < 0)
                fail(ExportError::pixelBufferAppendFailed);
            encodeSound(false);
        }
    }
    if (!swr_) {
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &sound->ch_layout, sound->sample_fmt, sound->sample_rate, const_cast<AVChannelLayout*>(&frame->ch_layout),
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0
            || swr_init(resampler) < 0) {
            swr_free(&resampler);
            fail(ExportError::pixelBufferAppendFailed);
        }
        swr_.reset(resampler);
    }
    const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
    std::uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, sound->ch_layout.nb_channels, std::max(capacity, 1),
                                           sound->sample_fmt, 0) < 0)
        fail(ExportError::pixelBufferAllocationFailed);
    const int made = swr_convert(swr_.get(), converted, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    const int queued = made > 0 ? av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted), made) : made;
    av_freep(&converted[0]);
    av_freep(&converted);
    if (queued < 0)
        fail(ExportError::pixelBufferAppendFailed);
    encodeSound(false);
}

void MovieWriter::encodeSound(bool flush)
{
    AVCodecContext* sound = soundCodec_.get();
    const int frameSize = sound->frame_size > 0 ? sound->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        av_frame_unref(sound_.get());
        sound_->nb_samples = count;
        sound_->format = sound->sample_fmt;
        sound_->sample_rate = sound->sample_rate;
        if (av_channel_layout_copy(&sound_->ch_layout, &sound->ch_layout) < 0 || av_frame_get_buffer(sound_.get(), 0) < 0)
            fail(ExportError::pixelBufferAllocationFailed);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(sound_->data), count);
        sound_->pts = soundSamples_;
        soundSamples_ += count;
        encode(sound, soundStream_, sound_.get());
    }
}

void MovieWriter::finish()
{
    if (finished_)
        return;
    if (encoders_.empty()) {
        encode(videoCodec_.get(), videoStream_, nullptr);
    } else {
        if (open_)
            dispatch(std::move(open_), true);
        for (const auto& carrier : coding_)
            carrier->done.wait();
        writeCoded(true);
        coding_.clear();
    }
    if (soundCodec_) {
        encodeSound(true);
        encode(soundCodec_.get(), soundStream_, nullptr);
    }
    if (av_write_trailer(output_->format.get()) < 0) {
        rethrowWriteError();
        fail(ExportError::writerFinalizationFailed);
    }
    rethrowWriteError();
    if (timecode_) {
        const int patched = MovieTimecode::patchFlags(output_->file.path(), timecode_->flags,
                                                      [this](std::uint64_t offset, std::string_view bytes) {
                                                          output_->file.writeAt(offset, bytes);
                                                      });
        if (patched == 0)
            fail(ExportError::writerFinalizationFailed);
    }
    output_->file.finish();
    finished_ = true;
}
