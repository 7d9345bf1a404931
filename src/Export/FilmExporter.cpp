#include "Export/FilmExporter.h"

#include "Export/ExportDestination.h"
#include "Export/ExportError.h"
#include "Export/MovieTimecode.h"
#include "Export/MovieWriter.h"
#include "Export/VideoFrameTiming.h"
#include "Matroska/MatroskaIndex.h"
#include "Platform/FilmReader.h"
#include "Platform/FrameGrid.h"
#include "Platform/SerialQueue.h"

extern "C" {
}

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace FilmExporter {

Error failure(const std::string& message) { return Error(Error::Domain::filmExporter, 1, message); }

void protectSource(const std::filesystem::path& film, const std::filesystem::path& destination)
{
    if (destination.empty() || !destination.has_filename())
        throw failure("Choose a new output file.");
    std::error_code error;
    const bool same = std::filesystem::absolute(film, error) == std::filesystem::absolute(destination, error)
        || std::filesystem::equivalent(film, destination, error);
    if (same)
        throw failure("Choose a different filename. The reference film cannot be replaced.");
}

namespace {

// What the export reads from the film's streams beyond its facts.
struct StreamFacts {
    double duration = 0;  // the longest picture or sound track, in the tracks' own time scales
    // Film seconds in which the picture track has pictures; empty when the track does not say.
    double picturesFrom = 0;
    double picturesUntil = 0;
};

StreamFacts streamFacts(const FilmMediaAsset& asset, const FilmInfo& info)
{
    StreamFacts facts;
    const auto input = asset.openInput();
    AVFormatContext* context = input->context();
    const AVStream* video = context->streams[info.videoStream];
    // The movie header rounds its duration up to its own coarser time scale; the tracks know better. A
    // track that starts after zero ends its duration after that start.
    std::vector<int> streams = info.audioStreams;
    streams.push_back(info.videoStream);
    for (int index : streams) {
        const AVStream* stream = context->streams[index];
        if (stream->duration <= 0 || stream->duration == AV_NOPTS_VALUE)
            continue;
        const double end = stream->start_time != AV_NOPTS_VALUE
            ? info.filmTime(stream->start_time + stream->duration, stream->time_base)
            : static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        facts.duration = std::max(facts.duration, end);
    }
    if (!(facts.duration > 0))
        facts.duration = info.duration;
    if (video->duration > 0 && video->duration != AV_NOPTS_VALUE) {
        const std::int64_t first = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        // Placed as the pictures themselves are, so the first one shows from where the track starts.
        facts.picturesFrom = info.pictureTime(first);
        facts.picturesUntil = info.pictureTime(first + video->duration);
    }
    return facts;
}

// Decodes the chosen audio track's packets for the writer.
class SoundDecoder {
public:
    SoundDecoder(const AVCodecParameters* parameters, AVRational timeBase, const FilmInfo& info)
        : timeBase_(timeBase), info_(info)
    {
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        codec_.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), parameters) < 0
            || avcodec_open2(codec_.get(), decoder, nullptr) < 0)
            throw failure("The film audio could not be prepared.");
        codec_->pkt_timebase = timeBase;
    }

    // Decodes a packet (null drains) and hands every frame to the writer.
    void decode(const AVPacket* packet, MovieWriter& writer)
    {
        if (avcodec_send_packet(codec_.get(), packet) < 0 && packet)
            return; // a damaged packet costs its own sound only
        while (avcodec_receive_frame(codec_.get(), frame_.get()) >= 0) {
            const std::int64_t pts = frame_->best_effort_timestamp;
            writer.writeSound(frame_.get(), pts != AV_NOPTS_VALUE ? std::optional(info_.filmTime(pts, timeBase_))
                                                                  : std::nullopt);
            av_frame_unref(frame_.get());
        }
    }

private:
    AVRational timeBase_;
    const FilmInfo& info_;
    ffmpeg::CodecContext codec_;
    ffmpeg::Frame frame_ = ffmpeg::makeFrame();
};

