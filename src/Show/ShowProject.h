#pragma once

#include "CueModel/StoredFormat.h"
#include "Export/ShowExportSettings.h"
#include "Platform/Uuid.h"
#include "Project/RecordingSettings.h"
#include "Project/VelmoraProject.h"
#include "Show/LiveShowSettings.h"
#include "Show/ShowAppearance.h"
#include "Show/ShowCueTiming.h"
#include "Show/ShowOverlayStyle.h"
#include "Show/VideoStorage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The reference film of an act.
struct ShowVideo {
    Uuid id; // also names the embedded copy, "Media/<id>.<extension>"
    std::string name;
    VideoStorage storage = VideoStorage::linked;
    std::string sourcePath;                  // where the film was when attached; the last resort
    std::optional<std::string> bookmark;     // bytes, Base64 in the file
    std::optional<std::string> relativePath; // inside the package, for an embedded film
    float volume = 1.0f;
    int audioTrackIndex = 0;
    double duration = 0;
    std::optional<double> sourceFrameRate; // measured rate, when known

    Json toJSON() const;
    static ShowVideo fromJSON(const Json& json);

    bool operator==(const ShowVideo&) const = default;
};

// One cue of an act: a whole cue project with its placement.
struct ShowCue {
    Uuid id;
    std::string name;
    bool enabled = true;
    std::optional<bool> needsPlacement; // its start was chosen automatically and waits for the user
    VelmoraProject project;             // smpteTimecode is the cue's start in the act's numbering
    double duration = 0;                // seconds, finite and above 0 in a valid show
    double leadIn = 0;                  // seconds of count-in before the start
    std::optional<Uuid> midiRevision;   // names the cue's MIDI file in the package when present

    // "<midiRevision or id>.mid", the cue's MIDI file inside the package's "Cues" folder.
    std::string midiFilename() const;

    Json toJSON() const;
    static ShowCue fromJSON(const Json& json);

    bool operator==(const ShowCue&) const = default;
};

// One act: its film's start timecode and frame rate, and its cues.
struct ShowAct {
    Uuid id;
    std::string name;
    std::string origin = "01:00:00:00"; // ";" before the frames marks drop frame
    double frameRate = 24;
    std::optional<bool> matchFilmFrameRate;
    std::optional<ShowVideo> video;
    std::vector<ShowCue> cues;
    std::optional<Uuid> selectedCueID;
    // Export choices of the act and of its per-cue batch exports.
    std::optional<ShowExportSettings> exportSettings;
    std::optional<ShowExportSettings> cueBatchExportSettings;

    Json toJSON() const;
    static ShowAct fromJSON(const Json& json);

    bool operator==(const ShowAct&) const = default;
};

// A show document: its acts, their cues and the show-wide overlay texts. A plain value.
struct ShowProject {
    static constexpr std::int64_t currentSchemaVersion = 8;
    // The single-act layout, read from shows older than this version only.
    static constexpr std::int64_t firstMultiActVersion = 4;
    // The exact frame rates an act may have.
    static constexpr double actFrameRates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string name;
    std::vector<ShowAct> acts;
    std::optional<Uuid> selectedActID;
    ShowOverlayStyle timecodeStyle = defaultTimecodeStyle();
    ShowOverlayStyle nextCueStyle = defaultNextCueStyle();
    ShowOverlayStyle countdownStyle = defaultCountdownStyle();
    bool nextCueOnlyInGaps = true;
    std::string nextCuePrefix = "Next Cue:";
    std::optional<std::string> countdownPrefix = "Time to next cue:"; // absent draws as empty text
    std::optional<bool> clickMuted = false;
    std::optional<ShowAppearance> appearance; // the overlay look of every cue
    std::optional<LiveShowSettings> liveSettings;
    std::optional<RecordingSettings> recordingSettings;

    // A record without acts; a document always goes through ShowProject(name).
    ShowProject() = default;
    // A new show: one empty act "Act 1" at 01:00:00:00 and 24 fps.
    explicit ShowProject(std::string name);

    static ShowOverlayStyle defaultTimecodeStyle();
    static ShowOverlayStyle defaultNextCueStyle();
    static ShowOverlayStyle defaultCountdownStyle();

    // Position of the active act: the one named by selectedActID, else the first (0 with no acts).
    std::size_t activeIndex() const;
    // The active act; none for a show without acts.
    const ShowAct* activeAct() const { return acts.empty() ? nullptr : &acts[activeIndex()]; }
    // A copy with that act selected; nothing when no act has the identifier.
    std::optional<ShowProject> selectingAct(const Uuid& actID) const;
    // Every cue, act by act in stored order.
    std::vector<ShowCue> allCues() const;
    // The act whose cues hold the cue; none when no act does.
    std::optional<Uuid> actID(const Uuid& containingCue) const;
    // The timing rows of the active act's cues in stored order, from the act origin (none without acts).
    std::vector<ShowCueTiming> timings() const;
    // Unique identifiers, valid selections, known act rates, readable timecodes and sane cue lengths.
    bool hasValidStructure() const;

    // Always written as the current version; optional fields only when present. The file sorts the keys.
    Json toJSON() const;
    // A missing required key or a wrong type throws DecodingError; no acts (or a single-act layout
    // from version 4 on) throws the corrupt-file Error.
    static ShowProject fromJSON(const Json& json);

    bool operator==(const ShowProject&) const = default;
};
