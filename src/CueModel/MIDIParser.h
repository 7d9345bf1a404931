#pragma once

#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TempoEvent {
    double beatTime = 0;      // quarter notes
    double bpm = 120;         // quarter notes per minute, 1...100000
    double timeInSeconds = 0;
    bool operator==(const TempoEvent&) const = default;
};

struct TimeSignatureEvent {
    double beatTime = 0;      // quarter notes
    int numerator = 4;
    int denominator = 4;
    int barNumberAtStart = 1;
    bool operator==(const TimeSignatureEvent&) const = default;
};

struct BarBeatPosition {
    int bar = 1;
    double beat = 1;          // 1-based, fractional, in units of the meter's denominator
    std::string text() const; // "Bar 3 | Beat 2.50"
    bool operator==(const BarBeatPosition&) const = default;
};

struct MIDIMarker {
    Uuid id;
    std::string text;
    double timeInSeconds = 0;
    BarBeatPosition barBeat;
};

// Why a MIDI file could not be analysed. `kind` tells the case; `status` carries the reader's code.
class MIDIParserError : public std::runtime_error {
public:
    enum class Kind { initializationFailed, fileLoadFailed, missingTempoTrack, unableToExtractEvents };
    MIDIParserError(Kind kind, std::int32_t status, const std::string& message)
        : std::runtime_error(message), kind(kind), status(status) {}
    Kind kind;
    std::int32_t status;
};

// The analysed Standard MIDI File of a cue: tempo map, meters, SMPTE offset, beats, markers, duration.
// Analysed once on construction, then only read; safe to read from any thread.
class MIDIParser {
public:
    // The largest MIDI file read; anything bigger is refused before it is read.
    static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;
    // The most markers kept: the earliest, far more than a cue's timeline can show. A file of millions of them
    // (a 64 MiB file holds five million) then opens in the time and memory of any other file its size.
    static constexpr std::size_t maxMarkers = 100'000;

    // Reads and analyses the file; throws Error (the file cannot be read) or MIDIParserError (not a MIDI file).
    explicit MIDIParser(const std::filesystem::path& url);
    // The same for a copy of ours at `url` of the file `shownAs` the user chose, which its messages name.
    MIDIParser(const std::filesystem::path& url, const std::filesystem::path& shownAs);
    // Analyses bytes already in memory (the same path as above, minus the file read).
    static MIDIParser fromData(std::string bytes);

    struct Metrics {
        double bpm = 120;
        std::string signature; // "3/4"
    };
    // The parts of a meter text such as "6/8", split at '/' with empty parts left out.
    static std::vector<std::string_view> signatureParts(std::string_view signature);

    const std::string& sourceData() const { return sourceData_; }
    const std::vector<TimeSignatureEvent>& timeSignatures() const { return timeSignatures_; }
    const std::vector<TempoEvent>& tempoEvents() const { return tempoEvents_; }
    const std::optional<std::string>& smpteTimecode() const { return smpteTimecode_; }
    const std::optional<double>& fps() const { return fps_; }
    const std::optional<int>& smpteSubFrame() const { return smpteSubFrame_; }
    const std::vector<double>& beatTimestamps() const { return beatTimestamps_; }
    const std::vector<double>& downbeatTimestamps() const { return downbeatTimestamps_; }
    const std::vector<MIDIMarker>& textMarkers() const { return textMarkers_; }
    double trueDurationInSeconds() const { return trueDurationInSeconds_; }
    double smpteSubFrameOffset() const;

    double seconds(double forBeats) const;
    double beats(double forSeconds) const;
    BarBeatPosition position(double at) const;
    Metrics currentMetrics(double at) const;
    std::vector<double> beatTimestamps(double extendedTo) const;

    // Lookups other parts of the app share (tempo at a beat or time, meter at a beat); nothing for an empty list.
    const TempoEvent* tempoEvent(double atBeat) const;
    const TempoEvent* tempoEventAtTime(double seconds) const;
    const TimeSignatureEvent* timeSignature(double atBeat) const;

private:
    MIDIParser() = default;
    void analyse(const std::string& name);
    void buildBeatMap();

    std::string sourceData_;
    std::vector<TimeSignatureEvent> timeSignatures_;
    std::vector<TempoEvent> tempoEvents_;
    std::optional<std::string> smpteTimecode_;
    std::optional<double> fps_;
    std::optional<int> smpteSubFrame_;
    std::vector<double> beatTimestamps_;
    std::vector<double> downbeatTimestamps_;
    std::vector<MIDIMarker> textMarkers_;
    double trueDurationInSeconds_ = 0;
};
