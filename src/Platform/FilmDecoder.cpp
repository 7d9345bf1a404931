#include "Platform/FilmDecoder.h"

namespace {

ffmpeg::CodecContext openDecoder(const AVStream* stream, const std::string& filmName, bool threaded)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw corruptFilm(filmName, "uses a format Velmora cannot decode (" +
                                               std::string(avcodec_get_name(stream->codecpar->codec_id)) + ").");
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        throw corruptFilm(filmName, "could not be prepared for decoding. Choose another film.");
    context->pkt_timebase = stream->time_base;
    if (threaded) {
        context->thread_count = 0;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw corruptFilm(filmName, "could not be decoded. It may be damaged; choose another film.");
    return context;
}

} // namespace

FilmDecoder::FilmDecoder(const FilmMediaAsset& asset, int audioTrack)
    : input_(asset.openInput()), info_(FilmInfo::read(*input_, asset))
{
    AVFormatContext* context = input_->context();
    if (audioTrack >= 0 && audioTrack < static_cast<int>(info_.audioStreams.size())) {
        audioTrack_ = audioTrack;
        audioStream_ = info_.audioStreams[static_cast<size_t>(audioTrack)];
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const bool used = static_cast<int>(i) == info_.videoStream || static_cast<int>(i) == audioStream_;
        context->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    video_ = openDecoder(context->streams[info_.videoStream], asset.displayName(), true);
    if (audioStream_ >= 0)
        audio_ = openDecoder(context->streams[audioStream_], asset.displayName(), false);
    if (!packet_ || !frame_)
        throw corruptFilm(asset.displayName(), "could not be decoded: out of memory.");
}

FilmDecoder::~FilmDecoder() = default;

void FilmDecoder::seek(double seconds)
{
    AVFormatContext* context = input_->context();
    av_seek_frame(context, info_.videoStream, info_.videoTimestamp(seconds), AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(video_.get());
    if (audio_)
        avcodec_flush_buffers(audio_.get());
    draining_ = false;
    pendingPacket_ = false;
    av_packet_unref(packet_.get());
}

bool FilmDecoder::receive(AVCodecContext* codec, int stream, Kind kind, Output& output)
{
    if (!codec || avcodec_receive_frame(codec, frame_.get()) != 0)
        return false;
    std::int64_t timestamp = frame_->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE)
        timestamp = frame_->pts;
    output.kind = kind;
    output.frame = frame_.get();
    output.time = timestamp == AV_NOPTS_VALUE
                      ? 0
                      : info_.filmTime(timestamp, input_->context()->streams[stream]->time_base);
    return true;
}

FilmDecoder::Output FilmDecoder::next()
{
    Output output;
    av_frame_unref(frame_.get());
    for (;;) {
        if (receive(video_.get(), info_.videoStream, Kind::video, output)
            || receive(audio_.get(), audioStream_, Kind::audio, output))
            return output;
        if (draining_)
            return Output{};
        if (!pendingPacket_) {
            const int result = av_read_frame(input_->context(), packet_.get());
            if (result < 0) {
                // The end, or a read error of a damaged file: drain what the decoders still hold.
                draining_ = true;
                avcodec_send_packet(video_.get(), nullptr);
                if (audio_)
                    avcodec_send_packet(audio_.get(), nullptr);
                continue;
            }
        }
        AVCodecContext* codec = packet_->stream_index == info_.videoStream ? video_.get()
                                : packet_->stream_index == audioStream_   ? audio_.get()
                                                                          : nullptr;
        // A full decoder keeps the packet until its frames have been taken.
        pendingPacket_ = codec && avcodec_send_packet(codec, packet_.get()) == AVERROR(EAGAIN);
        if (!pendingPacket_)
            av_packet_unref(packet_.get());
    }
}
