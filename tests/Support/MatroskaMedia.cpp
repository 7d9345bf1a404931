/*
 * Makes Matroska films and encoded sound for tests with libavcodec and libavformat, and lists the
 * packets of a finished file. Pictures and tones are computed from a frame or sample number, and
 * encode() hands the resulting packets to a sink that either keeps their bytes or muxes them.
 * muxFilm encodes its whole length, while the two repeating muxers hold a short run of packets and
 * write it again and again with later timestamps. All three add their streams, open the file,
 * write the header, interleave by time and finish with the trailer, in that order. A libav error
 * passed to check() becomes an exception, and the owning handles then release what was opened.
 */
#include "Support/MatroskaMedia.h"

#include "Platform/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <memory>
#include <stdexcept>

namespace velmora::test {
namespace {

// FFmpegHandles has no owner for a muxing context: it closes its file and frees the context.
struct OutputDeleter {
    // avformat_free_context does not close the file, so the file has to go first.
    void operator()(AVFormatContext* f) const
    {
        // pb is still null when something throws before avio_open has succeeded; then only the
        // context is freed.
        if (f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using Codec = ffmpeg::CodecContext;
using Frame = ffmpeg::Frame;
using Packet = ffmpeg::Packet;

// libav reports failure as a negative number. Zero and positive results pass, so a call that
// returns a stream index can be checked the same way.
void check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
}

Codec openAudioEncoder(const std::string& name, int sampleRate, int channels)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec)
        throw std::runtime_error("no encoder " + name);
    Codec context(avcodec_alloc_context3(codec));
    // The encoder's first listed format is taken, so toneFrame must be able to write it, planar or
    // packed; it throws for a format it has no branch for.
    context->sample_fmt = codec->sample_fmts[0];
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->time_base = AVRational{1, sampleRate};
    // libavcodec marks some encoders, such as its DTS one, as experimental, and avcodec_open2
    // refuses those without this setting.
    context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    // Matroska keeps codec setup data in the track header, not in the packets. The flag makes the
    // encoder put it in extradata, and it must be set before avcodec_open2 for the later parameter
    // copy to find it.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // At 48 kHz an AC-3 frame of 1536 samples lasts 32 ms, so 192000 bit/s gives stereo packets of
    // 768 bytes.
    if (name == "ac3")
        context->bit_rate = channels > 2 ? 384000 : 192000;
    check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");
    return context;
}

// One frame of a sine tone (a different pitch per channel) in the encoder's sample format.
Frame toneFrame(AVCodecContext* context, std::int64_t firstSample)
{
    Frame frame(av_frame_alloc());
    frame->format = context->sample_fmt;
    // Encoders with a fixed frame size need exactly that many samples per frame. PCM encoders
    // report 0 and take any number, so 1024 is used for them.
    frame->nb_samples = context->frame_size > 0 ? context->frame_size : 1024;
    frame->sample_rate = context->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    // The buffer is sized from the format, sample count and channel layout, so these must be set
    // before this call.
    check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    const int channels = context->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const auto packed = av_get_packed_sample_fmt(format);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int j = 0; j < channels; ++j) {
            // Time counts from the start of the tone, not of the frame, so the wave runs on
            // without a jump from one frame to the next.
            const double t = static_cast<double>(firstSample + i) / context->sample_rate;
            const double v = 0.4 * std::sin(2 * M_PI * (220.0 * (j + 1)) * t);
            // Planar formats give each channel its own plane, while packed ones interleave all
            // channels in plane 0. In packed stereo, sample 10 of channel 1 sits at index 10 * 2 +
            // 1 = 21.
            const int index = planar ? i : i * channels + j;
            std::uint8_t* plane = frame->extended_data[planar ? j : 0];
            // Comparing the packed form lets one branch serve both layouts of a sample type, for
            // example FLT and FLTP.
            if (packed == AV_SAMPLE_FMT_FLT)
                reinterpret_cast<float*>(plane)[index] = static_cast<float>(v);
            else if (packed == AV_SAMPLE_FMT_S16)
                reinterpret_cast<std::int16_t*>(plane)[index] = static_cast<std::int16_t>(v * 32767);
            else if (packed == AV_SAMPLE_FMT_S32)
                reinterpret_cast<std::int32_t*>(plane)[index] = static_cast<std::int32_t>(v * 2147483647.0);
            else
                throw std::runtime_error("unexpected sample format");
        }
    }
    // The encoder's time base is one sample, so the number of the first sample is the timestamp.
    frame->pts = firstSample;
    return frame;
}

