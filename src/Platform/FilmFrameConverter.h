#pragma once

#include "Platform/FFmpegHandles.h"

#include <QImage>

#include <array>
#include <vector>

// Turns decoded pictures into premultiplied ARGB32 images: HDR pictures are tone-mapped to Rec.709
// through libavfilter first. Images are drawn into buffers that nobody else still holds.
// Used from one thread at a time.
class FilmFrameConverter {
public:
    explicit FilmFrameConverter(bool toneMapHDR, int poolSize = 12);
    ~FilmFrameConverter();
    FilmFrameConverter(const FilmFrameConverter&) = delete;
    FilmFrameConverter& operator=(const FilmFrameConverter&) = delete;

    // A null image when the picture cannot be converted. With a `size`, the picture is scaled to it in the same
    // pass (the picture a view shows at that size, for a fraction of the work of converting it whole and then
    // scaling it).
    QImage convert(const AVFrame* frame, QSize size = {});
    // Sets up the scaling of pictures like `frame` to `size` now, so the first convert at that size does not wait
    // for it (setting up a threaded scaler takes as long as several conversions).
    void prepare(const AVFrame* frame, QSize size);

private:
    const AVFrame* toneMapped(const AVFrame* frame);
    bool buildGraph(const AVFrame* frame);
    QImage acquire(int width, int height, std::uint8_t*& bits);

    bool toneMapHDR_;
    int poolSize_;
    std::vector<QImage> pool_;
    // One scaler for each output size in use (the whole picture, the view's size), so the two never rebuild
    // each other's.
    struct Scaler {
        ffmpeg::Sws sws;
        int width = 0, height = 0, format = -1, space = -1, range = -1, outWidth = 0, outHeight = 0;
    };
    Scaler* scaler(const AVFrame* frame, int outWidth, int outHeight);
    std::array<Scaler, 2> scalers_;
    std::size_t nextScaler_ = 0;
    ffmpeg::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = -1;
    bool graphFailed_ = false;
    ffmpeg::Frame mapped_ = ffmpeg::makeFrame();
};
