// Closing, finishing, listing, discarding and loading recorded versions.

#include "Recovery/ProjectRecoveryStore.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Dates 10, 30, 20 come out as 30, 20, 10. Entries with equal dates keep the order in which they
// were collected.
void sortNewestFirst(std::vector<ProjectRecoveryVersion>& versions)
{
    std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
}

// One entry with a source path is enough to keep the whole history when a recovery is discarded.
bool anySaved(const ProjectRecoveryIndex& index)
{
    return std::any_of(index.entries.begin(), index.entries.end(), [](const auto& entry) { return entry.sourcePath; });
}

} // namespace

// Reads the index again instead of relying on the caller's copy. ID and digest must both match, so
// a version pruned since it was listed ends in the corrupt-file error. Callers run this inside a
// transaction.
std::pair<ProjectRecoveryStore::Index, std::size_t> ProjectRecoveryStore::locate(
    const ProjectRecoveryVersion& version) const
{
    const fs::path folder = documentFolder(version.sessionID, version.documentID);
    Index index = readIndex(folder);
    for (std::size_t i = 0; i < index.entries.size(); ++i)
        if (index.entries[i].id == version.id && index.entries[i].digest == version.digest)
            return {std::move(index), i};
    throw Error::corruptFile(folder / "index.json");
}

void ProjectRecoveryStore::close(const Uuid& documentID)
{
    transaction([&] {
        // Recorded before the index is looked for, so that a later write() cannot mark the
        // document pending even if it had no history yet.
        closedDocuments_.insert(documentID);
        const fs::path folder = documentFolder(sessionID_, documentID);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(folder / "index.json", error)))
            return;
        Index index = readIndex(folder);
        // Must be cleared before removeClosedUnsaved, which keeps a pending history.
        index.pending = false;
        writeIndex(folder, index);
        removeClosedUnsaved(folder, index);
    });
}

void ProjectRecoveryStore::finish()
{
    transaction([&] {
        for (ListedIndex& item : allIndexes()) {
            // readIndex has checked that the entries of an index share one session, so the first
            // speaks for the rest.
            if (item.index.entries.empty() || item.index.entries.front().sessionID != sessionID_)
                continue;
            item.index.pending = false;
            // finished_ is still false at this point, so removeClosedUnsaved relies on this mark
            // to see the document as closed.
            closedDocuments_.insert(item.index.documentID);
            writeIndex(item.folder, item.index);
            removeClosedUnsaved(item.folder, item.index);
        }
        // Set last: if writing or removing an index throws, the session goes on counting as
        // active.
        finished_ = true;
    });
}

std::vector<ProjectRecoveryVersion> ProjectRecoveryStore::pendingRecoveries()
{
    return transaction([&] {
        std::vector<ProjectRecoveryVersion> result;
        for (const ListedIndex& item : allIndexes()) {
            if (!item.index.pending || item.index.entries.empty())
                continue;
            // Entries run from oldest to newest, so the last one is the state to offer; each
            // document yields at most one.
            const ProjectRecoveryVersion& newest = item.index.entries.back();
            // The own session counts as running until finished, like any other held session.
            if (!sessionIsActive(newest.sessionID))
                result.push_back(newest);
        }
        sortNewestFirst(result);
        return result;
    });
}

std::vector<ProjectRecoveryVersion> ProjectRecoveryStore::versions(const Uuid& documentID,
                                                                   const std::optional<fs::path>& source)
{
    return transaction([&] {
        std::vector<ProjectRecoveryVersion> result;
        const std::optional<std::string> sourcePath = source ? std::optional(source->string()) : std::nullopt;
        for (const ListedIndex& item : allIndexes())
            for (const ProjectRecoveryVersion& entry : item.index.entries) {
                // The session ID changes with each launch, so after a restart older versions are
                // found through the saved file alone. Without a source only this session's own
                // entries match.
                const bool ownHistory = entry.sessionID == sessionID_ && entry.documentID == documentID;
                if (ownHistory
                    || (sourcePath
                        && ProjectRecoveryFiles::sameSavedFile(*sourcePath, entry.sourcePath, entry.sourceBookmark)))
                    result.push_back(entry);
            }
        sortNewestFirst(result);
        return result;
    });
}

std::vector<ProjectRecoveryVersion> ProjectRecoveryStore::earlierVersions(const ProjectRecoveryVersion& version)
{
    return transaction([&] {
        auto [index, position] = locate(version);
        // Position 3 keeps entries 0, 1 and 2, leaving out the given version. The result stays
        // oldest first, unlike the other lists.
        index.entries.resize(position);
        return index.entries;
    });
}

void ProjectRecoveryStore::discardRecovery(const ProjectRecoveryVersion& version)
{
    transaction([&] {
        const fs::path folder = documentFolder(version.sessionID, version.documentID);
        // A running session may still be adding to this history, so it cannot be discarded.
        if (sessionIsActive(version.sessionID))
            throw Error::noWritePermission(folder);
        Index index = locate(version).first;
        // Written before the removal: if that fails, an index left behind no longer offers the
        // recovery.
        index.pending = false;
        writeIndex(folder, index);
        // A document that was saved to a file loses only its offer; its versions stay listed.
        if (anySaved(index))
            return;
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            throw Error::fromErrno(error.value(), folder, Error::Item::folder);
    });
}

LoadedProjectRecovery ProjectRecoveryStore::load(const ProjectRecoveryVersion& version)
{
    return transaction([&] {
        const fs::path folder = documentFolder(version.sessionID, version.documentID);
        const ProjectRecoveryVersion entry = [&] {
            auto [index, position] = locate(version);
            return index.entries[position];
        }();
        const fs::path file = folder / (entry.id.toString() + ".json");
        const std::string bytes = ProjectRecoveryFiles::read(file);
        // The bytes are compared with the digest in the index before they are parsed, so an
        // altered version file is refused even if it is still valid JSON.
        if (assetID(bytes) != entry.digest)
            throw Error::corruptFile(file);
        LoadedProjectRecovery loaded;
        loaded.snapshot = ProjectRecoveryFiles::decodeVersion(bytes);
        // Must precede the loop, which turns asset IDs into file names.
        loaded.snapshot.validate();
        for (const std::string& name : loaded.snapshot.assetIDs()) {
            const fs::path asset = folder / "Assets" / name;
            std::string content = ProjectRecoveryFiles::read(asset);
            // An asset's name is the digest of its content, so the name itself serves as the
            // checksum.
            if (assetID(content) != name)
                throw Error::corruptFile(asset);
            loaded.assets.emplace(name, std::move(content));
        }
        return loaded;
    });
}