Codec openVideoEncoder(const FilmSpec& spec)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.video.c_str());
    if (!codec)
        throw std::runtime_error("no encoder " + spec.video);
    Codec context(avcodec_alloc_context3(codec));
    context->width = spec.width;
    context->height = spec.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, 1/24 s at 24 fps, which is why pictureFrame can use the picture's
    // index as its timestamp.
    context->time_base = AVRational{spec.rateDen, spec.rateNum};
    // Square pixels, as a camera or editor writes them; without it the muxer marks the display unit unknown.
    context->sample_aspect_ratio = AVRational{1, 1};
    context->framerate = AVRational{spec.rateNum, spec.rateDen};
    // A key picture comes at least every 12 pictures, so a run of 24 holds more than one; callers
    // read the key flag of each packet and do not assume it.
    context->gop_size = 12;
    context->max_b_frames = spec.maxBFrames;
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder's private options are read when it opens, so they have to be set before
    // avcodec_open2.
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    // x265 prints through its own logger, which the libav log level does not reach.
    if (spec.video == "libx265")
        av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
    // b-adapt=0 places B-frames in a fixed pattern whatever the pictures show. The string asks for
    // two of them for any positive maxBFrames.
    if (spec.maxBFrames > 0 && spec.video == "libx264")
        av_opt_set(context->priv_data, "x264-params", "bframes=2:b-adapt=0", 0);
    check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2 video");
    return context;
}

Frame pictureFrame(AVCodecContext* context, std::int64_t index)
{
    Frame frame(av_frame_alloc());
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer video");
    // In 4:2:0 both chroma planes have half the width and height: a 64x48 picture has 32x24
    // chroma.
    for (int plane = 0; plane < 3; ++plane) {
        const int h = plane == 0 ? frame->height : frame->height / 2;
        const int w = plane == 0 ? frame->width : frame->width / 2;
        // Rows are linesize bytes apart, which may be more than the width because of padding. The
        // sum wraps to eight bits: x 60, y 40 in plane 0 of picture 0 gives 260, stored as 4. The
        // index adds 5 per picture, so the pattern comes back only after 256 pictures.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(x * 3 + y * 2 + index * 5 + plane * 40);
    }
    frame->pts = index;
    return frame;
}

// Sends frame (or null to drain) and hands every packet to sink.
template <typename Sink>
void encode(AVCodecContext* context, AVFrame* frame, Sink&& sink)
{
    // Every waiting packet is taken out after each send, so the encoder has room for the next
    // frame.
    check(avcodec_send_frame(context, frame), "avcodec_send_frame");
    Packet packet(av_packet_alloc());
    while (true) {
        const int result = avcodec_receive_packet(context, packet.get());
        // Both are normal ends: EAGAIN means the encoder wants another frame before it gives more,
        // and EOF means it is empty after the null frame.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        check(result, "avcodec_receive_packet");
        sink(packet.get());
        // The packet is reused for the next round, so a sink that wants the bytes afterwards must
        // copy or take them over within its call.
        av_packet_unref(packet.get());
    }
}

} // namespace

void quietFFmpeg()
{
    av_log_set_level(AV_LOG_QUIET);
}

std::vector<std::vector<std::uint8_t>> encodeAudioPackets(const std::string& encoder, int sampleRate, int channels,
                                                          int count)
{
    quietFFmpeg();
    Codec context = openAudioEncoder(encoder, sampleRate, channels);
    std::vector<std::vector<std::uint8_t>> packets;
    auto keep = [&](AVPacket* p) {
        // One frame can release several packets; the extra ones are dropped so that exactly count
        // are returned.
        if (static_cast<int>(packets.size()) < count)
            packets.emplace_back(p->data, p->data + p->size);
    };
    std::int64_t sample = 0;
    // The loop counts packets and not frames, because an encoder may take in frames before it
    // gives its first packet. A count of zero or less returns an empty list.
    while (static_cast<int>(packets.size()) < count) {
        Frame frame = toneFrame(context.get(), sample);
        sample += frame->nb_samples;
        encode(context.get(), frame.get(), keep);
    }
    return packets;
}

