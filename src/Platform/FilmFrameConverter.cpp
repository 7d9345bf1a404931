/*
 * Converts decoded frames into BGRA pixels inside a QImage, in one or two stages. A frame with an
 * HDR transfer curve can first pass through a libavfilter graph that yields BT.709 yuv420p, and a
 * swscale context then converts and scales the result. The graph and the scalers are kept between
 * calls and matched against the frame's size and format, so a steady stream of alike frames pays
 * for setup once. The tone-mapped frame lives in a member that the next one overwrites, so it is
 * used up within the same convert call.
 */
#include "Platform/FilmFrameConverter.h"

#include <thread>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace {

// True for the PQ and HLG transfer curves; a frame without a transfer tag counts as SDR.
bool isHDR(const AVFrame* frame)
{
    return frame->color_trc == AVCOL_TRC_SMPTE2084 || frame->color_trc == AVCOL_TRC_ARIB_STD_B67;
}

// A frame without a listed matrix is judged by height: 720 lines or more gives BT.709, so 576
// lines gives BT.601.
int swsColorspace(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    default: return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The wrapped pixels belong to a QImage. Passing a null callback instead would make
// av_buffer_create free them with FFmpeg's own deallocator.
void noRelease(void*, std::uint8_t*) {}

} // namespace

FilmFrameConverter::FilmFrameConverter(bool toneMapHDR, int poolSize) : toneMapHDR_(toneMapHDR), poolSize_(poolSize) {}

FilmFrameConverter::~FilmFrameConverter() = default;

bool FilmFrameConverter::buildGraph(const AVFrame* frame)
{
    // Freeing the old graph frees its filter contexts too, so both pointers are cleared with it.
    graph_.reset(avfilter_graph_alloc());
    source_ = sink_ = nullptr;
    if (!graph_)
        return false;
    graph_->nb_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    char arguments[256];
    snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=1/90000:pixel_aspect=1/1",
             frame->width, frame->height, frame->format);
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", arguments, nullptr, graph_.get()) < 0
        || avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        graph_.get()) < 0)
        return false;
    // Linear light, Hable curve in BT.709 primaries, then back to BT.709 video levels.
    const char* chain = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // The names are seen from outside the chain: the source's open output feeds the chain's first
    // input, and the chain's last output feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    const bool parsed = avfilter_graph_parse_ptr(graph_.get(), chain, &inputs, &outputs, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!parsed || avfilter_graph_config(graph_.get(), nullptr) < 0)
        return false;
    graphWidth_ = frame->width;
    graphHeight_ = frame->height;
    graphFormat_ = frame->format;
    return true;
}

const AVFrame* FilmFrameConverter::toneMapped(const AVFrame* frame)
{
    // After one failed build the flag stays set, so later HDR frames skip the graph instead of
    // retrying it for each picture.
    if (!toneMapHDR_ || !isHDR(frame) || graphFailed_)
        return frame;
    if (!graph_ || frame->width != graphWidth_ || frame->height != graphHeight_ || frame->format != graphFormat_) {
        if (!buildGraph(frame)) {
            // Without the filters the picture is still shown, untone-mapped.
            graphFailed_ = true;
            graph_.reset();
            return frame;
        }
    }
    // This call takes its own reference and leaves the caller's frame intact, so the frame can
    // still be returned if filtering fails. Such a failure affects this picture only and does not
    // set graphFailed_.
    if (av_buffersrc_write_frame(source_, frame) < 0)
        return frame;
    av_frame_unref(mapped_.get());
    if (av_buffersink_get_frame(sink_, mapped_.get()) < 0)
        return frame;
    return mapped_.get();
}

// The returned image shares its buffer with the pool's copy, so isDetached() stays false until the
// receiver lets go, and only then is the buffer drawn into again.
QImage FilmFrameConverter::acquire(int width, int height, std::uint8_t*& bits)
{
    // bits() is taken while the pool holds the only reference, so it never copies.
    for (auto& image : pool_)
        if (image.width() == width && image.height() == height && image.isDetached()) {
            bits = image.bits();
            return image;
        }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    bits = image.bits();
    // A detached image found here has another size, or the loop above would have returned it, so
    // it gives up its place. If all are held, the new image stays outside the pool: with 12 held,
    // a 13th is freed by its last user.
    if (static_cast<int>(pool_.size()) < poolSize_)
        pool_.push_back(image);
    else
        for (auto& pooled : pool_)
            if (pooled.isDetached()) {
                pooled = image;
                break;
            }
    return image;
}

