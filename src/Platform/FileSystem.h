#pragma once

#include "Platform/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// File operations the app shares; failures throw Error.
namespace FileSystem {

// Owns an open descriptor (or the -1 of a failed open) and closes it on every exit.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole content of a regular file (symbolic links followed), at most maxBytes long.
// A folder, pipe or device is refused without waiting on it; a larger file is refused whole.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Up to count bytes at offset of an open descriptor, without moving its offset; fewer only at the end.
std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t count);
// The next bytes of an open descriptor, at most count, from one read (an interrupted read is tried
// again); 0 at the end. A failed read throws the Error of `source`, the file the descriptor reads.
std::size_t readSome(int fd, char* data, std::size_t count, const std::filesystem::path& source);

// What a write does with a symbolic link at its destination: a file the user named is written where
// the link points, so the link survives; a file whose name the app makes replaces the link itself, so
// a link planted there never redirects the write to another file.
enum class Links { follow, replace };

// Writes `bytes` to `path` through a hidden sibling that is flushed to disk and renamed over it:
// the old file stays whole until the new one is complete. An existing file keeps its permissions.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, Links links = Links::follow);

// Writes a file that must not exist yet and flushes it to disk (the members of a new folder).
// With `permissions` the file gets exactly those mode bits before any byte is written.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes,
                  std::optional<std::uint32_t> permissions = std::nullopt);

// Makes `destination` a folder holding what `fill` writes into the new folder it is given: a
// hidden sibling that then takes the destination's place in one exchange (two renames where the
// file system cannot exchange). A failure anywhere leaves the destination as it was; so does a
// hidden folder that no longer holds every file the fill wrote, which fails as a write.
// While a replacement runs its process holds a lock on its hidden item, and the item's name carries
// the computer, so no other process, in any namespace or on any computer, takes it for a left-over.
// After a success, both writes settle what saves cut off in ended processes of this computer left
// in the same folder (settleInterruptedSaves).
void replaceDirectory(const std::filesystem::path& destination,
                      const std::function<void(const std::filesystem::path& folder)>& fill);

// What opening a document found where nothing was under its name.
struct Restoration {
    bool found = false; // something is under the name now
    enum class Left {
        nothing,        // no save of the document left anything
        beingSaved,     // a save of another process is between its two renames, and still was after a wait
        cutOffElsewhere // a save this computer may not judge was cut off (putBackCutOffSave)
    };
    Left left = Left::nothing;
    bool writerHoldsLock = false;  // of a save cut off elsewhere: its lock is held, so it may still run
    bool byAnotherComputer = false; // of a save cut off elsewhere: another computer's (or this one's under another name)
};

// Where nothing is named `destination` because a save of an ended process of this computer was cut
// off between its two renames, puts the saved (or else the previous) item back under the name.
// Where another process is settling such a save or is between its own two renames, its decision is
// waited for (a few seconds at most). A save cut off on another computer, or in a process this one
// cannot judge, is only told: the user decides (putBackCutOffSave). Opening a document calls this
// before it reads.
Restoration restoreInterruptedSave(const std::filesystem::path& destination);

// Puts the newest complete copy that a save cut off elsewhere left (Restoration::cutOffElsewhere)
// back under `destination`, the user's choice; the other copy stays where it is, for the save's own
// computer to settle. Throws when nothing can be put back or the rename fails.
void putBackCutOffSave(const std::filesystem::path& destination);

// Whether a save of `file` was under way in another process when a read of it failed: the lock of
// its hidden item beside it is held, or a save holds its folder's lock while it writes into it
// (TemporaryArea). Waits until that save has ended (a few seconds at most), so the file is worth
// reading again when this answers true.
bool waitForSaveOf(const std::filesystem::path& file);

