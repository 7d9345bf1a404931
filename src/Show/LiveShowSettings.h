#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"
#include "Show/LiveCardArtwork.h"
#include "Show/ShowOverlayStyle.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The settings for performing a show live, stored with the show and written back as read.
// Nothing in the app plays, routes or listens from them; they are kept, migrated and carried.

enum class LiveItemKind { film, card };
enum class LiveTransition { manual, follow };
enum class LiveBusKind { house, monitor };
enum class LiveAudioRole { unassigned, dialogue, effects, music, click, guide, unused };

template <>
struct EnumTexts<LiveItemKind> {
    using E = LiveItemKind;
    static constexpr std::array cases{std::pair{E::film, std::string_view("Film")},
                                      std::pair{E::card, std::string_view("Card")}};
};

template <>
struct EnumTexts<LiveTransition> {
    using E = LiveTransition;
    static constexpr std::array cases{std::pair{E::manual, std::string_view("Manual")},
                                      std::pair{E::follow, std::string_view("Follow")}};
};

template <>
struct EnumTexts<LiveBusKind> {
    using E = LiveBusKind;
    static constexpr std::array cases{std::pair{E::house, std::string_view("House")},
                                      std::pair{E::monitor, std::string_view("Monitor")}};
};

template <>
struct EnumTexts<LiveAudioRole> {
    using E = LiveAudioRole;
    static constexpr std::array cases{
        std::pair{E::unassigned, std::string_view("Unassigned")}, std::pair{E::dialogue, std::string_view("Dialogue")},
        std::pair{E::effects, std::string_view("Effects")},       std::pair{E::music, std::string_view("Music")},
        std::pair{E::click, std::string_view("Click")},           std::pair{E::guide, std::string_view("Guide")},
        std::pair{E::unused, std::string_view("Unused")}};
};

// One entry of the run: an act's film or a title card.
struct LiveRunItem {
    Uuid id = Uuid::random();
    std::string name = "Film";
    LiveItemKind kind = LiveItemKind::film;
    std::optional<Uuid> actID; // a film item without one stands for the show's first act
    double start = 0;
    double end = 0;
    std::string cardText;
    std::optional<ShowOverlayStyle> cardStyle;
    std::optional<LiveCardArtwork> artwork;
    std::optional<LiveArtworkFit> artworkFit;
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
    double cardDuration = 0;
    LiveTransition transition = LiveTransition::manual;

    Json toJSON() const;
    static LiveRunItem fromJSON(const Json& json);
    bool operator==(const LiveRunItem&) const = default;
};

// An output bus.
struct LiveAudioBus {
    Uuid id = Uuid::random();
    std::string name;
    LiveBusKind kind = LiveBusKind::house;
    std::optional<int> channel; // held to the int range when read

    Json toJSON() const;
    static LiveAudioBus fromJSON(const Json& json);
    bool operator==(const LiveAudioBus&) const = default;
};

// An audio source and the buses it feeds.
struct LiveAudioSource {
    std::string id; // free text, not an identifier
    std::string name;
    LiveAudioRole role = LiveAudioRole::unassigned;
    std::vector<Uuid> sends; // bus identifiers
    double gain = 0;

    Json toJSON() const;
    static LiveAudioSource fromJSON(const Json& json);
    bool operator==(const LiveAudioSource&) const = default;
};

// An audio stem file.
struct LiveStem {
    Uuid id = Uuid::random();
    std::string name;
    std::string path;                        // outside the package
    std::optional<std::string> bookmark;     // bytes, Base64 in the file
    double offset = 0;
    std::optional<std::string> relativePath; // inside the show package

    // The stem's file: inside `package` for a stem with a package path (no-such-file without a
    // package), else through the bookmark, else the path. Throws Error.
    std::filesystem::path resolvedURL(const std::optional<std::filesystem::path>& package) const;

    Json toJSON() const;
    static LiveStem fromJSON(const Json& json);
    bool operator==(const LiveStem&) const = default;
};

