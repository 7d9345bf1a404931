#pragma once

#include "Click/ClickEvents.h"
#include "CueModel/MIDIParser.h"
#include "CueModel/StreamerConfig.h"
#include "Platform/Uuid.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TemporaryMIDICopy;

// A reviewed replacement of the open cue's MIDI file: the new analysis and every event as it will
// be afterwards. It carries the document generation it was made under and applies to nothing else.
struct MIDIUpdatePlan {
    // One event whose time the update changes.
    struct Change {
        Uuid id;
        std::string name;
        double before = 0;
        double after = 0;
        bool operator==(const Change&) const = default;
    };

    Uuid id;
    Uuid generation;
    std::optional<Uuid> cueID;
    std::filesystem::path url;
    std::string data; // the chosen file's bytes as read during planning
    std::shared_ptr<const MIDIParser> parser;
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;
    std::vector<FlutterConfig> flutters;
    std::vector<Change> changes;

    // What a plan is made from: the cue as it is now and the analysis of the chosen file.
    struct Inputs {
        Uuid generation;
        std::optional<Uuid> cueID;
        std::filesystem::path url;
        std::string data;
        std::shared_ptr<const MIDIParser> oldParser;
        std::shared_ptr<const MIDIParser> newParser;
        std::vector<ClickEvent> clickEvents; // as the click track resolves them
        int startingBar = 1;
        std::vector<StreamerConfig> streamers;
        std::vector<PunchConfig> punches;
        std::vector<FlutterConfig> flutters;
    };

    // Checks that every click event and music-locked event has a place in the new meters (the
    // first that has none throws LiveFailure), then moves the events and lists the changes.
    static MIDIUpdatePlan make(Inputs inputs);

    // Times closer than this count as unchanged.
    static constexpr double changeTolerance = 0.000001;
};

// Owns one temporary file of MIDI bytes kept by an update, in a folder of its own that a later
// launch removes should the process end without releasing it; removes it when released.
class MIDIRevisionFile {
public:
    // Writes the bytes to a new private folder "Velmora-MIDI-<UUID>" of the temporary folder, under
    // the name of the user's own file (what the title and Save As then show; "track.mid" for a name
    // that cannot be one); throws Error when it cannot, and then leaves nothing.
    MIDIRevisionFile(std::string_view data, const std::filesystem::path& chosen);
    ~MIDIRevisionFile();
    MIDIRevisionFile(const MIDIRevisionFile&) = delete;
    MIDIRevisionFile& operator=(const MIDIRevisionFile&) = delete;

    const std::filesystem::path& url() const { return url_; }

private:
    std::shared_ptr<TemporaryMIDICopy> folder_;
    std::filesystem::path url_;
};
