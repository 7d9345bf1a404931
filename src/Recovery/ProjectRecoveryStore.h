#pragma once

#include "Recovery/ProjectRecovery.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A reference to a file outside the store: its path, and a bookmark when one can be made.
RecoveryFileReference recoveryFileReference(const std::filesystem::path& file);

// The crash-safe version history under one root folder, shared by every running copy of the app:
// one session per store, its lock held for the store's life, a store-wide lock around every operation.
// Failures throw Error (file codes), DecodingError, EncodingError or ProjectCompatibilityError.
class ProjectRecoveryStore {
public:
    using Index = ProjectRecoveryIndex;
    static constexpr std::string_view unreadableHistoryText =
        "Some project history could not be read. Its files have been preserved.";

    // Opens a new session under `root` (created when missing); fewer than 2 versions count as 2.
    ProjectRecoveryStore(const std::filesystem::path& root, int maximumVersions);
    ~ProjectRecoveryStore();
    ProjectRecoveryStore(const ProjectRecoveryStore&) = delete;
    ProjectRecoveryStore& operator=(const ProjectRecoveryStore&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const Uuid& sessionID() const { return sessionID_; }
    int maximumVersions() const { return maximumVersions_; }
    // The warning of the last scan of every index: set while some history could not be read.
    std::optional<std::string> unreadableHistoryWarning() const;

    // The store's JSON: compact, keys sorted; non-finite numbers throw EncodingError.
    template <StoredRecord T>
    static std::string encode(const T& record)
    {
        return StoredFormat::dumpSorted(record.toJSON());
    }
    // The lower-case hexadecimal SHA-256 of the bytes, which names an asset file.
    static std::string assetID(std::string_view bytes);
    static bool isAssetID(std::string_view text) { return isRecoveryAssetID(text); }

    // Stores the capture as the document's newest version, or returns that version unchanged when
    // its content is the same; then trims the document's history across sessions.
    ProjectRecoveryVersion write(const ProjectRecoveryCapture& capture, double date);
    // The document is no longer open: its history here is no longer pending, and goes when never saved.
    void close(const Uuid& documentID);
    // A normal quit: nothing of this session stays pending; never-saved documents are removed.
    void finish();
    // The newest version of each pending document of every session no longer running, newest first.
    std::vector<ProjectRecoveryVersion> pendingRecoveries();
    // This session's versions of the document, and with `source` every version of that saved file; newest first.
    std::vector<ProjectRecoveryVersion> versions(const Uuid& documentID,
                                                 const std::optional<std::filesystem::path>& source);
    // The versions recorded before `version` in its index, oldest first.
    std::vector<ProjectRecoveryVersion> earlierVersions(const ProjectRecoveryVersion& version);
    // Stops offering the version's document; refused while its session runs.
    void discardRecovery(const ProjectRecoveryVersion& version);
    // The version's snapshot and assets, every digest checked.
    LoadedProjectRecovery load(const ProjectRecoveryVersion& version);

    // Whether the session still runs: this one until finished, another while its lock is held.
    bool sessionIsActive(const Uuid& session) const;
    // The folder a version of `document` recorded by `session` lives in.
    std::filesystem::path documentFolder(const Uuid& session, const Uuid& document) const;

private:
    struct ListedIndex {
        std::filesystem::path folder;
        Index index;
    };

    template <class Body>
    auto transaction(Body&& body)
    {
        std::lock_guard guard(threadLock_);
        lockTransaction();
        struct Unlock {
            const ProjectRecoveryStore* store;
            ~Unlock() { store->unlockTransaction(); }
        } unlock{this};
        return body();
    }
    void lockTransaction() const;
    void unlockTransaction() const;
    // Removes the folders of other sessions that have ended and kept no document history.
    void removeEndedEmptySessions();
    static void reportUnusableSessionLock(const std::filesystem::path& lockFile, const std::string& reason);

    Index readIndex(const std::filesystem::path& folder) const;
    std::vector<ListedIndex> allIndexes();
    void writeIndex(const std::filesystem::path& folder, const Index& index) const;
    void removeClosedUnsaved(const std::filesystem::path& folder, const Index& index);
    void pruneHistory(const ProjectRecoveryVersion& version);
    std::vector<std::string> neededAssets(const std::filesystem::path& folder, const Index& index) const;
    void storeAssets(const std::filesystem::path& folder, const ProjectRecoveryCapture& capture) const;
    // The index of the version's folder and the position of the version in it; corrupt when absent.
    std::pair<Index, std::size_t> locate(const ProjectRecoveryVersion& version) const;

    std::filesystem::path root_;
    Uuid sessionID_;
    int maximumVersions_ = 2;
    int sessionLock_ = -1;
    int transactionLock_ = -1;
    mutable std::recursive_mutex threadLock_;
    std::set<Uuid> closedDocuments_;
    bool finished_ = false;
    std::optional<std::string> unreadableHistoryWarning_;
};

namespace ProjectRecoveryFiles {
// Whether a saved document at `path` is the file that a recorded path or bookmark names.
bool sameSavedFile(const std::string& path, const std::optional<std::string>& recordedPath,
                   const std::optional<std::string>& recordedBookmark);
// Snapshots and assets hold whole shows and their MIDI files: no real one comes near this.
inline constexpr std::size_t maximumRecordBytes = std::size_t(512) << 20;
// An index lists the versions one session kept of one document, which retention holds to a few
// dozen entries of a few kilobytes at most; a larger file is damage and is refused as too large
// without being read.
inline constexpr std::size_t maximumIndexBytes = std::size_t(8) << 20;
// What a version file and an index may hold, for the reader and the writer alike.
inline constexpr StoredFormat::TextLimits versionLimits{.bytes = maximumRecordBytes};
inline constexpr StoredFormat::TextLimits indexLimits{.bytes = maximumIndexBytes};
// The stored text of a version's snapshot and of an index: the store's JSON, refused with
// EncodingError beyond its limits.
std::string encodeVersion(const ProjectRecoverySnapshot& snapshot);
std::string encodeIndex(const ProjectRecoveryIndex& index);
// A version's snapshot from its stored bytes; throws DecodingError.
ProjectRecoverySnapshot decodeVersion(std::string_view bytes);
// Reads a file of the store, refusing one larger than `maxBytes` with the too-large Error.
std::string read(const std::filesystem::path& file, std::size_t maxBytes = maximumRecordBytes);
// An index from its stored bytes; throws DecodingError.
ProjectRecoveryIndex decodeIndex(std::string_view bytes);
} // namespace ProjectRecoveryFiles