// Runs `read` of `file` (a document's main file, or a package), and where it fails while a save of
// it runs in another process, or because the file was missing for a moment as it was replaced, reads
// again once that save has ended: a document is called missing or damaged only when it is.
template <class Read>
auto readBesideSaves(const std::filesystem::path& file, Read read) -> decltype(read())
{
    for (int attempt = 0;; ++attempt) {
        try {
            return read();
        } catch (const Error& failure) {
            if (attempt == 3)
                throw;
            const bool missing = failure.domain() == Error::Domain::file
                                 && (failure.code() == Error::FileCode::noSuchFile
                                     || failure.code() == Error::FileCode::readUnknown);
            std::error_code ignored;
            if (!waitForSaveOf(file) && !(missing && std::filesystem::exists(file, ignored)))
                throw;
        }
    }
}

// Settles what saves cut off in ended processes of this computer left in `folder`: hidden items
// beside a destination that is in place go; where a cut-off save left its destination missing, its
// new item (or else the old one) is put back under the name; a new item alone whose destination is
// missing, a first save cut off, goes. Nothing that may be the only copy of a document is removed.
void settleInterruptedSaves(const std::filesystem::path& folder);

// Whether a name is that of a hidden item of a replacement above.
bool isHiddenSaveName(const std::string& name);

// Renames `from` to `to` only when nothing is named `to` yet; otherwise throws the "already exists" Error.
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the bytes of the open file `fd`, the file at `path`, to disk, so a rename that puts it in
// place never exposes a file still empty after a power cut. A failure throws the Error of `reported`.
void syncFile(int fd, const std::filesystem::path& path, const std::filesystem::path& reported);

// Moves the finished file `from` over `to` in one rename (both in one folder), flushing the folder:
// readers see the old file or the whole new one. On failure `from` stays and `to` is untouched.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A file that must not exist yet, written piece by piece (files too large to hold in memory).
// Unless finish() succeeded it is removed when the object goes, so a failure leaves nothing behind.
class NewFile {
public:
    explicit NewFile(std::filesystem::path path);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void append(std::string_view bytes);
    // Writes `bytes` at `offset` (a container writer going back to fill in sizes); the end of the
    // file moves only when the bytes reach past it.
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Flushes the content to disk and closes the file, which is then kept.
    void finish();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A folder our hidden temporaries are written into. While a process writes them there it holds a
// shared lock on the folder (the lock ends with the process, a crash or a kill included); one that
// finds the folder's lock free takes it alone for a moment and removes the temporaries that ended
// processes left, for nothing of a running one can be there. A folder that cannot be locked is only
// written into.
class TemporaryArea {
public:
    // `ours` answers for a name (relative to `folder`) whether it is a temporary of ours; with
    // `subfolders` the folders directly inside are looked through as well.
    TemporaryArea(const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& ours,
                  bool subfolders = false);
    ~TemporaryArea();
    TemporaryArea(const TemporaryArea&) = delete;
    TemporaryArea& operator=(const TemporaryArea&) = delete;

private:
    int fd_ = -1;
};

// Whether a name is one of the hidden temporaries of exports and collections: ".Velmora-" and a
// UUID with an extension or none, or ".Velmora-Timecode-", ".Velmora-Batch-" or ".Velmora-Collect-"
// and a UUID.
bool isHiddenTemporaryName(const std::string& name);

// The bytes this user may still write on the file system that holds `path`.
std::uint64_t availableSpace(const std::filesystem::path& path);

namespace testing {
// Called before each disk step of the writes above: "write" (a file's bytes), "sync" (flushing a
// file's bytes to disk), "replace" (putting the new item in place; a second time between the two
// renames where the file system cannot exchange), "exchange" (swapping the new folder with the old:
// a POSIX Error of EINVAL thrown there is taken as a file system that cannot exchange), "folder sync"
// (flushing a folder's entries: a new folder's before it is put in place, the destination's folder
// after a rename in it) and "cleanup" (removing the old one), with the path concerned. A test
// throws from it to stand in for a failing disk (a throw at "folder sync" or "cleanup" is ignored,
// as a failed flush of a folder is and because the new item is in place by then) or stops the
// process there. Empty by default; not for concurrent use.
using WriteHook = std::function<void(std::string_view step, const std::filesystem::path& path)>;
void setWriteHook(WriteHook hook);
// The part of hidden names that tells which computer wrote them.
std::string hostIdentity();
} // namespace testing

} // namespace FileSystem
