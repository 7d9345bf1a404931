/*
 * Ties FFmpeg's C handles to unique_ptr, so each is released by its matching function when its
 * owner goes. Several of those functions null the pointer they are given by address; here that is
 * just the deleter's own parameter. makeFrame() and makePacket() return an empty owner when
 * allocation fails, so callers have to test it before use.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Owners for the FFmpeg handles the film layer holds; each deleter calls the matching free.
namespace ffmpeg {

// Meant for contexts opened for reading. Closing one with custom I/O does not free its
// AVIOContext, so the IOContext has to outlive it.
struct FormatInputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
// This only gives up the pool: buffers still in use stay valid, and the memory goes once the last
// one is returned.
struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
struct IOContextDeleter {
    void operator()(AVIOContext* io) const
    {
        // avio_context_free leaves the buffer alone. It is taken from the context because FFmpeg
        // may have replaced the one first supplied.
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using IOContext = std::unique_ptr<AVIOContext, IOContextDeleter>;
using BufferPool = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

inline Frame makeFrame() { return Frame(av_frame_alloc()); }
inline Packet makePacket() { return Packet(av_packet_alloc()); }

// The bytes a frame's buffers hold.
inline std::size_t bufferBytes(const AVFrame* frame)
{
    // Sums allocated sizes, padding included, over buf and not extended_buf.
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : frame->buf)
        if (buffer)
            bytes += buffer->size;
    return bytes;
}

// FFmpeg's text for an error code.
inline std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // An unknown code still yields a generic text, so the result is not checked.
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace ffmpeg
