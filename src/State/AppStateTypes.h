#pragma once

// The small value types nested in AppState (AppState::FrameRate, ...). They live here, free of Qt,
// so that stored records and pure timing code can use them; AppState re-exports each by name.

#include "Click/ClickEvents.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/StreamerConfig.h"
#include "Show/ShowCueTiming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace AppStateTypes {

// The eight project frame rates. The raw value is the plain decimal (23.976, not 24000/1001).
enum class FrameRate {
    twentyThreeNineEight,
    twentyFour,
    twentyFive,
    twentyNineNineSeven,
    thirty,
    fifty,
    fiftyNineNineFour,
    sixty,
};

inline constexpr std::array<FrameRate, 8> allFrameRates{
    FrameRate::twentyThreeNineEight, FrameRate::twentyFour, FrameRate::twentyFive, FrameRate::twentyNineNineSeven,
    FrameRate::thirty, FrameRate::fifty, FrameRate::fiftyNineNineFour, FrameRate::sixty,
};

constexpr double rawValue(FrameRate rate)
{
    switch (rate) {
    case FrameRate::twentyThreeNineEight: return 23.976;
    case FrameRate::twentyFour: return 24;
    case FrameRate::twentyFive: return 25;
    case FrameRate::twentyNineNineSeven: return 29.97;
    case FrameRate::thirty: return 30;
    case FrameRate::fifty: return 50;
    case FrameRate::fiftyNineNineFour: return 59.94;
    case FrameRate::sixty: return 60;
    }
    return 24;
}

// The rate whose raw value is exactly `value`; 23.98 or 29.970000001 give nothing.
constexpr std::optional<FrameRate> frameRateFromRawValue(double value)
{
    for (FrameRate rate : allFrameRates)
        if (rawValue(rate) == value)
            return rate;
    return std::nullopt;
}

// A frame rate's identity is its raw value.
constexpr double id(FrameRate rate) { return rawValue(rate); }

// The rate of a film's measured frame rate: the first of the eight within 0.001 of it; nothing for
// a missing, non-finite or non-positive value, or one near none of them (23.9, 48).
constexpr std::optional<FrameRate> frameRateFromSourceRate(std::optional<double> sourceRate)
{
    if (!sourceRate || !(*sourceRate > 0) || *sourceRate > 1e300)
        return std::nullopt;
    for (FrameRate rate : allFrameRates) {
        const double difference = rawValue(rate) - *sourceRate;
        if (difference < 0.001 && difference > -0.001)
            return rate;
    }
    return std::nullopt;
}

// The exact frames per second of a rate as a ratio (23.976 is 24000/1001).
struct ExactRate {
    std::int64_t numerator = 24;
    std::int64_t denominator = 1;
    constexpr double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
    bool operator==(const ExactRate&) const = default;
};

constexpr ExactRate exactRate(FrameRate rate)
{
    switch (rate) {
    case FrameRate::twentyThreeNineEight: return {24000, 1001};
    case FrameRate::twentyFour: return {24, 1};
    case FrameRate::twentyFive: return {25, 1};
    case FrameRate::twentyNineNineSeven: return {30000, 1001};
    case FrameRate::thirty: return {30, 1};
    case FrameRate::fifty: return {50, 1};
    case FrameRate::fiftyNineNineFour: return {60000, 1001};
    case FrameRate::sixty: return {60, 1};
    }
    return {};
}

// Frames in a span of seconds at the exact rate, rounded once (0.28 s at 25 fps is 7 frames); 0 for a
// negative or undefined span, at most 2^53 frames.
inline std::int64_t frameCount(double seconds, FrameRate rate)
{
    const ExactRate exact = exactRate(rate);
    const double frames = seconds * static_cast<double>(exact.numerator) / static_cast<double>(exact.denominator);
    if (!(frames >= 0))
        return 0;
    return static_cast<std::int64_t>(std::round(std::min(frames, 9007199254740992.0)));
}

// "23.976 fps", "24 fps", ...
constexpr std::string_view label(FrameRate rate)
{
    switch (rate) {
    case FrameRate::twentyThreeNineEight: return "23.976 fps";
    case FrameRate::twentyFour: return "24 fps";
    case FrameRate::twentyFive: return "25 fps";
    case FrameRate::twentyNineNineSeven: return "29.97 fps";
    case FrameRate::thirty: return "30 fps";
    case FrameRate::fifty: return "50 fps";
    case FrameRate::fiftyNineNineFour: return "59.94 fps";
    case FrameRate::sixty: return "60 fps";
    }
    return {};
}

// Ruler and readout mode of the timeline.
enum class TimelineDisplayMode { barsAndBeats, time };

