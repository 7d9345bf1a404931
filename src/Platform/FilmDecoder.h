#pragma once

#include "Platform/FilmInfo.h"

#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <optional>
#include <utility>

// Demuxes one film and decodes its picture and, when chosen, one audio track, in presentation order per stream.
// Used from one thread at a time.
class FilmDecoder {
public:
    // Opens its own input of the asset. `audioTrack` indexes FilmInfo::audioStreams; negative for none.
    // Throws Error when the film cannot be read or decoded, and Error::cancelled() when `cancelled` says so
    // while a new input is opened.
    // `playsOn` false: only single pictures are decoded (decodePictureAt), so no threaded decoder is started for
    // playing on unless a picture needs it.
    FilmDecoder(const FilmMediaAsset& asset, int audioTrack, const std::function<bool()>& cancelled = {},
                bool playsOn = true);
    ~FilmDecoder();
    FilmDecoder(const FilmDecoder&) = delete;
    FilmDecoder& operator=(const FilmDecoder&) = delete;

    const FilmInfo& info() const { return info_; }
    int audioTrack() const { return audioTrack_; }
    const AVCodecContext* audioCodec() const { return audio_.get(); }

    // Moves to the key frame at or before `seconds` and empties both decoders.
    void seek(double seconds);

    enum class Kind { video, audio, end, interrupted };
    struct Output {
        Kind kind = Kind::end;
        AVFrame* frame = nullptr; // owned by the decoder; valid until the next call
        double time = 0;          // film seconds of the frame's first instant
    };
    // Asked between packets; answering true ends the call with `interrupted` (seek before going on).
    using Interrupt = std::function<bool()>;

    // The next decoded frame of either stream; `end` once both are drained (also for a truncated film).
    // Throws Error when the film's bytes stop being readable for a reason the user must read (it changed).
    Output next(const Interrupt& interrupted = {});

    // The picture shown at `seconds`, decoded as fast as the film allows: only the pictures it depends on are
    // decoded and the decoder is drained as soon as its packet is in. Call seek before next() afterwards.
    Output decodePictureAt(double seconds, const Interrupt& interrupted = {});

private:
    Output decodePicture(double seconds, const Interrupt& interrupted);
    // Whether a picture read after a seek is shown only before the target and referred to by none (each packet
    // read is asked once, in order).
    bool skippable(const AVPacket* packet);
    bool disposable(const AVPacket* packet) const; // a picture nothing else refers to
    // decodePictureAt from where the last seek left the demuxer, with `decoder`; `landed` is the first video
    // packet's timestamp (set here unless already known).
    Output decodeAfterSeek(AVCodecContext* decoder, double seconds, const Interrupt& interrupted, std::int64_t& landed);
    // Reads up to the first picture after a seek and keeps it for decodeAfterSeek; its decode timestamp, or
    // none at the end.
    std::int64_t readLandingPicture();
    // Whether the pictures from the key frame the last seek landed on (its decode timestamp) to its target
    // decode sooner on one thread than on the threaded decoder, counting the time it takes to start (QuickTime
    // movies only).
    bool soonerOnOneThread(std::int64_t landed) const;
    // Starts opening the threaded picture decoder, once.
    void openThreadedVideo();
    // The threaded picture decoder, once it has opened. Throws Error when it could not be opened.
    AVCodecContext* threadedVideo();
    bool receive(AVCodecContext* codec, int stream, Kind kind, Output& output);

    // The next packet of either stream (from two inputs when the sound is read apart); below zero at the end.
    int readPacket();

    // After a failed read: throws the source's own reason, when it has one.
    void throwSourceFailure() const;

    std::shared_ptr<FilmByteSource> source_;
    std::unique_ptr<FilmInput> input_;
    void seekAudioInput();

    // Only when the asset keeps its sound away from its pictures: its own input, opened on first use.
    std::function<std::unique_ptr<FilmInput>()> openAudioInput_;
    std::unique_ptr<FilmInput> audioInput_;
    std::optional<double> audioSeek_; // the last seek, applied to the sound's input when it opens
    double videoRead_ = 0;                  // film seconds of the last packet read from each input
    double audioRead_ = 0;
    bool videoEnded_ = false;
    bool audioEnded_ = false;
    FilmInfo info_;
    int audioTrack_ = -1;
    int audioStream_ = -1;
    ffmpeg::CodecContext video_;  // threaded: playing on, and pictures far from their key frame
    std::future<ffmpeg::CodecContext> videoOpening_; // video_ while it opens on a worker
    ffmpeg::CodecContext single_; // one thread: the first picture, when close to its key frame
    bool pictureDecoded_ = false;
    bool playsOn_ = true;
    // The first picture decodePictureAt gave, handed on with the input to the film's next reader.
    std::optional<FilmInput::Picture> firstPicture_;
    std::string filmName_;
    ffmpeg::CodecContext audio_;
    ffmpeg::Packet packet_ = ffmpeg::makePacket();
    ffmpeg::Frame frame_ = ffmpeg::makeFrame();
    bool draining_ = false;
    bool pendingPacket_ = false;
    std::int64_t seekTimestamp_ = AV_NOPTS_VALUE; // the last seek's target, in video time base
    // The latest presentation timestamp at or before the target among the pictures read since the seek.
    std::int64_t latestBeforeTarget_ = std::numeric_limits<std::int64_t>::min();
    // A seek target whose key frame is shown after it, and the earlier position decodePictureAt found for it.
    std::pair<std::int64_t, std::int64_t> earlierStart_{AV_NOPTS_VALUE, AV_NOPTS_VALUE};
};
