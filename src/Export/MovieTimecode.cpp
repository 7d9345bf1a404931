/*
 * Turns a start time into the single sample of a QuickTime timecode track, and copies a movie's
 * video and audio packets unchanged into a new file that carries such a track. The sample is
 * worked out first, since it supplies the track's rate before the header is written and its
 * payload afterwards. Its flags take another route: once the movie is finished and closed, the
 * boxes are walked and the flags are written over the bytes in the timecode description. The
 * result is then reopened and its start compared with the one asked for.
 */
#include "Export/MovieTimecode.h"

#include "Export/ExportError.h"
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FFmpegHandles.h"
#include "Platform/FileSystem.h"
#include "Platform/FrameGrid.h"
#include "Platform/QuickTimeTimecode.h"
#include "Show/ShowTimecode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>
#include <cmath>

namespace MovieTimecode {

// Throws invalidFrameRate for values a timecode track cannot state. With a frame lasting
// 1001/30000 s, a start of 3600 s is frame 107892, the quanta are 30 and a film of 10 s lasts
// 300000 units.
Sample sample(const MediaTimeReference& reference, double duration)
{
    const auto invalid = [] { return ExportErrors::make(ExportError::invalidFrameRate); };
    if (!std::isfinite(reference.seconds) || reference.seconds < 0 || !std::isfinite(duration) || duration <= 0)
        throw invalid();
    if (reference.dropFrame && !ShowTimecode::supportsDropFrame(reference.frameRate))
        throw invalid();
    const auto timing = VideoFrameTiming::make(reference.frameRate);
    if (!timing)
        throw invalid();
    const double rate = timing->rate();
    const auto frame = static_cast<double>(
        FrameGrid::frameAt(reference.seconds, AVRational{timing->timescale, static_cast<int>(timing->value)}));
    // The track stores the frame number in four bytes as a signed integer, so anything larger must
    // be refused before the cast. Written as a negation, the test also refuses a value that is not
    // a number.
    if (!(frame <= 2147483647.0))
        throw invalid();
    // Quanta are the whole frames counted per timecode second: 29.97 rounds to 30. The true rate
    // stays in frameDuration.
    const double quanta = std::round(rate);
    if (!(quanta >= 1 && quanta <= 4294967295.0))
        throw invalid();
    Sample result;
    result.frameNumber = static_cast<std::int32_t>(frame);
    result.frameDuration = *timing;
    result.quanta = static_cast<std::uint32_t>(quanta);
    result.flags = 2u | (reference.dropFrame ? 1u : 0u);
    // At least one unit, so that a very short film does not round to an empty sample.
    result.duration = std::max<std::int64_t>(std::llround(duration * timing->timescale), 1);
    return result;
}

// Must run before the movie's header is written, as streams cannot be added later. The movie owns
// the returned stream. The sample's flags are not passed on here; patchFlags puts them in
// afterwards.
AVStream* addTrack(AVFormatContext* movie, const Sample& sample)
{
    AVStream* track = avformat_new_stream(movie, nullptr);
    if (!track || sample.frameDuration.value <= 0 || sample.frameDuration.value > std::numeric_limits<int>::max())
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    track->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    track->codecpar->codec_tag = MKTAG('t', 'm', 'c', 'd');
    // The muxer takes the description's time scale from the time base and its frame duration and
    // quanta from the rate.
    track->time_base = AVRational{1, sample.frameDuration.timescale};
    track->avg_frame_rate = AVRational{sample.frameDuration.timescale, static_cast<int>(sample.frameDuration.value)};
    return track;
}

// Needs the header already written. One packet at time 0 spans the whole film, and its payload is
// the start frame as a big-endian 32-bit number: frame 86400 becomes 00 01 51 80.
void writeSample(AVFormatContext* movie, AVStream* track, const Sample& sample)
{
    ffmpeg::Packet packet = ffmpeg::makePacket();
    if (av_new_packet(packet.get(), 4) < 0)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    const auto number = static_cast<std::uint32_t>(sample.frameNumber);
    for (int i = 0; i < 4; ++i)
        packet->data[i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
    packet->stream_index = track->index;
    packet->pts = 0;
    packet->dts = 0;
    // Writing the header may replace the time base set in addTrack, so the duration is converted
    // to whatever the track has now.
    packet->duration = av_rescale_q(sample.duration, AVRational{1, sample.frameDuration.timescale}, track->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    if (av_interleaved_write_frame(movie, packet.get()) < 0)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
}

namespace {

// A read-only view of a movie file for walking its boxes.
class BoxReader {
public:
    explicit BoxReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw Error::fromErrno(errno, path);
    }
    ~BoxReader() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it twice.
    BoxReader(const BoxReader&) = delete;
    BoxReader& operator=(const BoxReader&) = delete;

    std::uint64_t size() const { return static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END)); }
    // A short read counts as a failure, so callers do not look at a partly filled buffer.
    bool read(std::uint64_t offset, std::uint8_t* data, std::size_t count) const
    {
        return FileSystem::readAt(fd_, offset, data, count) == count;
    }

private:
    int fd_;
};

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

struct Box {
    std::uint64_t start = 0;   // the box's first byte
    std::uint64_t content = 0; // after its header
    std::uint64_t end = 0;
    std::array<char, 4> type{};
};

// The boxes directly inside [begin, end).
std::vector<Box> children(const BoxReader& file, std::uint64_t begin, std::uint64_t end)
{
    // A box starts with a 32-bit size that includes its header, then a four-character type. On an
    // unreadable or impossible box the walk stops and returns the boxes found so far.
    std::vector<Box> boxes;
    std::uint64_t at = begin;
    while (at + 8 <= end) {
        std::uint8_t header[16];
        if (!file.read(at, header, 8))
            break;
        Box box;
        box.start = at;
        std::uint64_t size = bigEndian(header, 4);
        std::copy(header + 4, header + 8, box.type.begin());
        box.content = at + 8;
        // A size of 1 means that the real size follows the type as 64 bits, making the header 16
        // bytes long; a size of 0 means that the box runs to the end of its parent.
        if (size == 1) {
            if (!file.read(at + 8, header + 8, 8))
                break;
            size = bigEndian(header + 8, 8);
            box.content = at + 16;
        } else if (size == 0) {
            size = end - at;
        }
        // A size smaller than the header would put the box's end before its content.
        if (size < box.content - at || at + size > end)
            break;
        box.end = at + size;
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

bool isType(const Box& box, const char* type) { return std::equal(box.type.begin(), box.type.end(), type); }

} // namespace

// Returns how many timecode descriptions were patched. The file is only read here; the caller's
// callback does the writing. Four bytes replace four bytes, so no box moves and offsets found
// earlier stay right.
int patchFlags(const std::filesystem::path& path, std::uint32_t flags,
               const std::function<void(std::uint64_t offset, std::string_view bytes)>& write)
{
    const BoxReader file(path);
    int patched = 0;
    // Held in a std::function so that the lambda can call itself by name. It descends only through
    // the containers that lead to the sample descriptions.
    const std::function<void(std::uint64_t, std::uint64_t)> walk = [&](std::uint64_t begin, std::uint64_t end) {
        for (const Box& box : children(file, begin, end)) {
            if (isType(box, "moov") || isType(box, "trak") || isType(box, "mdia") || isType(box, "minf")
                || isType(box, "stbl")) {
                walk(box.content, box.end);
            } else if (isType(box, "stsd")) {
                // Version, flags and the entry count come before the descriptions.
                for (const Box& entry : children(file, box.content + 8, box.end)) {
                    // Six reserved bytes, the data reference index and four more reserved bytes, then the flags.
                    if (!isType(entry, "tmcd") || entry.end < entry.content + 16)
                        continue;
                    const char bytes[4] = {static_cast<char>(flags >> 24), static_cast<char>(flags >> 16),
                                           static_cast<char>(flags >> 8), static_cast<char>(flags)};
                    // The flags follow 6 + 2 + 4 = 12 bytes of content and take four more, hence
                    // the minimum of 16 checked above.
                    write(entry.content + 12, std::string_view(bytes, 4));
                    ++patched;
                }
            }
        }
    };
    walk(0, file.size());
    return patched;
}

// Compares the timecodes as text, not the seconds: the track stores a whole frame number, so a
// start that fell between two frames does not read back as exactly the same seconds.
void verify(const std::filesystem::path& movie, const MediaTimeReference& reference)
{
    const auto asset = FilmMediaAsset::open(movie);
    const std::optional<MediaTimeReference> written = QuickTimeTimecode::readStart(*asset->source());
    if (!written
        || ShowTimecode::string(written->seconds, written->frameRate, written->dropFrame)
            != ShowTimecode::string(reference.seconds, reference.frameRate, reference.dropFrame))
        throw Error(Error::Domain::filmExporter, 1, "The exported timecode could not be verified.");
}

void copyWithTimecode(const std::filesystem::path& source, const std::filesystem::path& to,
                      const MediaTimeReference& reference, const std::function<bool()>& cancelled,
                      const std::function<void(double)>& progress)
{
    const auto asset = FilmMediaAsset::open(source);
    const auto input = asset->openInput();
    AVFormatContext* in = input->context();
    // The container states its duration in units of 1/AV_TIME_BASE s. An unknown one becomes 0,
    // which sample refuses, so such a source fails before any file is created.
    const double duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0;
    const Sample timecode = sample(reference, duration);

    // The file handle is closed before the context that points to it is freed. After a normal
    // finish pb is already null and only the freeing remains.
    struct OutputDeleter {
        void operator()(AVFormatContext* context) const
        {
            if (context && context->pb)
                avio_closep(&context->pb);
            avformat_free_context(context);
        }
    };
    // Removes the new file unless the copy is kept.
    struct Removal {
        const std::filesystem::path& path;
        bool keep = false;
        ~Removal()
        {
            // The overload with an error code does not throw on a failed removal, which matters in
            // a destructor that may run while another exception is unwinding.
            std::error_code ignored;
            if (!keep)
                std::filesystem::remove(path, ignored);
        }
    };
    // Checked before Removal exists, so a file already at the path is refused instead of being
    // deleted on the way out.
    if (std::filesystem::exists(to))
        throw Error::fromErrno(EEXIST, to);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", to.c_str()) < 0 || !raw)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    std::unique_ptr<AVFormatContext, OutputDeleter> out(raw);
    // Output index for each input stream, -1 for those left out: video, subtitles, audio gives 0,
    // -1, 1.
    std::vector<int> mapping(in->nb_streams, -1);
    bool hasVideo = false;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* parameters = in->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* stream = avformat_new_stream(out.get(), nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0)
            throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
        // The tag belongs to the source's container; zero lets the muxer choose the one that fits
        // QuickTime.
        stream->codecpar->codec_tag = 0;
        stream->time_base = in->streams[i]->time_base;
        hasVideo = hasVideo || parameters->codec_type == AVMEDIA_TYPE_VIDEO;
        mapping[i] = stream->index;
    }
    if (!hasVideo)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    AVStream* track = addTrack(out.get(), timecode);
    Removal removal{to};
    if (avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out.get(), nullptr) < 0)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);
    writeSample(out.get(), track, timecode);
    ffmpeg::Packet packet = ffmpeg::makePacket();
    while (av_read_frame(in, packet.get()) >= 0) {
        if (cancelled && cancelled())
            throw ExportErrors::make(ExportError::cancelled);
        const int from = packet->stream_index;
        // A skipped packet must be released here, whereas the interleaved write below takes over
        // the reference of those it is given.
        if (from < 0 || from >= static_cast<int>(mapping.size()) || mapping[from] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational inBase = in->streams[from]->time_base;
        // Uses the timestamp while it is still in the input's time base, so it has to come before
        // the rescaling. Clamped because timestamps can be negative or run past the stated
        // duration.
        if (progress && duration > 0 && packet->pts != AV_NOPTS_VALUE)
            progress(std::clamp(static_cast<double>(packet->pts) * av_q2d(inBase) / duration, 0.0, 1.0));
        packet->stream_index = mapping[from];
        av_packet_rescale_ts(packet.get(), inBase, out->streams[mapping[from]]->time_base);
        // The byte position referred to the source file and means nothing in the new one.
        packet->pos = -1;
        if (av_interleaved_write_frame(out.get(), packet.get()) < 0)
            throw ExportErrors::make(ExportError::pixelBufferAppendFailed);
    }
    if (av_write_trailer(out.get()) < 0)
        throw ExportErrors::make(ExportError::writerFinalizationFailed);
    // Closing flushes the buffered output, so the box walk that follows sees the complete file.
    avio_closep(&out->pb);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error::fromErrno(errno, to);
    int patched = 0;
    try {
        patched = patchFlags(to, timecode.flags, [&](std::uint64_t offset, std::string_view bytes) {
            // Writes at an absolute offset through a descriptor separate from the one patchFlags
            // reads with. A partial write is treated as a failure.
            if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()))
                throw Error::fromErrno(errno, to);
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // Without a patched description the movie has no timecode track to carry the flags.
    if (patched == 0)
        throw ExportErrors::make(ExportError::writerFinalizationFailed);
    verify(to, reference);
    // Set only after the check has passed; any earlier exception, cancellation included, removes
    // the file.
    removal.keep = true;
    if (progress)
        progress(1.0);
}

} // namespace MovieTimecode
