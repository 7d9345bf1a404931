#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A note of the hidden temporaries that exports and collections are writing, kept in a folder of
// the app's data, so a later launch can remove what a process that ended without finishing (a crash,
// a kill) left beside the user's files. Each process notes into a file of its own that it holds a
// lock on for as long as it runs; a file whose lock is free belongs to a process that has ended.
namespace TemporaryJournal {

// Where this process keeps its notes; without a folder nothing is noted (test programs, by default).
void setFolder(std::optional<std::filesystem::path> folder);

// Notes one temporary for as long as the object lives: made before the temporary is created, and
// gone once the temporary has been moved into place or removed. A note that cannot be written
// leaves the temporary to the clean-up of the folder it is written into.
class Entry {
public:
    enum class Kind { file, folder };
    Entry(const std::filesystem::path& temporary, Kind kind);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    std::string path_;
    bool noted_ = false;
};

// Removes the temporaries that processes which have ended noted and never finished, then their
// notes. The folder of a save's hidden item is settled as the next save there would settle it
// (FileSystem::settleInterruptedSaves). Otherwise only an absolute path whose name
// FileSystem::isHiddenTemporaryName accepts is removed, and
// only while it is still what was noted: a file or a folder of this user, never a link (nor
// anything a link points to).
void removeAbandoned();

} // namespace TemporaryJournal
