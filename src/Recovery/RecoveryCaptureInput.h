#pragma once

#include "Recovery/ProjectRecovery.h"
#include "Platform/SerialQueue.h"
#include "Show/ShowProject.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The recovery queue of one state: captures are hashed and written here in order, and blocks that
// wait for the running capture are kept until it has ended on the main thread.
struct RecoveryCaptureQueue : SerialQueue {
    RecoveryCaptureQueue() : SerialQueue("velmora.recovery") {}
    std::vector<std::function<void()>> waiters; // main thread only
};