constexpr std::string_view label(TimelineDisplayMode mode)
{
    return mode == TimelineDisplayMode::barsAndBeats ? "Bar / Beat" : "SMPTE";
}

// Horizontal and vertical anchors of an overlay text.
enum class TextHorizontalAlignment { left, center, right };
enum class TextVerticalAlignment { top, center, bottom };

// The picture shape framed by the letterbox bars; its label is its raw text.
enum class LetterboxAspectRatio { sixteenByNine, flat, scope235, scope239 };

constexpr double aspectRatio(LetterboxAspectRatio ratio)
{
    switch (ratio) {
    case LetterboxAspectRatio::sixteenByNine: return 16.0 / 9.0;
    case LetterboxAspectRatio::flat: return 1.85;
    case LetterboxAspectRatio::scope235: return 2.35;
    case LetterboxAspectRatio::scope239: return 2.39;
    }
    return 16.0 / 9.0;
}

// Picture size of an overlay export.
enum class ExportResolution { hd, fourK };

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

constexpr PixelSize dimensions(ExportResolution resolution)
{
    return resolution == ExportResolution::hd ? PixelSize{1920, 1080} : PixelSize{3840, 2160};
}

// Codec of an overlay-video export.
enum class ExportCodec { proRes4444, hevcWithAlpha };

constexpr std::string_view label(ExportCodec codec)
{
    return codec == ExportCodec::proRes4444 ? "ProRes 4444 (maximum quality)" : "HEVC with alpha (smaller size)";
}

// Sample format of a click-track export.
enum class ClickTrackPreset { preset48_24_stereo, preset44_16_stereo, preset48_16_mono };

struct ClickTrackFormat {
    std::string_view label;
    int sampleRate = 0;
    int bitDepth = 0;
    int channels = 0;
};

constexpr ClickTrackFormat format(ClickTrackPreset preset)
{
    switch (preset) {
    case ClickTrackPreset::preset48_24_stereo: return {"48 kHz, 24-bit Stereo", 48000, 24, 2};
    case ClickTrackPreset::preset44_16_stereo: return {"44.1 kHz, 16-bit Stereo", 44100, 16, 2};
    case ClickTrackPreset::preset48_16_mono: return {"48 kHz, 16-bit Mono", 48000, 16, 1};
    }
    return {};
}

constexpr std::string_view label(ClickTrackPreset preset) { return format(preset).label; }
constexpr int sampleRate(ClickTrackPreset preset) { return format(preset).sampleRate; }
constexpr int bitDepth(ClickTrackPreset preset) { return format(preset).bitDepth; }
constexpr int channels(ClickTrackPreset preset) { return format(preset).channels; }

// One undo step: a named snapshot of the edited cue's three event lists, or a named pair of actions.
struct UndoAction {
    struct Snapshot {
        std::vector<StreamerConfig> snapshot;
        std::vector<PunchConfig> punches;
        std::vector<FlutterConfig> flutters;
        std::string name;
    };
    struct General {
        std::function<void()> undo;
        std::function<void()> redo;
        std::string name;
    };

    std::variant<Snapshot, General> step;

    static UndoAction makeSnapshot(std::vector<StreamerConfig> streamers, std::vector<PunchConfig> punches,
                                   std::vector<FlutterConfig> flutters, std::string name)
    {
        return {Snapshot{std::move(streamers), std::move(punches), std::move(flutters), std::move(name)}};
    }
    static UndoAction makeGeneral(std::function<void()> undo, std::function<void()> redo, std::string name)
    {
        return {General{std::move(undo), std::move(redo), std::move(name)}};
    }

    const Snapshot* snapshot() const { return std::get_if<Snapshot>(&step); }
    const General* general() const { return std::get_if<General>(&step); }

    const std::string& name() const
    {
        return std::visit([](const auto& kind) -> const std::string& { return kind.name; }, step);
    }
};

// A recently used file: its name when added, its bookmark bytes and when it was added.
struct RecentFileEntry {
    std::string displayName;
    std::string bookmarkData;  // bytes
    double lastOpenedDate = 0; // seconds since 2001-01-01 UTC

    // The name, "_", then the first 32 Base64 characters of the bookmark (which identify the file).
    std::string id() const { return displayName + "_" + StoredFormat::base64Encode(bookmarkData).substr(0, 32); }

    bool operator==(const RecentFileEntry&) const = default;

    Json toJSON() const
    {
        Json json = Json::object();
        StoredFormat::put(json, "displayName", displayName);
        StoredFormat::putBytes(json, "bookmarkData", bookmarkData);
        StoredFormat::put(json, "lastOpenedDate", lastOpenedDate);
        return json;
    }

