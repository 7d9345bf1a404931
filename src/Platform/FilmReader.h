#pragma once

#include "Platform/FilmDecoder.h"
#include "Platform/FilmFrameConverter.h"
#include "Platform/MediaTimeReference.h"

#include <QImage>

#include "Platform/SerialQueue.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// Reads a film from start to end for export: every picture as a premultiplied ARGB32 image (or as it was
// decoded, where the caller takes it so) with its presentation time and duration, the compressed packets
// of one audio track, and the start timecode. Used from one thread at a time.
class FilmReader {
public:
    // Answers, on the reading thread, whether a decoded picture is handed out as it is instead of converted.
    using KeepsDecoded = std::function<bool(const AVFrame& picture)>;

    // `audioTrack` indexes the film's audio tracks; negative for none. Throws Error.
    explicit FilmReader(std::shared_ptr<FilmMediaAsset> asset, int audioTrack = -1, KeepsDecoded keepsDecoded = {});
    ~FilmReader();

    const FilmInfo& info() const { return decoder_.info(); }
    const FilmMediaAsset& asset() const { return *asset_; }

    // The start timecode of the film's first timecode track; nothing without one. Throws Error
    // when the track exists but cannot be read.
    std::optional<MediaTimeReference> startTimecode() const;

    struct Frame {
        QImage image;                          // null when the picture is kept decoded
        std::shared_ptr<const AVFrame> decoded; // the decoded picture, when kept as it is
        double time = 0;     // film seconds
        double duration = 0; // until the next picture (the last one: its stored duration)
    };
    // The next picture; nothing at the end. Throws Error when a picture cannot be converted.
    std::optional<Frame> nextFrame();
    // The next nextFrame() is the picture shown at `seconds`.
    void seek(double seconds);

    // The chosen audio track's format (null without one) and its packets in order.
    const AVCodecParameters* audioParameters() const;
    AVRational audioTimeBase() const;
    struct AudioPacket {
        ffmpeg::Packet packet;
        double time = 0; // film seconds
    };
    std::optional<AudioPacket> nextAudioPacket();

private:
    // A decoded picture; once submitted, its conversion runs on the conversion queue.
    struct Picture {
        std::shared_ptr<AVFrame> frame;
        double time = 0;
        double storedDuration = 0;
        std::future<QImage> image;
    };
    void fill();
    void submit(Picture picture);
    void drain();

    std::shared_ptr<FilmMediaAsset> asset_;
    FilmDecoder decoder_;
    FilmFrameConverter converter_; // used on conversionQueue_ only
    KeepsDecoded keepsDecoded_;
    std::optional<Picture> staged_; // decoded, waiting for its successor's time before it is converted
    std::deque<Picture> submitted_;
    bool ended_ = false;
    double skipBefore_ = -1; // after a seek: pictures that end before this are skipped
    std::unique_ptr<FilmInput> audioInput_;
    int audioStream_ = -1;
    // Converts one picture while the next is decoded; destroyed first, so no task outlives the converter.
    std::unique_ptr<SerialQueue> conversionQueue_;
};
