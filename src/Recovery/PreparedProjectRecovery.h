#pragma once

#include "Recovery/ProjectRecovery.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

class MIDIParser;
class TemporaryMIDICopy;

// A loaded version made ready to open: its MIDI files written to a private temporary folder
// ("Velmora-Recovered-<UUID>", a TemporaryMIDICopy) and parsed, its card artwork found among the
// loaded assets. Made off the main thread; the main thread only installs what it holds. The folder
// goes with the object unless the opened document keeps it.
class PreparedProjectRecovery {
public:
    // Throws the error that stopped the preparation; the folder is gone by then.
    explicit PreparedProjectRecovery(LoadedProjectRecovery recovery);
    ~PreparedProjectRecovery();
    PreparedProjectRecovery(const PreparedProjectRecovery&) = delete;
    PreparedProjectRecovery& operator=(const PreparedProjectRecovery&) = delete;

    // The folder holds the open document's MIDI files from now on: it goes when the last holder lets it go.
    std::shared_ptr<TemporaryMIDICopy> keepFolder() const { return folder_; }

    LoadedProjectRecovery recovery;
    // By MIDI key: "track" for a cue, a show cue's UUID text for a show.
    std::map<std::string, std::filesystem::path> midiURLs;
    std::map<std::string, std::shared_ptr<const MIDIParser>> parsers;

private:
    void prepare();

    std::shared_ptr<TemporaryMIDICopy> folder_;
};
