#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The copy of an opened project's embedded MIDI file, in a private folder "Velmora-<UUID>" of the
// temporary directory: the file the open cue loads. The folder goes with the object, that is when
// another document replaces the cue or the app quits. While it exists the process holds a lock on
// a file inside it, so a later launch can tell the folders left by processes that ended without
// quitting and remove them.
class TemporaryMIDICopy {
public:
    // Writes `bytes` into a new folder, under the name made from the cue name; throws Error, which
    // names the temporary folder when it is full, read-only or not ours to write.
    static std::shared_ptr<TemporaryMIDICopy> write(const std::string& bytes, const std::optional<std::string>& cueName);
    ~TemporaryMIDICopy();
    TemporaryMIDICopy(const TemporaryMIDICopy&) = delete;
    TemporaryMIDICopy& operator=(const TemporaryMIDICopy&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Whether `path` lies in such a folder of the temporary directory (it is never a recent file).
    static bool isTemporaryCopy(const std::filesystem::path& path);
    // Removes the folders whose process has ended; those of running processes stay.
    static void removeAbandoned();

private:
    TemporaryMIDICopy() = default;
    static std::shared_ptr<TemporaryMIDICopy> writeCopy(const std::string& bytes, const std::optional<std::string>& cueName);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    int lock_ = -1;
};