void muxFilm(const std::filesystem::path& path, const FilmSpec& spec)
{
    quietFFmpeg();
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), "alloc output");
    std::unique_ptr<AVFormatContext, OutputDeleter> output(raw);

    Codec video = openVideoEncoder(spec);
    AVStream* videoStream = avformat_new_stream(output.get(), nullptr);
    check(avcodec_parameters_from_context(videoStream->codecpar, video.get()), "video parameters");
    // This is only a wish: avformat_write_header may replace it, and the Matroska muxer works in
    // milliseconds. Timestamps are therefore rescaled to stream->time_base when packets are
    // written.
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = AVRational{spec.rateNum, spec.rateDen};
    videoStream->sample_aspect_ratio = AVRational{1, 1};

    Codec audio;
    AVStream* audioStream = nullptr;
    if (!spec.audio.empty()) {
        audio = openAudioEncoder(spec.audio, spec.sampleRate, spec.channels);
        audioStream = avformat_new_stream(output.get(), nullptr);
        check(avcodec_parameters_from_context(audioStream->codecpar, audio.get()), "audio parameters");
        audioStream->time_base = audio->time_base;
    }
    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    // Every stream must exist and the file must be open by now, since the header describes all
    // tracks.
    check(avformat_write_header(output.get(), nullptr), "write header");

    auto writer = [&](AVCodecContext* context, AVStream* stream) {
        // Computed after the header, when the stream's time base is final: a videoStart of 0.5 s
        // becomes 500 in milliseconds. Only pictures are shifted; the sound still starts at zero.
        const std::int64_t shift = stream == videoStream ? std::llround(spec.videoStart / av_q2d(stream->time_base)) : 0;
        return [&output, context, stream, shift](AVPacket* packet) {
            // Rescaling comes before the shift, because the shift is already in the stream's
            // units.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->pts += shift;
            packet->dts += shift;
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(output.get(), packet), "write frame");
        };
    };
    // Both encoders advance together so the muxer can interleave.
    std::int64_t picture = 0;
    std::int64_t sample = 0;
    const auto audioSamples = static_cast<std::int64_t>(spec.audioSeconds * spec.sampleRate);
    // Sound is made in whole frames, so it can run slightly past audioSeconds: 48000 samples in
    // frames of 1024 take 47 frames, or 48128 samples.
    while (picture < spec.frames || (audio && sample < audioSamples)) {
        const double videoTime = static_cast<double>(picture) * spec.rateDen / spec.rateNum;
        // Without sound the time is set beyond any picture, so the picture branch is always taken.
        const double audioTime = audio ? static_cast<double>(sample) / spec.sampleRate : 1e300;
        // The stream that is behind goes next. At 24 fps and 48 kHz with 1024-sample frames,
        // picture 1 is due at 0.0417 s, so two sound frames go out after picture 0 before the next
        // picture.
        if (picture < spec.frames && (videoTime <= audioTime || !audio || sample >= audioSamples)) {
            Frame frame = pictureFrame(video.get(), picture++);
            encode(video.get(), frame.get(), writer(video.get(), videoStream));
        } else {
            Frame frame = toneFrame(audio.get(), sample);
            sample += frame->nb_samples;
            encode(audio.get(), frame.get(), writer(audio.get(), audioStream));
        }
    }
    // Encoders can hold packets back until they are drained; these must be written before the
    // trailer closes the film.
    encode(video.get(), nullptr, writer(video.get(), videoStream));
    if (audio)
        encode(audio.get(), nullptr, writer(audio.get(), audioStream));
    check(av_write_trailer(output.get()), "write trailer");
}

// Adds the 48 kHz sound stream of `audio` after the streams added so far, opens `path` and writes the header.
AVStream* startWithSound(AVFormatContext* output, AVCodecContext* audio, const std::filesystem::path& path)
{
    AVStream* stream = avformat_new_stream(output, nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, audio), "audio parameters");
    stream->time_base = AVRational{1, 48000};
    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    // After this no stream can be added and the time base may have changed, so callers rescale to
    // the one found in the stream.
    check(avformat_write_header(output, nullptr), "write header");
    return stream;
}

