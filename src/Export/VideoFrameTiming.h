#pragma once

#include <cstdint>
#include <optional>

// One export frame's exact duration and the number of frames that cover a duration: every export
// steps through time with these, so a film, its overlay and its timecode track agree frame for frame.
struct VideoFrameTiming {
    std::int64_t value = 1;      // frame duration = value / timescale seconds
    std::int32_t timescale = 24;

    // 23.976, 29.97 and 59.94 (within 0.0001) give 1001/24000, 1001/30000 and 1001/60000; any other
    // rate 1/rate rounded to 1/600000 s. Nothing for a rate that is not finite and positive.
    static std::optional<VideoFrameTiming> make(double frameRate);

    double seconds() const { return static_cast<double>(value) / timescale; }
    double rate() const { return static_cast<double>(timescale) / static_cast<double>(value); }

    // Whole frames covering `duration`: the duration is rounded once to the timescale, then divided
    // exactly and rounded up (0.28 s at 25 fps is 7 frames). Nothing for a duration that is not finite
    // and positive, or too long to count.
    std::optional<std::int64_t> frameCount(double duration) const;

    // Frame `index`'s start in seconds, counted exactly in the timescale.
    double frameTime(std::int64_t index) const;
};

// The length of a punch or flutter flash.
namespace FlashTiming {
// `milliseconds` clamped to 1 ... 1000 when it is finite and positive; otherwise one frame at
// `frameRate` (1/24 s when the rate is unusable).
double duration(double frameRate, std::optional<double> milliseconds);
} // namespace FlashTiming