MovieVideoCodec videoCodec(FilmExportCodec codec)
{
    switch (codec) {
    case FilmExportCodec::h264:
        return MovieVideoCodec::h264;
    case FilmExportCodec::hevc:
        return MovieVideoCodec::hevc;
    case FilmExportCodec::proRes422:
        return MovieVideoCodec::proRes422;
    }
    return MovieVideoCodec::h264;
}

// What one frame shows of the film: a picture kept decoded, a converted one, or neither (black).
struct FilmPicture {
    std::shared_ptr<const AVFrame> decoded;
    QImage image;
};

// Composites frames ahead on the compositing thread while the frame before is encoded: the film's picture
// is read and the overlay drawn and laid over it there, the picture source and the renderer called on that
// one thread in frame order, so the encoding thread only feeds the encoder. The slots are used in turn, so the
// compositing can run up to two frames ahead (riding out a moment without a processor) and a frame stays
// valid while it is encoded.
class FramesAhead {
public:
    static constexpr int depth = 3; // slots: the frame being encoded and two composited ahead
    // The film's picture at a frame, asked for in frame order.
    using Pictures = std::function<FilmPicture(std::int64_t index)>;

    FramesAhead(Pictures pictures, const FilmOverlayCompositor::Render& render, const FilmPictureGeometry& geometry,
                QSize size, bool yuvMovie)
        : pictures_(std::move(pictures)), render_(render), geometry_(geometry), size_(size), yuvMovie_(yuvMovie)
    {
        if (render_)
            overlay_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }

    // Starts compositing frame `index`, shown at `seconds`, into the next slot; at most depth - 1 frames may
    // be started and not yet taken.
    void start(std::int64_t index, double seconds)
    {
        Slot* slot = &slots_[started_++ % depth];
        auto done = std::make_shared<std::promise<void>>();
        pending_.push_back(done->get_future());
        queue_.async([this, slot, index, seconds, done] {
            try {
                compose(*slot, seconds, pictures_(index));
            } catch (...) {
                done->set_exception(std::current_exception());
                return;
            }
            done->set_value();
        });
    }

    // The earliest frame started and not yet taken, once composited, in YUV or in RGB; valid until start()
    // is called depth times more.
    struct Frame {
        const AVFrame* yuv = nullptr;
        const QImage* rgb = nullptr;
    };
    Frame take()
    {
        std::future<void> done = std::move(pending_.front());
        pending_.pop_front();
        done.get();
        return slots_[taken_++ % depth].frame;
    }

private:
    struct Slot {
        FilmOverlayCompositor compositor;
        Frame frame;
    };

    void compose(Slot& slot, double seconds, const FilmPicture& film)
    {
        const QImage* overlay = nullptr;
        if (render_) {
            if (!overlayClear_)
                overlay_.fill(Qt::transparent);
            overlayClear_ = false;
            render_(seconds, overlay_);
            overlay = &overlay_;
        }
        if (film.decoded || (film.image.isNull() && yuvMovie_)) {
            if (render_) {
                slot.frame = {&slot.compositor.composeClearing(film.decoded.get(), size_, overlay_), nullptr};
                overlayClear_ = true;
            } else {
                slot.frame = {&slot.compositor.compose(film.decoded.get(), size_, nullptr), nullptr};
            }
        } else
            slot.frame = {nullptr, &slot.compositor.compose(film.image.isNull() ? nullptr : &film.image, geometry_,
                                                             size_, overlay)};
    }

    const Pictures pictures_;
    const FilmOverlayCompositor::Render& render_;
    const FilmPictureGeometry geometry_;
    const QSize size_;
    const bool yuvMovie_;
    Slot slots_[depth];
    // The overlay of the frame being composited: it is drawn and laid over the film in one go, so one serves
    // every slot, and stays in the cache from one frame to the next.
    QImage overlay_;
    bool overlayClear_ = false; // left transparent by the last frame's blending
    std::int64_t started_ = 0;
    std::int64_t taken_ = 0;
    std::deque<std::future<void>> pending_;
    // Last, so it is joined (finishing a frame under way) before the slots go.
    SerialQueue queue_{"com.qorvane.Velmora.film-compositor"};
};

} // namespace