    // The name and bookmark are required; a missing or unreadable date sorts the entry last.
    static RecentFileEntry fromJSON(const Json& json)
    {
        RecentFileEntry entry;
        entry.displayName = StoredFormat::required<std::string>(json, "displayName");
        entry.bookmarkData = StoredFormat::requiredBytes(json, "bookmarkData");
        const Json* date = StoredFormat::find(json, "lastOpenedDate");
        entry.lastOpenedDate = date && date->is_number() ? date->get<double>() : StoredFormat::distantPast;
        return entry;
    }
};

// Which recent list an entry belongs to.
enum class RecentFileKind { midi, project };

// One row of the recent files as the menus and the welcome screen list them.
struct MergedRecentEntry {
    RecentFileEntry entry;
    RecentFileKind kind = RecentFileKind::midi;

    // The entry's id, "_", then the kind, so one file may appear once per kind.
    std::string id() const;

    bool operator==(const MergedRecentEntry&) const = default;
};

// A cached value and the revision of the inputs it was made from.
template <class T>
struct Revisioned {
    std::uint64_t revision = 0;
    T value;
};

// The resolved click events and the inputs they were resolved under.
struct CachedClickEvents {
    std::uint64_t revision = 0;
    std::int64_t startingBar = 1;
    std::vector<ClickEvent> events;
    std::unordered_map<Uuid, std::size_t> positions; // each event's place in `events`
};

// The cue schedule the show overlay counts down with.
struct ShowCountdownSchedule {
    std::vector<ShowCueTiming> cues;
    std::vector<ShowCueEntrance> entrances;
};

} // namespace AppStateTypes

template <>
struct EnumTexts<AppStateTypes::TimelineDisplayMode> {
    using E = AppStateTypes::TimelineDisplayMode;
    static constexpr std::array cases{std::pair{E::barsAndBeats, std::string_view("Bar : Beat")},
                                      std::pair{E::time, std::string_view("SMPTE")}};
};

template <>
struct EnumTexts<AppStateTypes::TextHorizontalAlignment> {
    using E = AppStateTypes::TextHorizontalAlignment;
    static constexpr std::array cases{std::pair{E::left, std::string_view("Left")},
                                      std::pair{E::center, std::string_view("Center")},
                                      std::pair{E::right, std::string_view("Right")}};
};

template <>
struct EnumTexts<AppStateTypes::TextVerticalAlignment> {
    using E = AppStateTypes::TextVerticalAlignment;
    static constexpr std::array cases{std::pair{E::top, std::string_view("Top")},
                                      std::pair{E::center, std::string_view("Center")},
                                      std::pair{E::bottom, std::string_view("Bottom")}};
};

template <>
struct EnumTexts<AppStateTypes::LetterboxAspectRatio> {
    using E = AppStateTypes::LetterboxAspectRatio;
    static constexpr std::array cases{std::pair{E::sixteenByNine, std::string_view("16:9")},
                                      std::pair{E::flat, std::string_view("1.85:1")},
                                      std::pair{E::scope235, std::string_view("2.35:1")},
                                      std::pair{E::scope239, std::string_view("2.39:1")}};
};

template <>
struct EnumTexts<AppStateTypes::ExportResolution> {
    using E = AppStateTypes::ExportResolution;
    static constexpr std::array cases{std::pair{E::hd, std::string_view("1080p (HD)")},
                                      std::pair{E::fourK, std::string_view("4K (UHD)")}};
};

template <>
struct EnumTexts<AppStateTypes::ExportCodec> {
    using E = AppStateTypes::ExportCodec;
    static constexpr std::array cases{std::pair{E::proRes4444, std::string_view("proRes4444")},
                                      std::pair{E::hevcWithAlpha, std::string_view("hevcWithAlpha")}};
};

template <>
struct EnumTexts<AppStateTypes::ClickTrackPreset> {
    using E = AppStateTypes::ClickTrackPreset;
    static constexpr std::array cases{std::pair{E::preset48_24_stereo, std::string_view("preset48_24_stereo")},
                                      std::pair{E::preset44_16_stereo, std::string_view("preset44_16_stereo")},
                                      std::pair{E::preset48_16_mono, std::string_view("preset48_16_mono")}};
};

template <>
struct EnumTexts<AppStateTypes::RecentFileKind> {
    using E = AppStateTypes::RecentFileKind;
    static constexpr std::array cases{std::pair{E::midi, std::string_view("midi")},
                                      std::pair{E::project, std::string_view("project")}};
};

namespace AppStateTypes {
inline std::string MergedRecentEntry::id() const { return entry.id() + "_" + std::string(toString(kind)); }

// A letterbox ratio is labelled with its raw text.
constexpr std::string_view label(LetterboxAspectRatio ratio) { return toString(ratio); }
} // namespace AppStateTypes
