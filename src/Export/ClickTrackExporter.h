#pragma once

#include "Platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Renders a schedule of clicks into a little-endian integer PCM WAV file, in blocks of 65,536 frames.
// Knows nothing of cues or tempo: times are seconds from the start of the file.
namespace ClickTrackExporter {

// One click of an export schedule.
struct Event {
    double time = 0;               // seconds from the start of the file
    bool isDownbeat = false;       // the downbeat click sound, else the ordinary one
    float gain = 1;                // 0...1; values outside are clamped, a value that is not finite plays as 1
    std::optional<double> endTime; // where the click is cut off; nothing lets it play out
    bool operator==(const Event&) const = default;
};

using ProgressCallback = std::function<void(double fraction)>;
using CancelTest = std::function<bool()>;

// Frames in one block of the mix: cancellation takes effect within one block.
inline constexpr std::int64_t blockFrames = 65536;
// The sample data of a WAV must stay below this many bytes (2^32 - 4096).
inline constexpr std::uint64_t maxDataBytes = 4294963200ull;

// The error of this writer for a code (1 to 6) and its message.
Error exportError(int code, std::string message);

// Writes the file at `outputURL` (through a hidden sibling, so an existing file stays whole until the new
// one is complete). Both callbacks run on the calling thread; progress goes from 0 to 1. Throws the errors
// of this writer (code 6 when `isCancelled` answered true) or the file's own Error.
void writeSchedule(const std::vector<Event>& events, double duration, const std::filesystem::path& outputURL,
                   std::int64_t sampleRate, int bitDepth, std::int64_t channels, float volume,
                   const ProgressCallback& progressCallback = {}, const CancelTest& isCancelled = {});

// A whole click-track delivery: the schedule written beside `destination`, stamped with the Broadcast Wave
// time reference (when given) and described "Velmora Click", then moved over `destination`. A failure or a
// cancellation leaves `destination` as it was and nothing else behind.
struct Delivery {
    std::vector<Event> events;
    double duration = 0;
    std::int64_t sampleRate = 48000;
    int bitDepth = 24;
    std::int64_t channels = 2;
    float volume = 1;
    std::optional<double> timeReference; // seconds of the file's start on the timecode clock
};
void exportFile(const Delivery& delivery, const std::filesystem::path& destination,
                const ProgressCallback& progressCallback = {}, const CancelTest& isCancelled = {});

} // namespace ClickTrackExporter
