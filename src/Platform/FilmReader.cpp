/*
 * Hands out a film's pictures one by one as the caller pulls them, and one audio track's packets
 * through an input of its own. A decoded picture first waits in `staged_` until the next one's
 * time is known, then moves to `submitted_`, where it is converted on the queue unless the caller
 * keeps it decoded. `nextFrame` takes the front and refills, so the successor's time gives the
 * duration. `seek` empties both stages and moves the decoder alone; the audio packets go on from
 * where they were.
 */
#include "Platform/FilmReader.h"

#include "Platform/FrameGrid.h"
#include "Platform/QuickTimeTimecode.h"

FilmReader::FilmReader(std::shared_ptr<FilmMediaAsset> asset, int audioTrack, KeepsDecoded keepsDecoded)
    : asset_(std::move(asset)), decoder_(*asset_, -1), converter_(true, 4), keepsDecoded_(std::move(keepsDecoded)),
      conversionQueue_(std::make_unique<SerialQueue>("com.qorvane.Velmora.film-reader"))
{
    const auto& streams = decoder_.info().audioStreams;
    if (audioTrack >= 0 && audioTrack < static_cast<int>(streams.size())) {
        audioInput_ = asset_->openInput();
        audioStream_ = streams[static_cast<size_t>(audioTrack)];
        AVFormatContext* context = audioInput_->context();
        for (unsigned i = 0; i < context->nb_streams; ++i)
            context->streams[i]->discard = static_cast<int>(i) == audioStream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

FilmReader::~FilmReader()
{
    drain();
    conversionQueue_.reset();
    FilmMediaAsset::recycleInput(std::move(audioInput_));
}

std::optional<MediaTimeReference> FilmReader::startTimecode() const
{
    return QuickTimeTimecode::readStart(*asset_->source());
}

void FilmReader::submit(Picture picture)
{
    // A kept picture never gets a future, and `nextFrame` and `drain` tell it from a converted one
    // by that.
    if (keepsDecoded_ && keepsDecoded_(*picture.frame)) {
        submitted_.push_back(std::move(picture));
        return;
    }
    // A packaged task can only be moved, so it is shared to let the queued lambda be copied. An
    // exception from the conversion is held in the future and thrown by `get()` in `nextFrame`.
    auto task = std::make_shared<std::packaged_task<QImage()>>(
        [this, frame = picture.frame] { return converter_.convert(frame.get()); });
    picture.image = task->get_future();
    conversionQueue_->async([task] { (*task)(); });
    submitted_.push_back(std::move(picture));
}

void FilmReader::fill()
{
    // With pictures at 0, 0.04 and 0.08, the first pass stages 0, the second submits 0, the third
    // submits 0.04 and leaves 0.08 staged.
    while (!ended_ && submitted_.size() < 2) {
        const auto output = decoder_.next();
        if (output.kind == FilmDecoder::Kind::audio)
            continue;
        if (output.kind == FilmDecoder::Kind::end) {
            ended_ = true;
            // No successor can rule the last picture out, so a seek past the end still yields it.
            if (staged_)
                submit(std::move(*staged_));
            staged_.reset();
            break;
        }
        Picture picture;
        picture.frame.reset(av_frame_alloc(), [](AVFrame* frame) { av_frame_free(&frame); });
        av_frame_move_ref(picture.frame.get(), output.frame);
        picture.time = output.time;
        const double stored = picture.frame->pkt_duration * av_q2d(info().videoTimeBase);
        picture.storedDuration = stored > 0 ? stored : 1.0 / info().frameRate;
        // A picture whose successor starts at or before the seek target is never shown.
        if (staged_ && !(skipBefore_ >= 0 && picture.time <= skipBefore_))
            submit(std::move(*staged_));
        // Overwriting drops a staged picture that was skipped. At 25 frames a second, after a seek
        // to 1.0, 0.96 goes when 1.0 arrives, and 1.0 is submitted when 1.04 does.
        staged_ = std::move(picture);
    }
}

std::optional<FilmReader::Frame> FilmReader::nextFrame()
{
    fill();
    if (submitted_.empty())
        return std::nullopt;
    skipBefore_ = -1;
    Picture picture = std::move(submitted_.front());
    submitted_.pop_front();
    // Refilled before the duration is worked out, since the successor may not have been decoded
    // yet.
    fill();
    const double end = !submitted_.empty() ? submitted_.front().time
                       : staged_           ? staged_->time
                                           : picture.time + picture.storedDuration;
    if (!picture.image.valid())
        return Frame{{}, std::move(picture.frame), picture.time, end - picture.time};
    Frame frame{picture.image.get(), nullptr, picture.time, end - picture.time};
    if (frame.image.isNull())
        throw corruptFilm(asset_->displayName(), "has a picture that could not be converted.");
    return frame;
}

void FilmReader::drain()
{
    // Queued conversions use `converter_` through `this`, so they are waited for, not abandoned.
    for (auto& picture : submitted_)
        if (picture.image.valid())
            picture.image.wait();
    submitted_.clear();
    staged_.reset();
}

void FilmReader::seek(double seconds)
{
    drain();
    // The picture seek finds an earlier key frame when the one a plain seek lands on is shown after the
    // target (B-frames, open groups of pictures); the seek that follows starts from there.
    decoder_.decodePictureAt(seconds);
    decoder_.seek(seconds);
    ended_ = false;
    // The same test as `FrameGrid::begun`: a picture starting up to a microsecond after the target
    // counts as begun.
    skipBefore_ = seconds + FrameGrid::tolerance;
}

const AVCodecParameters* FilmReader::audioParameters() const
{
    return audioInput_ ? audioInput_->context()->streams[audioStream_]->codecpar : nullptr;
}

AVRational FilmReader::audioTimeBase() const
{
    return audioInput_ ? audioInput_->context()->streams[audioStream_]->time_base : AVRational{1, 1};
}

std::optional<FilmReader::AudioPacket> FilmReader::nextAudioPacket()
{
    if (!audioInput_)
        return std::nullopt;
    AudioPacket result{ffmpeg::makePacket()};
    while (av_read_frame(audioInput_->context(), result.packet.get()) >= 0) {
        if (result.packet->stream_index == audioStream_) {
            const auto pts = result.packet->pts != AV_NOPTS_VALUE ? result.packet->pts : result.packet->dts;
            result.time = pts == AV_NOPTS_VALUE ? 0 : info().filmTime(pts, audioTimeBase());
            return result;
        }
        av_packet_unref(result.packet.get());
    }
    // `av_read_frame` is negative at the end and on an error alike; a failure recorded by the
    // source tells them apart.
    if (const auto reason = asset_->source()->failure())
        throw Error(Error::Domain::file, Error::FileCode::readUnknown, *reason);
    return std::nullopt;
}
