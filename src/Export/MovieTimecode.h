#pragma once

#include "Export/VideoFrameTiming.h"
#include "Platform/MediaTimeReference.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

struct AVFormatContext;
struct AVStream;

// The one QuickTime timecode sample that stamps a start time on a movie ('tmcd', 32-bit frame number).
namespace MovieTimecode {

struct Sample {
    std::int32_t frameNumber = 0; // N: the start frame, counted at the effective rate
    VideoFrameTiming frameDuration;
    std::uint32_t quanta = 24;    // frames per second of the counting, rounded
    std::uint32_t flags = 2;      // 2: counts up to 24 hours; +1: drop frame
    std::int64_t duration = 1;    // the movie's duration, in the frame duration's timescale
    bool dropFrame() const { return (flags & 1) != 0; }
};

// The sample for a movie of `duration` seconds starting at `reference`. Throws ExportError::invalidFrameRate
// for a negative or unusable start, a duration that is not positive, drop frame where the rate has none,
// an unusable rate, or a start frame beyond 2147483647.
Sample sample(const MediaTimeReference& reference, double duration);

// Adds the timecode track to a QuickTime movie about to be muxed (before its header is written): a
// 'tmcd' data stream counting at the sample's own rate, whatever the rate of the pictures, which the
// mov muxer ties to the video track. Throws ExportError::assetWriterInitializationFailed.
AVStream* addTrack(AVFormatContext* movie, const Sample& sample);

// Writes the track's one sample, the start frame number, covering the whole movie (after the header).
// Throws ExportError::assetWriterInitializationFailed.
void writeSample(AVFormatContext* movie, AVStream* track, const Sample& sample);

// Rewrites the flags of every 'tmcd' sample description in the movie at `path` to `flags`; the muxer
// writes none of them for a track of its own. Returns how many descriptions it found. Throws Error.
int patchFlags(const std::filesystem::path& path, std::uint32_t flags,
               const std::function<void(std::uint64_t offset, std::string_view bytes)>& write);

// Copies the video and audio tracks of the finished movie `source` into the new movie `to` without
// re-encoding, with a new timecode track starting at `reference` (any other track, an old timecode
// track included, stays behind), then verifies it. Cancellation is asked between packets; progress
// runs 0 to 1. On any failure `to` is removed. Throws Error.
void copyWithTimecode(const std::filesystem::path& source, const std::filesystem::path& to,
                      const MediaTimeReference& reference, const std::function<bool()>& cancelled,
                      const std::function<void(double)>& progress);

// Reads the movie's start back and compares its timecode text with `reference`'s; throws
// "The exported timecode could not be verified." when they differ or nothing reads back.
void verify(const std::filesystem::path& movie, const MediaTimeReference& reference);

} // namespace MovieTimecode
