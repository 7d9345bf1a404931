#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// One frame of an indexed Matroska track.
struct MatroskaSample {
    std::uint64_t offset = 0;  // absolute file offset (payload offset for a decoded PCM track)
    std::uint32_t size = 0;    // 1 ... 67,108,864 bytes
    double time = 0;           // seconds on the film's timeline, codec delay subtracted
    double duration = 0;       // seconds
    bool sync = false;         // key frame

    bool operator==(const MatroskaSample&) const = default;
};

// One indexed video or audio track; the defaults are those a TrackEntry starts with.
struct MatroskaTrack {
    std::uint64_t number = 0;
    std::uint64_t kind = 0; // 1 video, 2 audio
    bool enabled = true;
    std::string codec;
    std::vector<std::uint8_t> configuration;
    std::string name;
    double defaultDuration = 0;
    double codecDelay = 0;
    double endPadding = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t displayWidth = 0;
    std::int64_t displayHeight = 0;
    std::uint64_t primaries = 2;
    std::uint64_t transfer = 2;
    std::uint64_t matrix = 2;
    bool fullRange = false;
    double sampleRate = 8000;
    std::int64_t channels = 1;
    std::int64_t bitDepth = 0;
    std::uint64_t channelMask = 0;
    std::int32_t audioProfile = 0;
    std::vector<MatroskaSample> samples;

    bool operator==(const MatroskaTrack&) const = default;
};

// The index of a Matroska film: its size, its tracks (exactly one video) and its duration.
struct MatroskaIndex {
    std::uint64_t size = 0;
    std::vector<MatroskaTrack> tracks;
    double duration = 0;

    // The duration the frames of `tracks` give: the latest end of a track, each track ending where its latest
    // frame ends less its end padding; never below 0.
    static double durationOf(const std::vector<MatroskaTrack>& tracks);

    bool operator==(const MatroskaIndex&) const = default;
};

// The one failure of Matroska reading; its message is shown to the user word for word.
class MatroskaFailure : public std::exception {
public:
    explicit MatroskaFailure(std::string message) : message(std::move(message)) {}

    // "This MKV uses <phrase>, which is not supported ..." for a feature the player path cannot present.
    static MatroskaFailure unsupported(const std::string& phrase);
    // The fixed sentence for structural faults.
    static MatroskaFailure invalidData();

    static const char* const invalidDataMessage;

    const std::string& errorDescription() const { return message; }
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};
