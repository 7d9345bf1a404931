#include "Platform/FilmDecoder.h"

#include "Platform/FrameGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

ffmpeg::CodecContext openDecoder(const AVCodecParameters* parameters, AVRational timeBase, const std::string& filmName,
                                 bool threaded)
{
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        throw corruptFilm(filmName, "uses a format Velmora cannot decode (" +
                                               std::string(avcodec_get_name(parameters->codec_id)) + ").");
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0)
        throw corruptFilm(filmName, "could not be prepared for decoding. Choose another film.");
    context->pkt_timebase = timeBase;
    if (threaded) {
        context->thread_count = 0;
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw corruptFilm(filmName, "could not be decoded. It may be damaged; choose another film.");
    return context;
}

// Whether an H.264 packet holds only slices no other picture refers to (nal_ref_idc 0).
bool disposableH264(const AVPacket* packet, const AVCodecParameters* parameters)
{
    const std::uint8_t* data = packet->data;
    const int size = packet->size;
    const bool lengthPrefixed = parameters->extradata_size >= 5 && parameters->extradata[0] == 1;
    const int lengthSize = lengthPrefixed ? (parameters->extradata[4] & 3) + 1 : 0;
    bool slices = false;
    int offset = 0;
    while (offset < size) {
        int start = 0, end = 0;
        if (lengthPrefixed) {
            if (offset + lengthSize > size)
                return false;
            std::int64_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[offset + i];
            start = offset + lengthSize;
            if (length <= 0 || start + length > size)
                return false;
            end = start + static_cast<int>(length);
        } else {
            // Annex B: the unit starts after 00 00 01 and runs to the next start code.
            int found = -1;
            for (int i = offset; i + 2 < size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                    found = i + 3;
                    break;
                }
            if (found < 0)
                break;
            start = found;
            end = size;
            for (int i = start; i + 2 < size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                    end = i;
                    break;
                }
        }
        if (start < end) {
            const int type = data[start] & 0x1f;
            if (type >= 1 && type <= 5) {
                if ((data[start] >> 5) & 3)
                    return false;
                slices = true;
            }
        }
        offset = end;
    }
    return slices;
}

// Whether an HEVC packet holds only pictures no later picture refers to: every slice is a sub-layer non-reference
// picture (TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved even types up to 14) of the highest temporal
// sub-layer, which the sample description must state. Length-prefixed packets only.
bool disposableHEVC(const AVPacket* packet, const AVCodecParameters* parameters)
{
    if (parameters->extradata_size < 23 || parameters->extradata[0] != 1)
        return false;
    const int temporalLayers = (parameters->extradata[21] >> 3) & 7;
    const int lengthSize = (parameters->extradata[21] & 3) + 1;
    if (temporalLayers == 0)
        return false; // the layer count is unknown
    const std::uint8_t* data = packet->data;
    const int size = packet->size;
    bool slices = false;
    for (int offset = 0; offset < size;) {
        if (offset + lengthSize > size)
            return false;
        std::int64_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | data[offset + i];
        const int start = offset + lengthSize;
        if (length < 2 || start + length > size)
            return false;
        const int type = (data[start] >> 1) & 0x3f;
        const int temporalId = (data[start + 1] & 7) - 1;
        if (type < 32) { // a slice
            if (type > 14 || type % 2 != 0 || temporalId != temporalLayers - 1)
                return false;
            slices = true;
        }
        offset = start + static_cast<int>(length);
    }
    return slices;
}

} // namespace

FilmDecoder::FilmDecoder(const FilmMediaAsset& asset, int audioTrack, const std::function<bool()>& cancelled,
                         bool playsOn)
    : source_(asset.source()), input_(asset.openInput(cancelled)), info_(FilmInfo::read(*input_, asset)),
      playsOn_(playsOn)
{
    AVFormatContext* context = input_->context();
    if (audioTrack >= 0 && audioTrack < static_cast<int>(info_.audioStreams.size())) {
        audioTrack_ = audioTrack;
        audioStream_ = info_.audioStreams[static_cast<size_t>(audioTrack)];
    }
    // Sound stored away from its pictures is read through an input of its own, else one reader would reach it
    // only after the pictures it lies behind.
    // It is opened when sound is first wanted, so a first picture never waits for it.
    if (audioStream_ >= 0 && asset.readsSoundApart())
        openAudioInput_ = asset.inputOpener();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const bool used = static_cast<int>(i) == info_.videoStream
                          || (!openAudioInput_ && static_cast<int>(i) == audioStream_);
        context->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVStream* video = context->streams[info_.videoStream];
    single_ = openDecoder(video->codecpar, video->time_base, asset.displayName(), false);
    filmName_ = asset.displayName();
    if (audioStream_ >= 0)
        audio_ = openDecoder(context->streams[audioStream_]->codecpar, context->streams[audioStream_]->time_base,
                             asset.displayName(), false);
    if (!packet_ || !frame_)
        throw corruptFilm(asset.displayName(), "could not be decoded: out of memory.");
}

