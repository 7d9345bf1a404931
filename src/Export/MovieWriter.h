#pragma once

#include "Export/MovieTimecode.h"
#include "Export/VideoFrameTiming.h"
#include "Platform/FFmpegHandles.h"
#include "Platform/FileSystem.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <QImage>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The encoders an export can write a movie with.
enum class MovieVideoCodec { proRes4444, proRes422, h264, hevc };

// What the writer encodes the pictures with.
struct MovieVideoSettings {
    MovieVideoCodec codec = MovieVideoCodec::proRes4444;
    int width = 0;
    int height = 0;
    VideoFrameTiming timing;
    bool fastStart = false; // the movie header before the samples, for streaming
    // x264 / x265 quality (constant rate factor) and speed preset.
    int crf = 18;
    std::string preset = "medium";
    // What the export holds at once besides the writer (frames drawn, decoded and composited ahead), in bytes:
    // the encoder's threads and look-ahead are chosen so the whole stays within memoryBudget().
    double heldBesides = 0;
};

// The sound track, when the movie has one: AAC or 16-bit PCM at the source's rate and layout.
struct MovieAudioSettings {
    bool pcm = false;
    int sampleRate = 48000;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
};

// Writes one QuickTime movie: pictures given as premultiplied ARGB32 images, optional sound given as
// decoded frames, an optional one-sample timecode track, every picture tagged Rec.709. The file is
// made new at `path` and removed again unless finish() succeeds. Used from one thread at a time.
class MovieWriter {
public:
    // Throws ExportError::assetWriterInitializationFailed when the encoder refuses the settings,
    // ExportErrors::outOfMemory() when it cannot open for lack of memory, or the file error when
    // `path` cannot be created (nothing is made then).
    MovieWriter(const std::filesystem::path& path, const MovieVideoSettings& video,
                const std::optional<MovieAudioSettings>& audio = std::nullopt,
                const std::optional<MovieTimecode::Sample>& timecode = std::nullopt);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Encodes picture `index` (shown at index × frame duration). The image must have the movie's size.
    // Throws ExportError::pixelBufferAppendFailed when the encoder refuses it, or the file error.
    void writePicture(const QImage& image, std::int64_t index);
    // The same, leaving the image fully transparent (every pixel zero) for the next drawing: each row is
    // cleared right after it was read, where a separate clearing would pass over the whole image again.
    void writePictureClearing(QImage& image, std::int64_t index);
    // The same for a picture already in the encoder's own format (pictureFormat()) and the movie's size,
    // Rec.709 at video levels.
    void writePicture(const AVFrame& picture, std::int64_t index);
    AVPixelFormat pictureFormat() const { return static_cast<AVPixelFormat>(picture_->format); }
    // Encodes decoded sound (any sample format, rate and layout) that follows what came before. The first
    // sound starts at `seconds` into the movie when given: silence goes before it.
    void writeSound(const AVFrame* frame, std::optional<double> seconds = std::nullopt);
    // Drains the encoders and completes the file. Throws ExportError::writerFinalizationFailed or the file error.
    void finish();

    // The most an export writing pictures of this size may hold resident: 600 MB at 1920 x 1080, 1.5 GB at
    // 3840 x 2160, in proportion to the pixels between and beyond.
    static double memoryBudget(int width, int height)
    {
        return 300e6 + 144.7 * static_cast<double>(width) * height;
    }
    // The encoder's threads and the x264 / x265 parameters that bound what it keeps, within the budget. ProRes
    // codes `threads` x `bands` carriers at once, each of a band's rows, each with `sliceThreads`.
    struct EncoderPlan {
        int threads = 0;
        int bands = 1;
        int sliceThreads = 1;
        std::string parameters;
    };
    static EncoderPlan encoderPlan(const MovieVideoSettings& video);