void exportFilm(const Request& request, const FilmOverlayCompositor::Render& render, const Progress& progress,
                const Cancelled& cancelled)
{
    protectSource(request.film, request.destination);
    const auto timing = VideoFrameTiming::make(request.frameRate);
    if (!timing)
        throw ExportErrors::make(ExportError::invalidFrameRate);
    if (request.width <= 0 || request.height <= 0)
        throw ExportErrors::make(ExportError::assetWriterInitializationFailed);

    std::shared_ptr<FilmMediaAsset> asset;
    try {
        asset = FilmMediaAsset::open(request.film);
    } catch (const Error&) {
        throw;
    } catch (const MatroskaFailure& refused) {
        // The Matroska reader's sentence says what is wrong with the film and what to do.
        throw Error(Error::Domain::file, Error::FileCode::readCorruptFile, refused.errorDescription());
    } catch (...) {
        throw failure("The film could not be prepared.");
    }
    const FilmInfo info = FilmInfo::load(*asset);
    if (info.videoStream < 0)
        throw failure("The film has no video track.");
    if (!std::isfinite(info.duration) || info.duration <= 0)
        throw failure("The film duration is unavailable.");
    const int tracks = static_cast<int>(info.audioStreams.size());
    // A film without sound gives a silent movie whatever track is asked for; a missing track of one with sound is an error.
    if (tracks > 0 && request.audioTrackIndex >= tracks)
        throw failure("The selected film audio track is unavailable.");
    const int audioTrack = request.audioTrackIndex < tracks ? request.audioTrackIndex : -1;

    const StreamFacts facts = streamFacts(*asset, info);
    const double duration = facts.duration;
    const auto frames = timing->frameCount(duration);
    if (!frames)
        throw ExportErrors::make(ExportError::invalidFrameRate);

    FilmPictureGeometry geometry;
    geometry.width = info.width;
    geometry.height = info.height;
    geometry.pixelAspect = info.displayAspect > 0 ? info.displayAspect * info.height / info.width : 1;
    geometry.rotation = info.rotation;
    const QSize size(request.width, request.height);

    // The H.264 and HEVC movies store 8-bit 4:2:0 YUV: a film picture that already fills the frame in that
    // form stays in it, and the overlay is blended into it there.
    const bool yuvMovie = request.codec == FilmExportCodec::h264 || request.codec == FilmExportCodec::hevc;
    FilmReader::KeepsDecoded keepsDecoded;
    if (yuvMovie)
        keepsDecoded = [geometry, size](const AVFrame& picture) {
            return FilmOverlayCompositor::fillsAsItIs(picture, geometry, size);
        };
    FilmReader reader(asset, audioTrack, std::move(keepsDecoded));
    const std::optional<MediaTimeReference> start = request.timeReference ? request.timeReference : reader.startTimecode();

    std::optional<MovieTimecode::Sample> timecode;
    if (start)
        timecode = MovieTimecode::sample(*start, timing->frameTime(*frames));

    MovieVideoSettings video;
    video.codec = videoCodec(request.codec);
    video.width = request.width;
    video.height = request.height;
    video.timing = *timing;
    video.fastStart = request.codec != FilmExportCodec::proRes422;
    video.crf = request.crf;
    video.preset = request.preset;
    // The frames composited ahead, the overlay drawn and the picture converted for the encoder (in RGB at most),
    // and the film's pictures decoding and converting (a frame-threaded decoder holds some dozens).
    video.heldBesides = (FramesAhead::depth + 2) * 4.0 * request.width * request.height
        + 64.0 * info.width * info.height;
    std::optional<MovieAudioSettings> audio;
    std::optional<SoundDecoder> sound;
    if (const AVCodecParameters* parameters = reader.audioParameters()) {
        MovieAudioSettings settings;
        settings.pcm = request.codec == FilmExportCodec::proRes422;
        settings.sampleRate = parameters->sample_rate > 0 ? parameters->sample_rate : 48000;
        if (parameters->ch_layout.nb_channels > 0)
            av_channel_layout_default(&settings.layout, parameters->ch_layout.nb_channels);
        audio = settings;
        sound.emplace(parameters, reader.audioTimeBase(), info);
    }

    const double encodeShare = timecode ? 0.9 : 1.0;
    ExportDestination::writeReplacing(request.destination, [&](const std::filesystem::path& temporary) {
        std::optional<FilmReader::Frame> shown; // the latest picture at or before the frame's time
        std::optional<FilmReader::Frame> next;
        bool reading = false; // whether the first picture was read
        // The film's picture at frame `index`; the reader only moves forwards.
        const auto pictureAt = [&](std::int64_t index) {
            if (!reading) {
                next = reader.nextFrame();
                reading = true;
            }
            const double t = timing->frameTime(index);
            while (next && FrameGrid::begun(next->time, t)) {
                shown = std::move(next);
                next = reader.nextFrame();
            }
            // Before the first picture and after the last one has ended the film has nothing to show. A track cut
            // between two frames (by stream copy) outlasts its last picture by less than a frame: the player
            // shows that picture to the track's end, and so does the export.
            const double shownUntil = shown ? shown->time + std::max(shown->duration, timing->seconds()) : 0;
            const bool heldToTheEnd = shown && !next && facts.picturesUntil - shownUntil < timing->seconds() - 1e-9;
            const bool inside = shown && (t < shownUntil - 1e-9 || (heldToTheEnd && t < facts.picturesUntil - 1e-9));
            if (inside)
                return FilmPicture{shown->decoded, shown->image};
            // Where the picture track has pictures, none decoded is damage, not the film's end.
            if (t >= facts.picturesFrom - 1e-6 && t < facts.picturesUntil - 1e-6)
                throw failure("A frame of the reference film could not be decoded.");
            return FilmPicture{};
        };
        bool soundEnded = !sound;
        const std::int64_t total = *frames;
        // The pictures are read on the compositing thread; the sound stays on this one, read through an
        // input of its own. The first frames are read and composited while the encoder opens.
        FramesAhead ahead(pictureAt, render, geometry, size, yuvMovie);
        for (std::int64_t i = 0; i < std::min<std::int64_t>(FramesAhead::depth - 1, total); ++i)
            ahead.start(i, timing->frameTime(i));
        MovieWriter writer(temporary, video, audio, timecode);
        for (std::int64_t i = 0; i < total; ++i) {
            if (cancelled && cancelled())
                throw ExportErrors::make(ExportError::cancelled);
            const double t = timing->frameTime(i);
            const FramesAhead::Frame frame = ahead.take();
            if (i + FramesAhead::depth - 1 < total)
                ahead.start(i + FramesAhead::depth - 1, timing->frameTime(i + FramesAhead::depth - 1));
            if (frame.yuv)
                writer.writePicture(*frame.yuv, i);
            else
                writer.writePicture(*frame.rgb, i);
            // The sound up to the end of this frame, cut at the movie's end.
            const double soundUntil = std::min(t + timing->seconds(), duration);
            while (!soundEnded) {
                auto packet = reader.nextAudioPacket();
                if (!packet || packet->time >= duration) {
                    soundEnded = true;
                    break;
                }
                sound->decode(packet->packet.get(), writer);
                if (packet->time >= soundUntil)
                    break;
            }
            if (progress && ((i + 1) % 10 == 0 || i + 1 == total))
                progress(encodeShare * static_cast<double>(i + 1) / static_cast<double>(total));
        }
        if (sound)
            sound->decode(nullptr, writer);
        if (cancelled && cancelled())
            throw ExportErrors::make(ExportError::cancelled);
        writer.finish();
        if (start)
            MovieTimecode::verify(temporary, *start);
        // The last moment a cancel keeps the destination as it was.
        if (cancelled && cancelled())
            throw ExportErrors::make(ExportError::cancelled);
        if (start && progress)
            progress(1.0);
    });
}

} // namespace FilmExporter
