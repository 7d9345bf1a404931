/*
 * Measures and decodes single DTS or AC-3 packets through libavcodec and turns the result into
 * interleaved floats. Every packet is first checked and copied into the handle's own padded
 * buffer. Measuring then goes through the parser and its separate context, while decoding goes
 * through the opened codec context, so asking for a duration leaves the decoding state alone.
 * Decoding carries state from packet to packet, so packets go in stream order, with a reset before
 * a jump. A handle's packet, frame and parser are reused by each call, so two threads must not use
 * one handle at once.
 */
#include "Matroska/AudioDecoder/VMAudioDecoder.h"
#include "Matroska/AudioDecoder/VMAudioConvert.h"

#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* The packet limit also keeps the doubled AC-3 size within an int: 2 × 2,097,152 is 4,194,304. */
enum { VM_MAX_PACKET = 2097152, VM_MAX_FRAMES = 16384, VM_MAX_CHANNELS = 64 };

/* The handle owns everything it points to. `parserContext` is never opened as a decoder; it only
   receives what the parser finds, such as the sample rate. */
struct VMAudioDecoder {
    AVCodecContext* context;
    AVCodecContext* parserContext;
    AVCodecParserContext* parser;
    AVFrame* frame;
    AVPacket* packet;
    enum AVCodecID codecId;
};

VMAudioDecoder* vm_decoder_create(int32_t type)
{
    enum AVCodecID codecId;
    if (type == VM_DECODER_DTS)
        codecId = AV_CODEC_ID_DTS;
    else if (type == VM_DECODER_AC3)
        codecId = AV_CODEC_ID_AC3;
    else
        return NULL;
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec)
        return NULL;
    /* Zeroed, so vm_decoder_destroy can release a handle whose setup stopped halfway. */
    VMAudioDecoder* handle = calloc(1, sizeof(VMAudioDecoder));
    if (!handle)
        return NULL;
    handle->codecId = codecId;
    handle->context = avcodec_alloc_context3(codec);
    handle->parserContext = avcodec_alloc_context3(codec);
    handle->parser = av_parser_init((int)codecId);
    handle->frame = av_frame_alloc();
    handle->packet = av_packet_alloc();
    if (!handle->context || !handle->parserContext || !handle->parser || !handle->frame || !handle->packet) {
        vm_decoder_destroy(handle);
        return NULL;
    }
    /* Frame threading would delay output, while vm_decoder_decode expects a packet's frame right
       after sending it. */
    handle->context->thread_count = 1;
    /* Private options have to be set before avcodec_open2. If either is refused, creation fails
       instead of decoding with other settings. */
    if (codecId == AV_CODEC_ID_AC3) {
        /* No dynamic range compression, and the same packet always decodes to the same samples. */
        if (av_opt_set_double(handle->context->priv_data, "drc_scale", 0.0, 0) < 0
            || av_opt_set_int(handle->context->priv_data, "cons_noisegen", 1, 0) < 0) {
            vm_decoder_destroy(handle);
            return NULL;
        }
    }
    /* Checksums are verified and a detected error fails the packet instead of being concealed. */
    handle->context->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    /* Tells the parser that each input is a whole frame, so it need not search for boundaries
       across calls. */
    handle->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    if (avcodec_open2(handle->context, codec, NULL) < 0) {
        vm_decoder_destroy(handle);
        return NULL;
    }
    return handle;
}

/* Accepts null and partly built handles: the FFmpeg free functions take a pointer to null, and the
   parser is checked here. */
void vm_decoder_destroy(VMAudioDecoder* handle)
{
    if (!handle)
        return;
    avcodec_free_context(&handle->context);
    avcodec_free_context(&handle->parserContext);
    if (handle->parser)
        av_parser_close(handle->parser);
    av_frame_free(&handle->frame);
    av_packet_free(&handle->packet);
    free(handle);
}

/* Needed after a seek, since the decoder would otherwise blend the old position's overlap into the
   new sound. Only the decoding context is flushed. */
void vm_decoder_reset(VMAudioDecoder* handle)
{
    if (handle)
        avcodec_flush_buffers(handle->context);
}

/* Loads the bytes into the handle's packet, replacing the previous one; the caller's buffer is not
   needed afterwards. */
static int32_t vm_packet(VMAudioDecoder* handle, const uint8_t* data, int32_t size)
{
    if (!handle || !data || size < 1 || size > VM_MAX_PACKET)
        return -1;
    av_packet_unref(handle->packet);
    /* av_new_packet adds the zeroed padding that FFmpeg's bit readers may run into past the data,
       which the caller's buffer need not have. */
    if (av_new_packet(handle->packet, size) < 0)
        return -1;
    memcpy(handle->packet->data, data, (size_t)size);
    return 0;
}