// Delay compensation, in milliseconds.
struct LiveDelay {
    double audienceMS = 0;
    double conductorMS = 0;
    double audioMS = 0;
    double clickLeadMS = 0;
    std::string measurementNotes;

    Json toJSON() const;
    static LiveDelay fromJSON(const Json& json);
    bool operator==(const LiveDelay&) const = default;
};

// The stored audio of one act.
struct LiveActAudio {
    std::vector<LiveAudioSource> sources;
    std::vector<LiveStem> stems;
    bool generatedClick = true;
    double clickGain = 0.5;

    Json toJSON() const;
    static LiveActAudio fromJSON(const Json& json);
    bool operator==(const LiveActAudio&) const = default;
};

// The record of a sync measurement.
struct LiveSyncMeasurement {
    double recordedAt = 0; // seconds since 2001-01-01 UTC
    std::string fingerprint;
    std::string notes;

    Json toJSON() const;
    static LiveSyncMeasurement fromJSON(const Json& json);
    bool operator==(const LiveSyncMeasurement&) const = default;
};

// The stored audio of every act, in the order it was read or stored; equal when the same acts hold
// equal audio, whatever the order.
struct LiveActAudioMap {
    std::vector<std::pair<Uuid, LiveActAudio>> entries;

    const LiveActAudio* find(const Uuid& actID) const;
    // Replaces the act's entry in place, or appends one.
    void set(const Uuid& actID, LiveActAudio audio);
    void erase(const Uuid& actID);

    // A JSON object keyed by identifier text. Reading also takes an array alternating identifier
    // texts and records; a repeated identifier keeps its last record.
    Json toJSON() const;
    static LiveActAudioMap fromJSON(const Json& json);
    bool operator==(const LiveActAudioMap& other) const;
};

struct LiveShowSettings {
    static constexpr int defaultRemotePort = 53010;
    static constexpr double defaultDoubleGOInterval = 0.4;
    static constexpr double defaultClickGain = 0.5;

    std::optional<LiveSyncMeasurement> syncMeasurement;
    std::vector<LiveRunItem> items;
    std::string deviceUID;
    std::string auditionDeviceUID;
    std::string audienceDisplay;
    std::string conductorDisplay;
    std::vector<LiveAudioBus> buses = initialBuses();
    std::vector<LiveAudioSource> sources;
    std::vector<LiveStem> stems;
    bool generatedClick = true;
    double clickGain = defaultClickGain;
    std::optional<Uuid> audioActID;
    std::optional<LiveActAudioMap> actAudio;
    LiveDelay delay;
    bool remoteEnabled = false;
    int remotePort = defaultRemotePort; // 0...65535
    std::string remoteToken = Uuid::random().toString();
    double doubleGOInterval = defaultDoubleGOInterval; // seconds

    // "House Left", "House Right" (house) and "Orchestra Click" (monitor), each newly identified.
    static std::vector<LiveAudioBus> initialBuses();

    // The working stems, then every act's stored stems, entry by entry; nothing is removed.
    std::vector<LiveStem> allStems() const;
    // Stores the working audio under the audio act; nothing without one.
    void storeAudio();
    // Makes `actID`'s stored audio the working audio, storing the current one first.
    void selectAudioAct(const Uuid& actID, const Uuid& defaultActID);
    // Keeps the settings consistent when an act leaves the show: its run items go (with the film
    // items of no act when it was the first act), the working audio moves to the first remaining
    // act when it was the audio act, and its stored audio is deleted.
    void removeAct(const Uuid& removedActID, const Uuid& firstActBefore, const Uuid& firstRemainingActID);

    // Every required key always; the optional ones only when present. Non-finite numbers throw EncodingError.
    Json toJSON() const;
    // Every required key must be present and of its type; a port outside 0...65535 is held to it.
    static LiveShowSettings fromJSON(const Json& json);

    bool operator==(const LiveShowSettings&) const = default;
};