FilmDecoder::~FilmDecoder()
{
    if (videoOpening_.valid())
        videoOpening_.wait();
    // The next reader of this film starts from these inputs rather than parsing the film again, and is shown
    // the picture this one was shown first without decoding it.
    if (input_ && firstPicture_)
        input_->firstPicture() = std::move(firstPicture_);
    FilmMediaAsset::recycleInput(std::move(input_));
    FilmMediaAsset::recycleInput(std::move(audioInput_));
}

void FilmDecoder::seek(double seconds)
{
    AVFormatContext* context = input_->context();
    seekTimestamp_ = info_.videoTimestamp(seconds);
    // A time before the first picture is the first picture's: no packet holds an earlier one, and waiting
    // for it would decode the whole film.
    const std::int64_t firstPicture = context->streams[info_.videoStream]->start_time;
    if (firstPicture != AV_NOPTS_VALUE)
        seekTimestamp_ = std::max(seekTimestamp_, firstPicture);
    // A target found to need an earlier key frame starts there again, so no picture after it is passed over.
    const std::int64_t from = seekTimestamp_ == earlierStart_.first ? earlierStart_.second : seekTimestamp_;
    av_seek_frame(context, info_.videoStream, from, AVSEEK_FLAG_BACKWARD);
    if (openAudioInput_) {
        audioSeek_ = seconds;
        if (audioInput_)
            seekAudioInput();
        videoRead_ = audioRead_ = -std::numeric_limits<double>::infinity();
        videoEnded_ = audioEnded_ = false;
    }
    if (video_)
        avcodec_flush_buffers(video_.get());
    avcodec_flush_buffers(single_.get());
    if (audio_)
        avcodec_flush_buffers(audio_.get());
    draining_ = false;
    pendingPacket_ = false;
    latestBeforeTarget_ = std::numeric_limits<std::int64_t>::min();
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
    if (timestamp == AV_NOPTS_VALUE)
        output.time = 0;
    else if (kind == Kind::video)
        output.time = info_.pictureTime(timestamp);
    else
        output.time = info_.filmTime(timestamp, input_->context()->streams[stream]->time_base);
    return true;
}