FilmFrameConverter::Scaler* FilmFrameConverter::scaler(const AVFrame* frame, int outWidth, int outHeight)
{
    const int space = swsColorspace(frame);
    const int range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const auto matches = [&](const Scaler& s) {
        return s.sws && s.width == frame->width && s.height == frame->height && s.format == frame->format
               && s.space == space && s.range == range && s.outWidth == outWidth && s.outHeight == outHeight;
    };
    for (Scaler& s : scalers_)
        if (matches(s))
            return &s;
    // Slots are replaced in turn. With 1920x1080 and 960x540 outputs in place, a request for
    // 640x360 evicts the older one, and a pointer returned earlier for that slot then describes
    // the new scaler.
    Scaler& s = scalers_[nextScaler_];
    nextScaler_ = (nextScaler_ + 1) % scalers_.size();
    // Emptied first, so an early return leaves a slot without a context, which the matching
    // rejects.
    s = Scaler{};
    s.sws.reset(sws_alloc_context());
    if (!s.sws)
        return nullptr;
    av_opt_set_int(s.sws.get(), "srcw", frame->width, 0);
    av_opt_set_int(s.sws.get(), "srch", frame->height, 0);
    av_opt_set_int(s.sws.get(), "src_format", frame->format, 0);
    av_opt_set_int(s.sws.get(), "dstw", outWidth, 0);
    av_opt_set_int(s.sws.get(), "dsth", outHeight, 0);
    av_opt_set_int(s.sws.get(), "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(s.sws.get(), "sws_flags", SWS_BILINEAR, 0);
    // Between 1 and 8 threads: 16 cores give 8, and an unknown count, reported as 0, gives 1.
    av_opt_set_int(s.sws.get(), "threads", std::max(1u, std::min(8u, std::thread::hardware_concurrency())), 0);
    if (sws_init_context(s.sws.get(), nullptr, nullptr) < 0) {
        s = Scaler{};
        return nullptr;
    }
    // Output is full range. The last three values are neutral: brightness 0, then contrast and
    // saturation of 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(s.sws.get(), sws_getCoefficients(space), range, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    s.width = frame->width;
    s.height = frame->height;
    s.format = frame->format;
    s.space = space;
    s.range = range;
    s.outWidth = outWidth;
    s.outHeight = outHeight;
    return &s;
}

void FilmFrameConverter::prepare(const AVFrame* frame, QSize size)
{
    // A picture to tone-map is scaled from the filters' output, known only once it is made.
    if (size.isEmpty() || frame->width <= 0 || frame->height <= 0 || frame->format < 0 || (toneMapHDR_ && isHDR(frame)))
        return;
    // The result is ignored, because convert looks up the same key and builds the scaler itself if
    // this failed.
    scaler(frame, size.width(), size.height());
}

QImage FilmFrameConverter::convert(const AVFrame* input, QSize size)
{
    const AVFrame* frame = toneMapped(input);
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        return {};
    // A given size is used as it is, without keeping the picture's proportions.
    const int width = size.isEmpty() ? frame->width : size.width();
    const int height = size.isEmpty() ? frame->height : size.height();
    Scaler* scaling = scaler(frame, width, height);
    if (!scaling)
        return {};
    std::uint8_t* bits = nullptr;
    QImage image = acquire(width, height, bits);
    if (image.isNull())
        return {};
    ffmpeg::Frame target = ffmpeg::makeFrame();
    target->width = width;
    target->height = height;
    target->format = AV_PIX_FMT_BGRA;
    target->data[0] = bits;
    target->linesize[0] = static_cast<int>(image.bytesPerLine());
    // With a buffer attached, sws_scale_frame draws straight into the image's memory rather than
    // allocating its own.
    target->buf[0] = av_buffer_create(bits, static_cast<int>(image.sizeInBytes()), noRelease, nullptr, 0);
    if (!target->buf[0] || sws_scale_frame(scaling->sws.get(), target.get(), frame) < 0)
        return {};
    return image;
}
