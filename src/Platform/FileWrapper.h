#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A file, or a folder of files, as a document is written or read. One built in memory holds its
// bytes; one read from disk reads a member's bytes only when they are asked for, capped, so a
// huge or hostile folder costs nothing beyond the members a reader needs.
class FileWrapper {
public:
    enum class Kind {
        regularFile,
        directory,
        other // a pipe, device or socket: it has no contents to read
    };

    static FileWrapper regularFile(std::string contents);
    static FileWrapper directory();

    // The item at `path` (symbolic links followed). Throws Error when it does not exist, or is a
    // file that cannot be read or is larger than `maxFileBytes`; a folder's members are read later.
    static FileWrapper read(const std::filesystem::path& path, std::size_t maxFileBytes);

    Kind kind() const { return kind_; }
    bool isDirectory() const { return kind_ == Kind::directory; }

    // The bytes of a regular file; none for anything else, or for a file on disk that cannot be
    // read (missing, not regular, over the cap).
    std::optional<std::string> regularFileContents() const;
    // The same bytes, or the Error that says why there are none (not a regular file, over the
    // cap, vanished, unreadable).
    std::string readRegularFileContents() const;

    // The member with exactly this name; none when there is none (or this is not a folder).
    std::optional<FileWrapper> member(std::string_view name) const;
    // Whether the folder has an entry of this name at all: a link that leads nowhere counts,
    // though `member` finds nothing there.
    bool hasEntry(std::string_view name) const;
    // Member names, in the order they were added (sorted for a folder on disk).
    std::vector<std::string> memberNames() const;

    // Adds a member to a folder built in memory; a name taken already is replaced.
    void addMember(std::string name, FileWrapper member);

    // Writes the item to `destination`, replacing whatever is there in one step: the old item
    // stays whole until the new one is complete. Throws Error.
    void write(const std::filesystem::path& destination) const;

private:
    explicit FileWrapper(Kind kind) : kind_(kind) {}
    // Writes the members into `folder`; a failure names `shown`, the package the user chose, not a member.
    void writeMembers(const std::filesystem::path& folder, const std::filesystem::path& shown) const;

    Kind kind_;
    std::optional<std::string> contents_;        // a regular file built in memory
    std::optional<std::filesystem::path> source_; // an item read from disk
    std::size_t maxFileBytes_ = 0;
    std::vector<std::pair<std::string, FileWrapper>> members_;
};