void FilmDecoder::openThreadedVideo()
{
    if (video_ || videoOpening_.valid())
        return;
    // A threaded decoder starts a thread per core, which takes longer than decoding a picture: it opens on a
    // worker, from its own copy of the stream's parameters.
    const AVStream* video = input_->context()->streams[info_.videoStream];
    std::shared_ptr<AVCodecParameters> parameters(avcodec_parameters_alloc(),
                                                  [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    if (!parameters || avcodec_parameters_copy(parameters.get(), video->codecpar) < 0)
        throw corruptFilm(filmName_, "could not be decoded: out of memory.");
    videoOpening_ = std::async(std::launch::async, [parameters, timeBase = video->time_base, name = filmName_] {
        return openDecoder(parameters.get(), timeBase, name, true);
    });
}

AVCodecContext* FilmDecoder::threadedVideo()
{
    openThreadedVideo();
    if (videoOpening_.valid())
        video_ = videoOpening_.get(); // throws when it could not be opened
    return video_.get();
}

FilmDecoder::Output FilmDecoder::next(const Interrupt& interrupted)
{
    Output output;
    av_frame_unref(frame_.get());
    AVCodecContext* const video = threadedVideo();
    for (;;) {
        if (receive(video, info_.videoStream, Kind::video, output)
            || receive(audio_.get(), audioStream_, Kind::audio, output))
            return output;
        if (draining_)
            return Output{};
        if (interrupted && interrupted())
            return Output{Kind::interrupted};
        if (!pendingPacket_) {
            const int result = readPacket();
            if (result < 0) {
                throwSourceFailure();
                // The end, or a read error of a damaged file: drain what the decoders still hold.
                draining_ = true;
                avcodec_send_packet(video, nullptr);
                if (audio_)
                    avcodec_send_packet(audio_.get(), nullptr);
                continue;
            }
        }
        if (!pendingPacket_ && skippable(packet_.get())) {
            av_packet_unref(packet_.get());
            continue;
        }
        AVCodecContext* codec = packet_->stream_index == info_.videoStream ? video
                                : packet_->stream_index == audioStream_   ? audio_.get()
                                                                          : nullptr;
        // A full decoder keeps the packet until its frames have been taken.
        pendingPacket_ = codec && avcodec_send_packet(codec, packet_.get()) == AVERROR(EAGAIN);
        if (!pendingPacket_)
            av_packet_unref(packet_.get());
    }
}

void FilmDecoder::throwSourceFailure() const
{
    if (const auto reason = source_ ? source_->failure() : std::nullopt)
        throw Error(Error::Domain::file, Error::FileCode::readUnknown, *reason);
}

void FilmDecoder::seekAudioInput()
{
    if (!audioSeek_)
        return;
    const AVRational base = audioInput_->context()->streams[audioStream_]->time_base;
    av_seek_frame(audioInput_->context(), audioStream_, std::llround((*audioSeek_ + info_.origin) / av_q2d(base)),
                  AVSEEK_FLAG_BACKWARD);
}

int FilmDecoder::readPacket()
{
    if (!openAudioInput_)
        return av_read_frame(input_->context(), packet_.get());
    if (!audioInput_) {
        try {
            audioInput_ = openAudioInput_();
        } catch (const std::exception&) {
            audioEnded_ = true; // the pictures play on without their sound
        }
        if (audioInput_) {
            AVFormatContext* context = audioInput_->context();
            for (unsigned i = 0; i < context->nb_streams; ++i)
                context->streams[i]->discard = static_cast<int>(i) == audioStream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
            seekAudioInput();
        }
    }
    // Pictures and sound read apart: take from whichever is behind, so both advance together.
    while (!(videoEnded_ && audioEnded_)) {
        const bool sound = audioInput_ && !audioEnded_ && (videoEnded_ || audioRead_ <= videoRead_);
        FilmInput& input = sound ? *audioInput_ : *input_;
        if (av_read_frame(input.context(), packet_.get()) < 0) {
            (sound ? audioEnded_ : videoEnded_) = true;
            continue;
        }
        const std::int64_t timestamp = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
        if (timestamp != AV_NOPTS_VALUE)
            (sound ? audioRead_ : videoRead_) =
                static_cast<double>(timestamp) * av_q2d(input.context()->streams[packet_->stream_index]->time_base);
        return 0;
    }
    return AVERROR_EOF;
}

bool FilmDecoder::skippable(const AVPacket* packet)
{
    if (packet->stream_index != info_.videoStream || seekTimestamp_ == AV_NOPTS_VALUE || packet->pts == AV_NOPTS_VALUE)
        return false;
    // A picture ends where the next one in presentation order starts, which a packet's duration (the step of its
    // decode time) does not tell when pictures differ in length: a picture is over before the target once a
    // later one at or before the target has been read. Such a picture that nothing refers to needs no decoding.
    if (packet->pts <= seekTimestamp_)
        latestBeforeTarget_ = std::max(latestBeforeTarget_, packet->pts);
    return packet->pts < latestBeforeTarget_ && disposable(packet);
}

bool FilmDecoder::disposable(const AVPacket* packet) const
{
    const AVCodecParameters* parameters = input_->context()->streams[info_.videoStream]->codecpar;
    switch (single_->codec_id) {
    case AV_CODEC_ID_H264: return disposableH264(packet, parameters);
    case AV_CODEC_ID_HEVC: return disposableHEVC(packet, parameters);
    default: return false;
    }
}

bool FilmDecoder::soonerOnOneThread(std::int64_t landed) const
{
    // Only a QuickTime movie's index lists every picture; other demuxers may know their key frames alone.
    AVFormatContext* context = input_->context();
    if (landed == AV_NOPTS_VALUE || !context->iformat || !std::strstr(context->iformat->name, "mov"))
        return false;
    AVStream* stream = context->streams[info_.videoStream];
    // The index is in decode order by decode time: the last picture decoded no earlier than the target is at
    // most the target's own decode delay past it. The key frame is the one the seek landed on, not the last one
    // decoded before the target's time: a key frame decoded just before the pictures shown ahead of it would
    // count the whole group of pictures before it as a single picture.
    const int picture = av_index_search_timestamp(stream, seekTimestamp_, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    const int key = av_index_search_timestamp(stream, landed, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (picture < 0 || key < 0 || picture < key)
        return false;
    // A few pictures of any size; or more, when together they hold at most a 1080p picture's pixels and 64 KiB
    // (a small film's whole group of pictures decodes in a fraction of a millisecond). A thread per core takes
    // longer to start than one thread takes to decode that much; heavily compressed pictures cost their bytes
    // more than their pixels.
    constexpr int fewPictures = 4;
    constexpr std::int64_t pixelBudget = 1920 * 1080;
    constexpr std::int64_t byteBudget = 64 * 1024;
    if (picture - key < fewPictures)
        return true;
    const std::int64_t pixels = static_cast<std::int64_t>(info_.width) * info_.height;
    if ((static_cast<std::int64_t>(picture - key) + 1) * pixels > pixelBudget)
        return false;
    std::int64_t bytes = 0;
    for (int i = key; i <= picture && bytes <= byteBudget; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i))
            bytes += entry->size;
    return bytes <= byteBudget;
}

FilmDecoder::Output FilmDecoder::decodePictureAt(double seconds, const Interrupt& interrupted)
{
    // The picture an earlier reader of the film was shown first, when this is the same first picture: the
    // decoder is left as decoding it would have left it.
    if (const auto& kept = input_->firstPicture(); !pictureDecoded_ && kept && kept->seconds == seconds) {
        earlierStart_ = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
        seek(seconds);
        earlierStart_ = kept->seekFrom;
        pictureDecoded_ = true;
        av_frame_unref(frame_.get());
        if (av_frame_ref(frame_.get(), kept->frame.get()) == 0) {
            if (playsOn_)
                openThreadedVideo();
            return Output{Kind::video, frame_.get(), kept->time};
        }
    }
    const bool first = !pictureDecoded_;
    Output output = decodePicture(seconds, interrupted);
    if (first && output.kind == Kind::video && ffmpeg::bufferBytes(output.frame) <= FilmInput::Picture::bytesLimit)
        if (ffmpeg::Frame copy(av_frame_clone(output.frame)); copy)
            firstPicture_ = FilmInput::Picture{seconds, output.time, earlierStart_, std::move(copy)};
    // Playing on needs the threaded decoder: it opens after the picture, which it would only have slowed down.
    if (playsOn_)
        openThreadedVideo();
    return output;
}

FilmDecoder::Output FilmDecoder::decodePicture(double seconds, const Interrupt& interrupted)
{
    earlierStart_ = {AV_NOPTS_VALUE, AV_NOPTS_VALUE};
    seek(seconds);
    // The first picture, when little lies between it and its key frame, decodes sooner on one thread than a
    // threaded decoder starts its threads and fills them; both decoders give the same pictures. Later pictures,
    // and one whose group of pictures turns out to need the group before, use the threaded decoder. Where the
    // seek landed is known once its first picture is read.
    std::int64_t landed = AV_NOPTS_VALUE;
    if (!pictureDecoded_)
        landed = readLandingPicture();
    // Not playing on, the first picture is decoded on one thread unless it turns out to need an earlier group.
    AVCodecContext* decoder =
        !pictureDecoded_ && (!playsOn_ || soonerOnOneThread(landed)) ? single_.get() : threadedVideo();
    pictureDecoded_ = true;
    const AVStream* stream = input_->context()->streams[info_.videoStream];
    if (stream->start_time != AV_NOPTS_VALUE)
        seconds = std::max(seconds, info_.pictureTime(stream->start_time));
    std::int64_t previous = AV_NOPTS_VALUE;
    for (;; landed = AV_NOPTS_VALUE) {
        Output output = decodeAfterSeek(decoder, seconds, interrupted, landed);
        // In an open group of pictures the key frame a seek lands on can be shown after the target, whose
        // picture then needs the group before: start again one key frame earlier.
        if (output.kind != Kind::video || FrameGrid::begun(output.time, seconds) || landed == AV_NOPTS_VALUE
            || (previous != AV_NOPTS_VALUE && landed >= previous))
            return output;
        previous = landed;
        if (av_seek_frame(input_->context(), info_.videoStream, landed - 1, AVSEEK_FLAG_BACKWARD) < 0)
            return output;
        earlierStart_ = {seekTimestamp_, landed - 1};
        latestBeforeTarget_ = std::numeric_limits<std::int64_t>::min();
        avcodec_flush_buffers(decoder);
        decoder = threadedVideo();
        pendingPacket_ = false;
        av_packet_unref(packet_.get());
    }
}

std::int64_t FilmDecoder::readLandingPicture()
{
    while (av_read_frame(input_->context(), packet_.get()) >= 0) {
        if (packet_->stream_index == info_.videoStream) {
            skippable(packet_.get()); // a key frame: never passed over, but a picture read at or before the target
            pendingPacket_ = true; // decodeAfterSeek sends it first
            return packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
        }
        av_packet_unref(packet_.get());
    }
    return AV_NOPTS_VALUE; // decodeAfterSeek meets the end itself
}

FilmDecoder::Output FilmDecoder::decodeAfterSeek(AVCodecContext* decoder, double seconds, const Interrupt& interrupted,
                                                 std::int64_t& landed)
{
    ffmpeg::Frame picked = ffmpeg::makeFrame();
    double pickedTime = 0;
    bool havePicked = false, targetSent = false, draining = false, sent = false;
    for (;;) {
        while (avcodec_receive_frame(decoder, frame_.get()) == 0) {
            std::int64_t timestamp = frame_->best_effort_timestamp;
            if (timestamp == AV_NOPTS_VALUE)
                timestamp = frame_->pts;
            const double time = timestamp == AV_NOPTS_VALUE ? 0 : info_.pictureTime(timestamp);
            if (!havePicked || FrameGrid::begun(time, seconds)) {
                av_frame_unref(picked.get());
                av_frame_move_ref(picked.get(), frame_.get());
                pickedTime = time;
                havePicked = true;
            }
            av_frame_unref(frame_.get());
        }
        if (draining)
            break;
        if (interrupted && interrupted()) {
            avcodec_flush_buffers(decoder);
            pendingPacket_ = false;
            av_packet_unref(packet_.get());
            return Output{Kind::interrupted};
        }
        if (!pendingPacket_) {
            const bool read = !targetSent && av_read_frame(input_->context(), packet_.get()) >= 0;
            if (!targetSent && !read)
                throwSourceFailure();
            if (!read) {
                // Every picture the target needs is in: drain the decoder rather than feed it further.
                avcodec_send_packet(decoder, nullptr);
                draining = true;
                continue;
            }
            if (packet_->stream_index != info_.videoStream || skippable(packet_.get())) {
                av_packet_unref(packet_.get());
                continue;
            }
            // Decode times only grow, and no picture is shown before it is decoded: from a packet decoded after
            // the target on, every picture is shown after it, so every picture the target needs is in.
            if (sent && packet_->dts != AV_NOPTS_VALUE && packet_->dts > seekTimestamp_) {
                av_packet_unref(packet_.get());
                targetSent = true;
                continue;
            }
            if (landed == AV_NOPTS_VALUE)
                landed = packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts;
        }
        const std::int64_t dts = packet_->dts, pts = packet_->pts;
        const std::int64_t duration = packet_->duration;
        pendingPacket_ = avcodec_send_packet(decoder, packet_.get()) == AVERROR(EAGAIN);
        if (pendingPacket_)
            continue;
        av_packet_unref(packet_.get());
        sent = true;
        // Without decode times, a picture whose stored duration holds the target is taken as the last one needed.
        targetSent = dts == AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && duration > 0 && pts <= seekTimestamp_
                     && seekTimestamp_ < pts + duration;
    }
    // Drained: the decoder starts afresh, and the caller seeks again to go on from here.
    avcodec_flush_buffers(decoder);
    pendingPacket_ = false;
    av_frame_unref(frame_.get());
    if (!havePicked)
        return Output{};
    av_frame_move_ref(frame_.get(), picked.get());
    return Output{Kind::video, frame_.get(), pickedTime};
}
