#pragma once

#include "Recovery/ProjectRecovery.h"
#include "Show/ShowProject.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

class MIDIParser;

// A self-contained copy of the open document, taken on the main thread; the background half turns
// it into a capture. MIDI bytes are shared with the loaded parsers, never copied here.
struct RecoveryCaptureInput {
    Uuid documentID;
    std::string title;
    std::optional<ShowProject> show;   // with the working cue written back; none for a single cue
    std::optional<VelmoraProject> cue; // the single cue, without MIDI path and bookmark
    std::map<std::string, std::shared_ptr<const MIDIParser>> midis; // role → parser holding the file bytes
    std::map<Uuid, std::filesystem::path> films;                    // act → its film
    std::optional<std::filesystem::path> package;
    std::optional<std::filesystem::path> source; // the saved document
    bool pending = true;
    ProjectRecoveryReason reason = ProjectRecoveryReason::automatic;

    // Hashes the assets, reads embedded artwork and makes the file references; any thread.
    // Throws LiveFailure or Error for artwork that cannot be stored.
    ProjectRecoveryCapture capture() const;
};
