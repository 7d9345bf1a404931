#include "Platform/FilmReader.h"

#include "Platform/QuickTimeTimecode.h"

FilmReader::FilmReader(std::shared_ptr<FilmMediaAsset> asset, int audioTrack)
    : asset_(std::move(asset)), decoder_(*asset_, -1), converter_(true, 4)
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

FilmReader::~FilmReader() = default;

std::optional<MediaTimeReference> FilmReader::startTimecode() const
{
    return QuickTimeTimecode::readStart(*asset_->source());
}

double FilmReader::lastDuration(const AVFrame* frame) const
{
    const double stored = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(info().videoTimeBase) : 0;
    return stored > 0 ? stored : 1.0 / info().frameRate;
}

bool FilmReader::decodeAhead()
{
    for (;;) {
        const auto output = decoder_.next();
        if (output.kind == FilmDecoder::Kind::end)
            return false;
        if (output.kind != FilmDecoder::Kind::video)
            continue;
        av_frame_unref(ahead_.get());
        av_frame_move_ref(ahead_.get(), output.frame);
        aheadTime_ = output.time;
        return true;
    }
}

std::optional<FilmReader::Frame> FilmReader::nextFrame()
{
    if (!haveAhead_)
        haveAhead_ = decodeAhead();
    ffmpeg::Frame current = ffmpeg::makeFrame();
    for (;;) {
        if (!haveAhead_)
            return std::nullopt;
        av_frame_move_ref(current.get(), ahead_.get());
        const double time = aheadTime_;
        haveAhead_ = decodeAhead();
        const double end = haveAhead_ ? aheadTime_ : time + lastDuration(current.get());
        if (skipBefore_ >= 0 && end <= skipBefore_ && haveAhead_) {
            av_frame_unref(current.get());
            continue;
        }
        skipBefore_ = -1;
        Frame frame{converter_.convert(current.get()), time, end - time};
        if (frame.image.isNull())
            throw corruptFilm(asset_->displayName(), "has a picture that could not be converted.");
        return frame;
    }
}

void FilmReader::seek(double seconds)
{
    decoder_.seek(seconds);
    haveAhead_ = false;
    skipBefore_ = seconds + 1e-6;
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
    return std::nullopt;
}
