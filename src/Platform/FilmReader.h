#pragma once

#include "Platform/FilmDecoder.h"
#include "Platform/FilmFrameConverter.h"
#include "Platform/MediaTimeReference.h"

#include <QImage>

#include <memory>
#include <optional>

// Reads a film from start to end for export: every picture as a premultiplied ARGB32 image with its
// presentation time and duration, the compressed packets of one audio track, and the start timecode.
// Used from one thread at a time.
class FilmReader {
public:
    // `audioTrack` indexes the film's audio tracks; negative for none. Throws Error.
    explicit FilmReader(std::shared_ptr<FilmMediaAsset> asset, int audioTrack = -1);
    ~FilmReader();

    const FilmInfo& info() const { return decoder_.info(); }
    const FilmMediaAsset& asset() const { return *asset_; }

    // The start timecode of the film's first timecode track; nothing without one. Throws Error
    // when the track exists but cannot be read.
    std::optional<MediaTimeReference> startTimecode() const;

    struct Frame {
        QImage image;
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
    bool decodeAhead();
    double lastDuration(const AVFrame* frame) const;

    std::shared_ptr<FilmMediaAsset> asset_;
    FilmDecoder decoder_;
    FilmFrameConverter converter_;
    ffmpeg::Frame ahead_ = ffmpeg::makeFrame();
    double aheadTime_ = 0;
    bool haveAhead_ = false;
    double skipBefore_ = -1; // after a seek: pictures that end before this are skipped
    std::unique_ptr<FilmInput> audioInput_;
    int audioStream_ = -1;
};