int32_t vm_decoder_duration(VMAudioDecoder* handle, const uint8_t* data, int32_t size, double* seconds)
{
    if (!seconds || vm_packet(handle, data, size) != 0)
        return -1;
    uint8_t* twice = NULL;
    const uint8_t* input = handle->packet->data;
    int inputSize = handle->packet->size;
    if (handle->codecId == AV_CODEC_ID_AC3) {
        /* This libavcodec's AC-3 parser releases a frame, with its duration, only once it sees the next
           frame's header, even in complete-frames mode: a fresh parser is given the frame twice. */
        av_parser_close(handle->parser);
        /* If this fails the parser stays null, which vm_decoder_destroy allows for. */
        handle->parser = av_parser_init((int)handle->codecId);
        twice = av_malloc((size_t)size * 2 + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!handle->parser || !twice) {
            av_free(twice);
            return -1;
        }
        memcpy(twice, data, (size_t)size);
        memcpy(twice + size, data, (size_t)size);
        memset(twice + (size_t)size * 2, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        input = twice;
        inputSize = size * 2;
    }
    uint8_t* out = NULL;
    int outSize = 0;
    /* Cleared so that a duration left from an earlier packet cannot pass for this one's. */
    handle->parser->duration = 0;
    int used = av_parser_parse2(handle->parser, handle->parserContext, &out, &outSize, input, inputSize,
                                AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    /* Null for DTS, which av_free accepts. `out` may point into this buffer, so it must not be
       read from here on. */
    av_free(twice);
    if (used < 0)
        return -1;
    /* The duration is in samples: an AC-3 frame of 1,536 samples at 48,000 Hz gives 0.032 s.
       Without a positive length and rate there is no result. */
    if (handle->parser->duration <= 0 || handle->parserContext->sample_rate <= 0)
        return -1;
    *seconds = (double)handle->parser->duration / (double)handle->parserContext->sample_rate;
    return 0;
}

/* Sends one packet and takes one frame. A decoder that wants more input shows up as libavcodec's
   negative code, passed on unchanged. */
int32_t vm_decoder_decode(VMAudioDecoder* handle, const uint8_t* data, int32_t size, float* output,
                          int32_t capacity, VMAudioInfo* info)
{
    if (!info || vm_packet(handle, data, size) != 0)
        return -1;
    int result = avcodec_send_packet(handle->context, handle->packet);
    if (result < 0)
        return result;
    av_frame_unref(handle->frame);
    result = avcodec_receive_frame(handle->context, handle->frame);
    if (result < 0)
        return result;
    const AVFrame* frame = handle->frame;
    int channels = frame->ch_layout.nb_channels;
    /* The mask is valid only in native channel order, because other orders use the same union
       differently. */
    if (frame->nb_samples < 1 || frame->nb_samples > VM_MAX_FRAMES || channels < 1 || channels > VM_MAX_CHANNELS
        || frame->sample_rate < 8000 || frame->sample_rate > 192000
        || frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE || frame->ch_layout.u.mask == 0)
        return -1;
    /* Filled before the capacity check, so a caller whose buffer is too small still learns the
       size it needs. */
    info->frames = frame->nb_samples;
    info->channels = channels;
    info->sampleRate = frame->sample_rate;
    info->profile = handle->context->profile;
    info->channelMask = frame->ch_layout.u.mask;
    /* The packet has been decoded even so, and the decoder's state has moved on. */
    if (!output)
        return 0;
    /* Six channels of 1,536 samples need room for 9,216 floats. */
    if ((int64_t)capacity < (int64_t)frame->nb_samples * channels)
        return -1;
    /* `extended_data` lists every plane, while `data` ends after eight, too few for planar sound
       with more channels. */
    return vm_convert_samples(frame->format, (const uint8_t* const*)frame->extended_data, frame->nb_samples,
                              channels, output);
}

const char* vm_decoder_version(void)
{
    return av_version_info();
}

/* Reads one sample as a double, with integers scaled so that full negative range is -1.0; a 16-bit
   16384 becomes 0.5. memcpy spares the plane any alignment requirement. */
static double vm_sample(enum AVSampleFormat packed, const uint8_t* plane, int64_t index, int* ok)
{
    switch (packed) {
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        memcpy(&v, plane + index * 2, 2);
        return (double)v * (1.0 / 32768.0);
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        memcpy(&v, plane + index * 4, 4);
        /* A double holds every 32-bit integer exactly, so rounding happens only once, when the
           caller narrows to float. */
        return (double)v * (1.0 / 2147483648.0);
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        memcpy(&v, plane + index * 4, 4);
        return (double)v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        memcpy(&v, plane + index * 8, 8);
        return v;
    }
    default:
        *ok = 0;
        return 0;
    }
}

int32_t vm_convert_samples(int32_t format, const uint8_t* const* planes, int32_t frames, int32_t channels,
                           float* output)
{
    /* Planar formats map to their packed counterpart, so one switch reads both and only the
       indexing differs. */
    enum AVSampleFormat packed = av_get_packed_sample_fmt((enum AVSampleFormat)format);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32 && packed != AV_SAMPLE_FMT_FLT
        && packed != AV_SAMPLE_FMT_DBL)
        return -1;
    int planar = av_sample_fmt_is_planar((enum AVSampleFormat)format);
    for (int64_t i = 0; i < frames; ++i) {
        for (int64_t j = 0; j < channels; ++j) {
            int ok = 1;
            /* Planar sound has a plane per channel; packed sound has one plane, where frame 2 of
               channel 1 among 6 is sample 13. */
            double value = planar ? vm_sample(packed, planes[j], i, &ok)
                                  : vm_sample(packed, planes[0], i * channels + j, &ok);
            float narrowed = (float)value;
            /* Tested after narrowing, so a double too large for a float is refused along with NaN
               and infinity. Finite values beyond ±1 pass unclamped. */
            if (!ok || !isfinite(narrowed))
                return -1;
            output[i * channels + j] = narrowed;
        }
    }
    return 0;
}