    // Whether the movie keeps its alpha channel.
    static bool hasAlpha(MovieVideoCodec codec) { return codec == MovieVideoCodec::proRes4444; }

private:
    struct Output;
    struct RowEncoder;
    struct Carrier;
    struct Pending;
    void encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    // Writes one packet of `stream` and, for the pictures, those that repeat it after it.
    void writePacket(AVCodecContext* codec, AVStream* stream, bool draining);
    // Encodes a picture (its rows given to the encoder's own carriers for ProRes).
    void encodePicture(const AVFrame* frame);
    // Gives a filled carrier to the next encoder, once that encoder is done with the oldest carrier.
    void dispatch(std::shared_ptr<Carrier> carrier, bool draining);
    // Writes, in order, every picture whose rows are all coded (all of them when draining).
    void writeCoded(bool draining);
    void encodeSound(bool flush);
    void rethrowWriteError();
    // Makes picture_ a buffer of its own to draw into, from the pool.
    void writablePicture();
    void writeImage(const QImage& image, std::int64_t index, QImage* clearing);
    // Converts an ARGB32 picture, straight or premultiplied, into picture_ for the alpha codec, band by band at once.
    void convertWithAlpha(const QImage& image, QImage* clearing);

    std::unique_ptr<Output> output_;
    MovieVideoSettings video_;
    std::optional<MovieTimecode::Sample> timecode_;
    ffmpeg::CodecContext videoCodec_;
    ffmpeg::CodecContext soundCodec_;
    // ProRes codes each row of macroblocks on its own (its quantisers follow from its pixels and the bit budget of
    // the picture's size class, its slices are coded each on its own): a picture's rows are copied into carriers,
    // frames of whole rows as many as keep the picture's size class, coded by a few encoders at once, and the
    // picture's frame is made of its rows' slices. A row equal to one already in the open carrier (transparent
    // rows, a bar from top to bottom, the same rows in the next picture) is coded once. Each carrier coded at once
    // holds an output buffer sized for the profile's largest frame, so the budget allows few at once.
    std::vector<std::unique_ptr<RowEncoder>> encoders_;
    std::size_t nextEncoder_ = 0;
    std::deque<std::shared_ptr<Carrier>> coding_; // given to the encoders, in order
    std::shared_ptr<Carrier> open_;               // being filled
    std::deque<Pending> pending_;                 // pictures sent, in order, until written
    int carrierRows_ = 0;                         // rows of macroblocks a carrier holds
    ffmpeg::BufferPool carrierPool_;
    int carrierStrides_[4] = {};
    std::size_t carrierOffsets_[4] = {};
    AVStream* videoStream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    ffmpeg::Sws sws_;
    ffmpeg::Swr swr_;
    ffmpeg::Frame picture_ = ffmpeg::makeFrame();
    ffmpeg::BufferPool picturePool_; // picture_'s buffers, given back by the encoder once it is done with them
    int pictureStrides_[4] = {};
    std::size_t pictureOffsets_[4] = {};
    ffmpeg::Frame given_ = ffmpeg::makeFrame(); // a picture handed in the encoder's format, while it is sent
    ffmpeg::Frame sound_ = ffmpeg::makeFrame();
    ffmpeg::Packet packet_ = ffmpeg::makePacket();
    // The alpha codec's pictures are converted in bands of rows at once, row by row, each band with a
    // converter of its own: with nothing blended or subsampled between rows, a row comes out as the whole
    // picture's conversion gives it, and a row like the one before needs no conversion of its own.
    struct AlphaBand {
        int top = 0;
        int height = 0;
        ffmpeg::Sws sws;                      // of one row
        std::vector<std::uint32_t> straight;  // the row with its alpha undone
        std::vector<std::uint32_t> last;      // the pixels of the last row converted
    };
    std::vector<AlphaBand> alphaBands_;
    // ProRes codes each picture on its own, so a picture drawn exactly as the one before gives the same bytes:
    // it is written again rather than encoded again. The last picture drawn for the alpha codec (its pixels and
    // whether they were premultiplied), and for each picture sent to the encoder, in order, the pictures after
    // it that repeat it.
    bool repeatsPrevious(const QImage& image, std::int64_t index);
    std::vector<std::uint32_t> lastDrawn_;
    std::optional<QImage::Format> lastDrawnFormat_;
    struct Sent {
        std::int64_t index = 0;
        int repeats = 0;
    };
    std::deque<Sent> sent_;
    ffmpeg::Packet repeat_ = ffmpeg::makePacket();
    struct FifoDeleter {
        void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
    };
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_; // sound waiting for a whole encoder frame
    std::int64_t soundSamples_ = 0; // written so far, the next frame's pts
    bool finished_ = false;
};
