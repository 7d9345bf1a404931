#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Error;

// A private folder of the temporary directory holding MIDI files the open document loads: the
// copy of an opened project's embedded MIDI file ("Velmora-<UUID>"), the files of cues added to a
// show ("Velmora-Cues-<UUID>"), a restored version's files ("Velmora-Recovered-<UUID>") and a MIDI
// update's revisions ("Velmora-MIDI-<UUID>"). The folder goes with the object, that is when another
// document replaces the one that loads them or the app quits. While it exists the process holds a
// lock on a file inside it, so a later launch can tell the folders left by processes that ended
// without quitting and remove them.
class TemporaryMIDICopy {
public:
    // Writes `bytes` into a new folder, under the name made from the cue name; throws Error, which
    // names the temporary folder when it is full, read-only or not ours to write.
    static std::shared_ptr<TemporaryMIDICopy> write(const std::string& bytes, const std::optional<std::string>& cueName);
    // A new empty folder, "Velmora-<purpose>-<UUID>" (letters only in `purpose`); throws the Error
    // of the folder or file that could not be made.
    static std::shared_ptr<TemporaryMIDICopy> makeFolder(std::string_view purpose);
    ~TemporaryMIDICopy();
    TemporaryMIDICopy(const TemporaryMIDICopy&) = delete;
    TemporaryMIDICopy& operator=(const TemporaryMIDICopy&) = delete;

    // Writes another file of the folder, readable by this user only, under `name` (one not yet used
    // there); returns its path. Throws the Error of the file.
    std::filesystem::path add(std::string_view bytes, const std::string& name);

    // The file write made; empty for a folder of makeFolder.
    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& folder() const { return folder_; }

    // A copy refused for want of room or of write access told as the temporary folder's state, for the
    // user can mend only that, ending with what to do `then` ("open the project again"); other
    // failures keep their own words.
    static Error aboutTemporaryFolder(const Error& error, std::string_view then);

    // Whether `path` lies in such a folder of the temporary directory (it is never a recent file).
    static bool isTemporaryCopy(const std::filesystem::path& path);
    // Removes the folders whose process has ended; those of running processes stay.
    static void removeAbandoned();

private:
    TemporaryMIDICopy() = default;
    static std::shared_ptr<TemporaryMIDICopy> makeFolderHere(const std::string& name);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    int lock_ = -1;
};
