#pragma once

#include "Platform/FFmpegHandles.h"

#include <QImage>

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

    // A null image when the picture cannot be converted.
    QImage convert(const AVFrame* frame);

private:
    const AVFrame* toneMapped(const AVFrame* frame);
    bool buildGraph(const AVFrame* frame);
    QImage acquire(int width, int height, std::uint8_t*& bits);

    bool toneMapHDR_;
    int poolSize_;
    std::vector<QImage> pool_;
    ffmpeg::Sws sws_;
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1, swsSpace_ = -1, swsRange_ = -1;
    ffmpeg::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphWidth_ = 0, graphHeight_ = 0, graphFormat_ = -1;
    bool graphFailed_ = false;
    ffmpeg::Frame mapped_ = ffmpeg::makeFrame();
};