void muxRepeatedFilm(const std::filesystem::path& path, double seconds)
{
    quietFFmpeg();
    // The default spec has no B-frames, so packets come out in display order and one number can
    // later serve as both pts and dts.
    FilmSpec spec;
    Codec video = openVideoEncoder(spec);
    std::vector<std::vector<std::uint8_t>> gop;
    std::vector<bool> keys;
    auto keep = [&](AVPacket* p) {
        gop.emplace_back(p->data, p->data + p->size);
        keys.push_back((p->flags & AV_PKT_FLAG_KEY) != 0);
    };
    for (std::int64_t i = 0; i < 24; ++i) {
        Frame frame = pictureFrame(video.get(), i);
        encode(video.get(), frame.get(), keep);
    }
    // Draining makes sure all 24 packets are there, since the write loop indexes gop up to 23.
    encode(video.get(), nullptr, keep);
    // This encoder encodes nothing; it only supplies the codec parameters for the sound stream.
    // The packets come from a second one, opened with the same settings inside encodeAudioPackets.
    Codec audio = openAudioEncoder("ac3", 48000, 2);
    // 125 packets of 1536 samples are 192000 samples, exactly 4 s. The 220 and 440 Hz tones
    // complete whole cycles in that time, so the repeats join in phase.
    const auto sound = encodeAudioPackets("ac3", 48000, 2, 125);

    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), "alloc output");
    std::unique_ptr<AVFormatContext, OutputDeleter> output(raw);
    AVStream* videoStream = avformat_new_stream(output.get(), nullptr);
    check(avcodec_parameters_from_context(videoStream->codecpar, video.get()), "video parameters");
    videoStream->time_base = AVRational{1, 24};
    videoStream->avg_frame_rate = AVRational{24, 1};
    videoStream->sample_aspect_ratio = AVRational{1, 1};
    AVStream* audioStream = startWithSound(output.get(), audio.get(), path);

    Packet packet(av_packet_alloc());
    // Takes pts and duration in pictures or samples, depending on the stream, and converts them to
    // the stream's time base. The muxer takes over the packet's data and leaves the packet blank,
    // so one packet serves every call.
    const auto write = [&](const std::vector<std::uint8_t>& data, AVStream* stream, std::int64_t pts,
                           std::int64_t duration, bool key) {
        check(av_new_packet(packet.get(), static_cast<int>(data.size())), "av_new_packet");
        std::copy(data.begin(), data.end(), packet->data);
        packet->pts = packet->dts = av_rescale_q(pts, stream == videoStream ? AVRational{1, 24} : AVRational{1, 48000},
                                                 stream->time_base);
        packet->duration = av_rescale_q(duration, stream == videoStream ? AVRational{1, 24} : AVRational{1, 48000},
                                        stream->time_base);
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(output.get(), packet.get()), "write frame");
    };
    // Both counts are cut to whole units: 10 s gives 240 pictures and 312 sound packets, the half
    // packet left over being dropped.
    const auto frames = static_cast<std::int64_t>(seconds * 24);
    const auto audioPackets = static_cast<std::int64_t>(seconds * 48000 / 1536);
    std::int64_t picture = 0;
    std::int64_t sample = 0;
    while (picture < frames || sample / 1536 < audioPackets) {
        // A picture lasts 48000 / 24 = 2000 samples, so the comparison stays in whole numbers.
        // Picture 1 is written once sample has reached 3072, after two sound packets. When one
        // stream is finished the other runs on alone.
        if (picture < frames && (picture * 2000 <= sample || sample / 1536 >= audioPackets)) {
            const auto index = static_cast<std::size_t>(picture % 24);
            write(gop[index], videoStream, picture, 1, keys[index]);
            ++picture;
        } else {
            // Every sound packet is marked as key because AC-3 frames can be decoded from any one
            // of them.
            write(sound[static_cast<std::size_t>((sample / 1536) % 125)], audioStream, sample, 1536, true);
            sample += 1536;
        }
    }
    check(av_write_trailer(output.get()), "write trailer");
}

std::filesystem::path cachedRepeatedFilm(const std::filesystem::path& folder, const std::string& name, double seconds)
{
    std::filesystem::create_directories(folder);
    const auto file = folder / name;
    // Only the name is checked, so a film of another length needs another name; otherwise the
    // earlier one is returned.
    if (!std::filesystem::exists(file)) {
        // An interrupted run leaves just the partial file, which the next run overwrites; the
        // final name appears only once the film is complete. The muxer is chosen by format name,
        // so the extension does not matter.
        const auto partial = folder / (name + ".partial");
        muxRepeatedFilm(partial, seconds);
        std::filesystem::rename(partial, file);
    }
    return file;
}

