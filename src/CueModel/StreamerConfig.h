#pragma once

// The value records of a cue's conductor cues: streamers, punches and flutters, and the
// in-application clipboard of one streamer. Times are seconds of project time (negative in the
// count-in). Equality compares every field (a NaN field makes a record unequal to itself).

#include "CueModel/PaletteColor.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/VisualEventTiming.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StreamerConfig {
    std::optional<std::string> sourceID{}; // the imported row it came from
    Uuid id{};
    double punchTime = 0;                // the hit point
    double duration = 0;                 // travel time, ending at punchTime
    double widthProportion = 0;          // fraction of the picture's width
    PaletteColor color{};
    std::optional<std::string> label{};
    double opacity = 1;
    std::optional<VisualTimingLock> timingLock{};
    std::optional<StreamerTravel> travel{}; // when present, duration follows it through the tempo map

    double startTime() const { return punchTime - duration; }
    // Under way from startTime to punchTime, both ends included.
    bool isVisible(double at) const;
    // How far the streamer has travelled at a time, 0...1.
    double progress(double at) const;

    Json toJSON() const;
    static StreamerConfig fromJSON(const Json& json);

    bool operator==(const StreamerConfig&) const = default;
};

struct PunchConfig {
    std::optional<std::string> sourceID{};
    std::optional<std::string> label{};
    Uuid id{};
    double punchTime = 0;
    std::optional<Uuid> streamerID{}; // the streamer it was made for
    std::optional<VisualTimingLock> timingLock{};

    Json toJSON() const;
    static PunchConfig fromJSON(const Json& json);

    bool operator==(const PunchConfig&) const = default;
};

struct FlutterConfig {
    std::optional<std::string> sourceID{};
    std::optional<std::string> label{};
    Uuid id{};
    double flutterTime = 0;     // the first flash
    std::int64_t numFlashes = 0;
    double interval = 0;        // from one flash to the next
    std::optional<VisualTimingLock> timingLock{};

    // No flash list is expanded past this many flashes, whatever a stored file says.
    static constexpr std::int64_t maximumExpandedFlashes = 10'000;

    // Flashes a list expands to: none for a count of 0 or less, at most maximumExpandedFlashes.
    std::int64_t expandedFlashCount() const;
    // Flash k (from 0): k × interval + flutterTime.
    double flashTime(std::int64_t k) const { return static_cast<double>(k) * interval + flutterTime; }
    // The flash times in order, bounded as expandedFlashCount says.
    std::vector<double> flashTimes() const;
    // The earliest and latest of all numFlashes flashes (not only the expanded ones), computed
    // directly; nothing when there are none.
    std::optional<double> earliestFlashTime() const;
    std::optional<double> latestFlashTime() const;
    // The identity of flash k: the flutter's id with byte 14 XORed with bits 8-15 of k and byte
    // 15 with bits 0-7 (flash 0 keeps the flutter's id).
    Uuid flashID(std::int64_t k) const;

    Json toJSON() const;
    static FlutterConfig fromJSON(const Json& json);

    bool operator==(const FlutterConfig&) const = default;
};

// The look of one streamer, without its identity, import source and time.
struct StreamerClipboardPayload {
    double duration = 0;
    double widthProportion = 0;
    PaletteColor color{};
    std::optional<std::string> label{};
    double opacity = 1;
    std::optional<VisualTimingLock> timingLock{};
    std::optional<StreamerTravel> travel{};

    StreamerClipboardPayload() = default;
    explicit StreamerClipboardPayload(const StreamerConfig& streamer);

    // A new streamer (new id, no source) with this look, hitting at `punchTime`.
    StreamerConfig makeStreamer(double punchTime) const;

    bool operator==(const StreamerClipboardPayload&) const = default;
};

// The flashes a cue draws, for the overlay on screen and in every export.
namespace CueFlashes {

// No flutter flash list is longer than this, whatever a file says.
inline constexpr std::size_t maximumFlutterFlashes = 10'000;

// Every punch, then one flash at each streamer's hit point carrying the streamer's identity.
std::vector<PunchConfig> punches(const std::vector<PunchConfig>& punches, const std::vector<StreamerConfig>& streamers);
// Each flutter's flashes in order (flash k at flashTime(k) with flashID(k)), at most
// maximumFlutterFlashes in all.
std::vector<PunchConfig> flutters(const std::vector<FlutterConfig>& flutters);
// The same lists made into `flashes`, whatever it held, keeping its storage.
void punches(const std::vector<PunchConfig>& punches, const std::vector<StreamerConfig>& streamers,
             std::vector<PunchConfig>& flashes);
void flutters(const std::vector<FlutterConfig>& flutters, std::vector<PunchConfig>& flashes);

} // namespace CueFlashes