void muxRepeatedPackets(const std::filesystem::path& path, const std::filesystem::path& source, double seconds)
{
    quietFFmpeg();
    AVFormatContext* rawInput = nullptr;
    check(avformat_open_input(&rawInput, source.c_str(), nullptr, nullptr), "open source");
    ffmpeg::FormatInput input(rawInput);
    check(avformat_find_stream_info(input.get(), nullptr), "source stream info");
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    check(videoIndex, "source video");
    AVStream* sourceVideo = input->streams[videoIndex];
    std::vector<ffmpeg::Packet> pictures;
    std::int64_t sourceEnd = 0; // one past the last picture, in the source's time base
    for (;;) {
        // Each picture needs its own packet, since the list keeps them all for the repeats.
        ffmpeg::Packet packet(av_packet_alloc());
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        if (packet->stream_index != videoIndex)
            continue;
        // In decoding order the last packet need not be the last one shown, so the latest end is
        // searched for.
        sourceEnd = std::max(sourceEnd, packet->pts + packet->duration);
        pictures.push_back(std::move(packet));
    }
    // Both are needed below: the loop indexes pictures, and the length in seconds is a divisor.
    if (pictures.empty() || sourceEnd <= 0)
        throw std::runtime_error("the source film has no pictures");
    const AVRational base = sourceVideo->time_base;
    const double sourceSeconds = static_cast<double>(sourceEnd) * av_q2d(base);

    Codec audio = openAudioEncoder("ac3", 48000, 2);
    const auto sound = encodeAudioPackets("ac3", 48000, 2, 125);
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), "alloc output");
    std::unique_ptr<AVFormatContext, OutputDeleter> output(raw);
    AVStream* videoStream = avformat_new_stream(output.get(), nullptr);
    check(avcodec_parameters_copy(videoStream->codecpar, sourceVideo->codecpar), "video parameters");
    // The tag belongs to the source's container; zero lets the Matroska muxer choose its own.
    videoStream->codecpar->codec_tag = 0;
    videoStream->time_base = base;
    videoStream->avg_frame_rate = sourceVideo->avg_frame_rate;
    videoStream->sample_aspect_ratio = AVRational{1, 1};
    AVStream* audioStream = startWithSound(output.get(), audio.get(), path);

    Packet packet(av_packet_alloc());
    // Pictures are rounded up to whole repeats: a 30 s source for 100 s is written four times and
    // lasts 120 s, while the sound ends at 100 s.
    const auto repeats = static_cast<std::int64_t>(std::ceil(seconds / sourceSeconds));
    const auto audioPackets = static_cast<std::int64_t>(seconds * 48000 / 1536);
    std::int64_t repeat = 0;
    std::size_t picture = 0;
    std::int64_t sample = 0;
    while (repeat < repeats || sample / 1536 < audioPackets) {
        // Decoding time sets the order, as the muxer expects rising dts within a stream, and with
        // B-frames pts goes back and forth.
        const double pictureTime = repeat < repeats
                                       ? static_cast<double>(repeat * sourceEnd + pictures[picture]->dts) * av_q2d(base)
                                       : 1e300;
        if (repeat < repeats && (pictureTime <= static_cast<double>(sample) / 48000 || sample / 1536 >= audioPackets)) {
            // The new reference shares the bytes but has its own timestamps, so the stored packet
            // stays unchanged for the next repeat.
            check(av_packet_ref(packet.get(), pictures[picture].get()), "packet ref");
            // Each repeat starts where the previous one ended: with sourceEnd 30000, pts 40
            // becomes 60040 when repeat is 2. The sum is in the source's time base, so it comes
            // before the rescaling.
            packet->pts += repeat * sourceEnd;
            packet->dts += repeat * sourceEnd;
            av_packet_rescale_ts(packet.get(), base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            // The position came from the source file and means nothing in the new one; -1 marks it
            // as unknown.
            packet->pos = -1;
            check(av_interleaved_write_frame(output.get(), packet.get()), "write picture");
            if (++picture == pictures.size()) {
                picture = 0;
                ++repeat;
            }
        } else {
            const auto& data = sound[static_cast<std::size_t>((sample / 1536) % 125)];
            check(av_new_packet(packet.get(), static_cast<int>(data.size())), "av_new_packet");
            std::copy(data.begin(), data.end(), packet->data);
            packet->pts = packet->dts = av_rescale_q(sample, AVRational{1, 48000}, audioStream->time_base);
            packet->duration = av_rescale_q(1536, AVRational{1, 48000}, audioStream->time_base);
            packet->flags = AV_PKT_FLAG_KEY;
            packet->stream_index = audioStream->index;
            check(av_interleaved_write_frame(output.get(), packet.get()), "write sound");
            sample += 1536;
        }
    }
    check(av_write_trailer(output.get()), "write trailer");
}

std::vector<DemuxedPacket> demuxPackets(const std::filesystem::path& path)
{
    quietFFmpeg();
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open input");
    ffmpeg::FormatInput input(raw);
    std::vector<DemuxedPacket> packets;
    Packet packet(av_packet_alloc());
    // A read error ends the loop just as the end of the file does, so a damaged file gives the
    // packets read up to there.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // The view borrows the packet's bytes and must be hashed before the unref. std::hash is
        // only sure to repeat within one run, so the hashes should be compared there and not
        // stored.
        const std::string_view bytes(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
        packets.push_back(DemuxedPacket{packet->stream_index, packet->pos, packet->size,
                                        (packet->flags & AV_PKT_FLAG_KEY) != 0, std::hash<std::string_view>{}(bytes)});
        av_packet_unref(packet.get());
    }
    return packets;
}

} // namespace velmora::test
