/*
 * Keeps recovery versions on disk, one folder per document inside one folder per session, each
 * with an index, a JSON file per version and assets named by their digest. Two file locks order
 * the work: the session lock is held for the store's lifetime and tells other copies that the
 * session is running, while the transaction lock is taken for a single operation on the shared
 * root. Recording validates the capture, stores assets, then the version, then the index, so an
 * entry appears once its files exist. Pruning then reads the histories back from disk and trims
 * them in the opposite order.
 */
#include "Recovery/ProjectRecoveryStore.h"

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <QCryptographicHash>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* indexName = "index.json";
constexpr const char* assetsName = "Assets";
// This lock lies in each session's folder, whereas the transaction lock lies in the root and is
// shared by the sessions.
constexpr const char* sessionLockName = ".session.lock";
constexpr const char* transactionLockName = ".transaction.lock";

void createFolders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw Error::fromErrno(error.value(), folder, Error::Item::folder);
}

// The link itself is examined, not its target, so a dangling link counts as an item.
bool holdsItem(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

int openLockFile(const fs::path& path)
{
    int fd;
    // An flock belongs to the open file description, so a child process that inherited the
    // descriptor could keep the lock alive; O_CLOEXEC prevents that. O_NOFOLLOW makes the open
    // fail when the last path component is a link.
    do
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Only an interrupted call is repeated. Other failures, EWOULDBLOCK among them, are returned with
// errno intact, which lockWithin reads.
int retryingFlock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Another process may hold the store-wide lock for as long as it likes (stopped in a debugger, on a hung
// disk): it is tried without blocking until `wait` has passed, so no caller, the main thread least of all,
// hangs on it.
bool lockWithin(int fd, std::chrono::milliseconds wait)
{
    // The steady clock does not jump when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The lock is tried before the deadline is tested, so a wait of zero still makes one
        // attempt. A wait of 2000 ms makes at most about 200, one every 10 ms.
        if (retryingFlock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // Only a lock held elsewhere is worth waiting for; any other error ends the attempt at
        // once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Operations wait this long for another copy of the app; tidying up at opening and release does not wait.
constexpr std::chrono::milliseconds transactionWait(2000);

std::string canonicalText(const fs::path& path)
{
    std::error_code error;
    // The weak form also accepts a path whose last parts do not exist, so a deleted or moved file
    // can still be compared. On error the text is merely tidied, turning /a/../b into /b.
    fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : resolved).string();
}

} // namespace

RecoveryFileReference recoveryFileReference(const fs::path& file)
{
    // The path is kept as given; if no bookmark can be made, the reference holds the path alone.
    RecoveryFileReference reference{file.string(), std::nullopt};
    if (auto bookmark = Bookmark::make(file))
        reference.bookmark = bookmark->toStdString();
    return reference;
}

// Equal path text settles the matter without touching the disk. Otherwise the bookmark decides,
// which can follow a file that was moved or renamed. Two spellings of one path do not match by
// text, so without a bookmark that resolves they count as different files.
bool ProjectRecoveryFiles::sameSavedFile(const std::string& path, const std::optional<std::string>& recordedPath,
                                         const std::optional<std::string>& recordedBookmark)
{
    if (recordedPath && *recordedPath == path)
        return true;
    const auto resolved = Bookmark::resolvedPath(recordedBookmark);
    return resolved && canonicalText(*resolved) == canonicalText(path);
}

std::string ProjectRecoveryFiles::read(const fs::path& file, std::size_t maxBytes)
{
    return FileSystem::readRegularFile(file, maxBytes);
}

ProjectRecoveryIndex ProjectRecoveryFiles::decodeIndex(std::string_view bytes)
{
    return StoredFormat::decode<ProjectRecoveryIndex>(StoredFormat::parse(bytes, indexLimits));
}

ProjectRecoverySnapshot ProjectRecoveryFiles::decodeVersion(std::string_view bytes)
{
    return StoredFormat::decode<ProjectRecoverySnapshot>(StoredFormat::parse(bytes, versionLimits));
}

// Applies the limits that decodeVersion reads with, so a version too large to be opened again is
// refused before it is written.
std::string ProjectRecoveryFiles::encodeVersion(const ProjectRecoverySnapshot& snapshot)
{
    std::string text = ProjectRecoveryStore::encode(snapshot);
    StoredFormat::requireWithinLimits(text, versionLimits, "The recovery copy of this document",
                                      "Save the document to keep its changes.");
    return text;
}

std::string ProjectRecoveryFiles::encodeIndex(const ProjectRecoveryIndex& index)
{
    std::string text = ProjectRecoveryStore::encode(index);
    StoredFormat::requireWithinLimits(text, indexLimits, "The recovery history of this document",
                                      "Save the document under a shorter name to keep its changes.");
    return text;
}

// The limit on versions is raised to at least 2, so 0, 1 or a negative number all give 2.
ProjectRecoveryStore::ProjectRecoveryStore(const fs::path& root, int maximumVersions)
    : sessionID_(Uuid::random()), maximumVersions_(std::max(maximumVersions, 2))
{
    root_ = fs::absolute(root).lexically_normal();
    // A trailing slash leaves an empty file name: /data/Recovery/ becomes /data/Recovery. The file
    // system root itself is left as it is.
    if (!root_.has_filename() && root_.has_parent_path() && root_ != root_.root_path())
        root_ = root_.parent_path();
    createFolders(root_);
    const fs::path sessionFolder = root_ / "Sessions" / sessionID_.toString();
    createFolders(sessionFolder / "Documents");
    transactionLock_ = openLockFile(root_ / transactionLockName);
    if (transactionLock_ < 0) {
        // The session was never locked: its folder is no one's.
        std::error_code ignored;
        fs::remove_all(sessionFolder, ignored);
        throw Error::noWritePermission(root_ / transactionLockName);
    }
    sessionLock_ = openLockFile(sessionFolder / sessionLockName);
    // The lock is tried without blocking. On success both descriptors stay open for the life of
    // the store, since closing the session's would announce it as ended.
    if (sessionLock_ >= 0 && retryingFlock(sessionLock_, LOCK_EX | LOCK_NB) == 0) {
        removeEndedEmptySessions();
        return;
    }
    ::close(transactionLock_);
    if (sessionLock_ >= 0)
        ::close(sessionLock_);
    // A constructor that throws runs no destructor, which is why both descriptors are closed by
    // hand above.
    throw Error::noWritePermission(sessionFolder / sessionLockName);
}

ProjectRecoveryStore::~ProjectRecoveryStore()
{
    // A session that kept no history leaves nothing behind: its folder goes while its lock is
    // still held, so no other copy of the app can take it for a crashed session meanwhile.
    const fs::path sessionFolder = root_ / "Sessions" / sessionID_.toString();
    std::error_code error;
    // A wait of zero keeps closing the app from stalling. If another copy holds the store, the
    // empty folder stays for removeEndedEmptySessions in a later launch.
    if (fs::is_empty(sessionFolder / "Documents", error) && !error && lockWithin(transactionLock_, {})) {
        std::error_code ignored;
        fs::remove_all(sessionFolder, ignored);
        // Released only in this branch, the one that took the lock.
        retryingFlock(transactionLock_, LOCK_UN);
    }
    retryingFlock(sessionLock_, LOCK_UN);
    ::close(sessionLock_);
    ::close(transactionLock_);
}

void ProjectRecoveryStore::removeEndedEmptySessions()
{
    // Sessions that ended without keeping any history (older launches, crashes before the first
    // version) are only empty folders. Inside the transaction, so a launch that is making its own
    // session folder is never caught between making it and locking it. While another copy holds the
    // store, the folders wait for a later opening.
    if (!lockWithin(transactionLock_, {}))
        return;
    std::error_code error;
    for (fs::directory_iterator sessions(root_ / "Sessions", error), end; !error && sessions != end;
         sessions.increment(error)) {
        // A folder whose name is not a UUID was not made by a session and is left alone.
        const auto session = Uuid::fromString(sessions->path().filename().string());
        std::error_code itemError;
        // A link is not followed and so does not count as a folder, which keeps the removal below
        // inside the root.
        if (!session || *session == sessionID_ || !fs::is_directory(fs::symlink_status(sessions->path(), itemError)))
            continue;
        const fs::path documents = sessions->path() / "Documents";
        const bool empty = !fs::exists(fs::symlink_status(documents, itemError)) || fs::is_empty(documents, itemError);
        // An error while looking keeps the folder. The activity test comes last because it has to
        // open and try the session's lock file.
        if (itemError || !empty || sessionIsActive(*session))
            continue;
        fs::remove_all(sessions->path(), itemError);
    }
    retryingFlock(transactionLock_, LOCK_UN);
}

// Reports on the most recent allIndexes() run; it is empty when that run could read each index it
// found.
std::optional<std::string> ProjectRecoveryStore::unreadableHistoryWarning() const
{
    std::lock_guard guard(threadLock_);
    return unreadableHistoryWarning_;
}

// Names assets and also gives the digest of a version file. toHex() writes lower-case digits, the
// form isRecoveryAssetID demands.
std::string ProjectRecoveryStore::assetID(std::string_view bytes)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// readIndex takes the session and document IDs back out of this path by position, so a change to
// the layout must be made there too.
fs::path ProjectRecoveryStore::documentFolder(const Uuid& session, const Uuid& document) const
{
    return root_ / "Sessions" / session.toString() / "Documents" / document.toString();
}

void ProjectRecoveryStore::lockTransaction() const
{
    // Gives up with an error after two seconds rather than blocking the caller.
    if (!lockWithin(transactionLock_, transactionWait))
        throw Error(Error::Domain::file, Error::FileCode::writeUnknown,
                    "The recovery history is in use by another copy of Velmora. Try again in a moment.");
}

void ProjectRecoveryStore::unlockTransaction() const
{
    retryingFlock(transactionLock_, LOCK_UN);
}

ProjectRecoveryStore::Index ProjectRecoveryStore::readIndex(const fs::path& folder) const
{
    const fs::path file = folder / indexName;
    const Index index = ProjectRecoveryFiles::decodeIndex(
        ProjectRecoveryFiles::read(file, ProjectRecoveryFiles::maximumIndexBytes));
    if (index.version != Index::currentVersion)
        throw ProjectCompatibilityError(ProjectCompatibilityError::Kind::newerVersion);
    // In Sessions/S/Documents/D the last component is D, and the name two levels above it is S.
    // The index must agree with both, so one copied into another folder is refused.
    const auto folderID = Uuid::fromString(folder.filename().string());
    const auto sessionID = Uuid::fromString(folder.parent_path().parent_path().filename().string());
    if (!folderID || *folderID != index.documentID || !sessionID)
        throw Error::corruptFile(file);
    // A repeated ID would make locate() ambiguous, and finish() and pruneHistory() take the first
    // entry's session for the whole index, so these rules are enforced on each read.
    std::set<Uuid> ids;
    for (const ProjectRecoveryVersion& entry : index.entries)
        if (!ids.insert(entry.id).second || entry.documentID != index.documentID || entry.sessionID != *sessionID
            || !isAssetID(entry.digest))
            throw Error::corruptFile(file);
    return index;
}

// Walks the sessions and their documents and gathers the indexes that can be read. A damaged one
// is counted instead of thrown, so it cannot hide the other histories.
std::vector<ProjectRecoveryStore::ListedIndex> ProjectRecoveryStore::allIndexes()
{
    std::vector<ListedIndex> result;
    int unreadable = 0;
    std::error_code error;
    for (fs::directory_iterator sessions(root_ / "Sessions", error), end; !error && sessions != end;
         sessions.increment(error)) {
        if (!Uuid::fromString(sessions->path().filename().string()))
            continue;
        std::error_code listError;
        // Has its own error code: a session without a readable Documents folder ends this inner
        // loop while the walk over the sessions goes on.
        for (fs::directory_iterator documents(sessions->path() / "Documents", listError);
             !listError && documents != end; documents.increment(listError)) {
            const fs::path folder = documents->path();
            // A folder without an index, such as one left by a write that failed early, is skipped
            // and not counted as unreadable.
            if (!Uuid::fromString(folder.filename().string()) || !holdsItem(folder / indexName))
                continue;
            try {
                result.push_back({folder, readIndex(folder)});
            } catch (const std::exception&) {
                ++unreadable;
            }
        }
    }
    // Decided anew on each run, so the warning disappears once the damaged history is gone.
    if (unreadable == 0)
        unreadableHistoryWarning_.reset();
    else
        unreadableHistoryWarning_ = std::string(unreadableHistoryText);
    return result;
}

bool ProjectRecoveryStore::sessionIsActive(const Uuid& session) const
{
    std::lock_guard guard(threadLock_);
    // The own session is answered from memory. Its lock stays held until the store is destroyed,
    // so testing the file would still report it as running after finish().
    if (session == sessionID_)
        return !finished_;
    const fs::path lockFile = root_ / "Sessions" / session.toString() / sessionLockName;
    // A session runs exactly while a process holds the lock of its lock file. A lock file that is
    // gone, or that no process can hold (a folder, a pipe, a device), means the session ended.
    struct stat info {};
    // A missing lock file is the ordinary sign of an ended session and is not logged; other errors
    // are.
    if (::stat(lockFile.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            reportUnusableSessionLock(lockFile, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reportUnusableSessionLock(lockFile, "it is not a regular file");
        return false;
    }
    int fd;
    // Without O_CREAT, testing a session cannot bring back a lock file that is gone. O_NONBLOCK
    // keeps the open from hanging should the path have become a pipe since stat().
    do
        fd = ::open(lockFile.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Never taken as running for ever: its work is offered, and the reason logged.
        reportUnusableSessionLock(lockFile, std::strerror(errno));
        return false;
    }
    // The lock is tried, not waited for. Any failure to get it counts as held, so a doubtful
    // session is treated as running here.
    const bool held = retryingFlock(fd, LOCK_EX | LOCK_NB) != 0;
    // Gained only as a test, so it is given back at once.
    if (!held)
        retryingFlock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

void ProjectRecoveryStore::reportUnusableSessionLock(const fs::path& lockFile, const std::string& reason)
{
    qWarning("The recovery session lock %s cannot be locked (%s); that session is taken as ended and its "
             "unsaved work is offered for recovery.",
             lockFile.c_str(), reason.c_str());
}

void ProjectRecoveryStore::writeIndex(const fs::path& folder, const Index& index) const
{
    // The atomic write leaves readers with either the old index or the new one, not part of each.
    FileSystem::writeFileAtomically(folder / indexName, ProjectRecoveryFiles::encodeIndex(index), FileSystem::Links::replace);
}

void ProjectRecoveryStore::removeClosedUnsaved(const fs::path& folder, const Index& index)
{
    // The history stays while it is pending, and also while its document is still open in a
    // session that has not finished.
    if (index.pending || !(finished_ || closedDocuments_.count(index.documentID)))
        return;
    // A single entry with a source path keeps the folder, since versions() can find it later
    // through the saved file.
    if (std::any_of(index.entries.begin(), index.entries.end(), [](const auto& entry) { return entry.sourcePath; }))
        return;
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        throw Error::fromErrno(error.value(), folder, Error::Item::folder);
}

void ProjectRecoveryStore::storeAssets(const fs::path& folder, const ProjectRecoveryCapture& capture) const
{
    for (const std::string& name : capture.snapshot.assetIDs()) {
        const fs::path file = folder / assetsName / name;
        // Versions share assets: ten versions with the same MIDI file store it once. A stored copy
        // is hashed again first, so a new version does not build on a damaged file.
        if (holdsItem(file)) {
            if (assetID(ProjectRecoveryFiles::read(file)) != name)
                throw Error::corruptFile(file);
            continue;
        }
        auto supplied = capture.assets.find(name);
        // The capture must bring the bytes of an asset that is not stored yet, and they must hash
        // to its name; otherwise nothing is written for it.
        if (supplied == capture.assets.end() || assetID(supplied->second) != name)
            throw Error::corruptFile(file);
        FileSystem::writeFileAtomically(file, supplied->second, FileSystem::Links::replace);
    }
}

ProjectRecoveryVersion ProjectRecoveryStore::write(const ProjectRecoveryCapture& capture, double date)
{
    return transaction([&] {
        // Checked before any folder is made, so an inconsistent capture leaves no trace.
        capture.snapshot.validate();
        const fs::path folder = documentFolder(sessionID_, capture.documentID);
        createFolders(folder / assetsName);
        Index index;
        index.documentID = capture.documentID;
        if (holdsItem(folder / indexName))
            index = readIndex(folder);
        const std::string bytes = ProjectRecoveryFiles::encodeVersion(capture.snapshot);
        const std::string digest = assetID(bytes);
        const auto& source = capture.snapshot.sourceProject;
        // At the first save of a document the earlier, unsaved entries receive its path too, so
        // they are found with the file in later sessions. If any entry already has a path this is
        // skipped, so saving elsewhere does not move the older history to the new file.
        if (source && !index.entries.empty()
            && std::none_of(index.entries.begin(), index.entries.end(),
                            [](const auto& entry) { return entry.sourcePath; }))
            for (ProjectRecoveryVersion& entry : index.entries) {
                entry.sourcePath = source->path;
                entry.sourceBookmark = source->bookmark;
            }
        // A capture that arrives after its document was closed, or after finish(), is stored but
        // cannot be offered as unsaved work again.
        index.pending = capture.pending && !finished_ && !closedDocuments_.count(capture.documentID);
        // Only the last entry is compared: after digests A, B a second B adds nothing, while a new
        // A becomes a third entry. The index is still written, because the pending mark or the
        // source paths may have changed; the capture's date, title and reason are dropped.
        if (!index.entries.empty() && index.entries.back().digest == digest) {
            writeIndex(folder, index);
            removeClosedUnsaved(folder, index);
            return index.entries.back();
        }
        ProjectRecoveryVersion version;
        version.id = Uuid::random();
        version.sessionID = sessionID_;
        version.documentID = capture.documentID;
        version.date = date;
        version.title = capture.title;
        version.isShow = capture.snapshot.show.has_value();
        if (source) {
            version.sourcePath = source->path;
            version.sourceBookmark = source->bookmark;
        }
        version.reason = capture.reason;
        version.digest = digest;
        index.entries.push_back(version);
        // Both files are checked against what their readers open before either is written.
        const std::string indexText = ProjectRecoveryFiles::encodeIndex(index);
        // Assets first, then the version, then the index. If a step fails, files may be left over,
        // but the index does not list a version whose files were not written.
        storeAssets(folder, capture);
        FileSystem::writeFileAtomically(folder / (version.id.toString() + ".json"), bytes, FileSystem::Links::replace);
        FileSystem::writeFileAtomically(folder / indexName, indexText, FileSystem::Links::replace);
        try {
            // Reads the histories from disk, so it must follow the index write to count the new
            // version.
            pruneHistory(version);
        } catch (const std::exception&) {
            // A failed trim costs disk space only; the version is stored.
        }
        // The index in memory still lists entries that pruning may have dropped, so it may be
        // tested here but must not be written again.
        removeClosedUnsaved(folder, index);
        return version;
    });
}

// Opens each remaining version to collect the assets it names. One missing, altered or invalid
// version makes it throw, because an incomplete list would let pruneHistory delete assets still in
// use. The result is sorted, as the binary search there requires.
std::vector<std::string> ProjectRecoveryStore::neededAssets(const fs::path& folder, const Index& index) const
{
    std::set<std::string> needed;
    for (const ProjectRecoveryVersion& entry : index.entries) {
        const std::string bytes = ProjectRecoveryFiles::read(folder / (entry.id.toString() + ".json"));
        if (assetID(bytes) != entry.digest)
            throw Error::corruptFile(folder / (entry.id.toString() + ".json"));
        const auto snapshot = ProjectRecoveryFiles::decodeVersion(bytes);
        snapshot.validate();
        for (const std::string& name : snapshot.assetIDs())
            needed.insert(name);
    }
    return {needed.begin(), needed.end()};
}

// Trims the versions that belong with the given one: those of the same saved file across sessions
// or, for an unsaved document, those of this session and document.
void ProjectRecoveryStore::pruneHistory(const ProjectRecoveryVersion& version)
{
    std::vector<ListedIndex> listed = allIndexes();
    // These pointers lead into the listed indexes, so the entries must not be changed until the
    // excess IDs have been copied out.
    std::vector<const ProjectRecoveryVersion*> lineage;
    for (const ListedIndex& item : listed)
        for (const ProjectRecoveryVersion& entry : item.index.entries) {
            const bool member = version.sourcePath
                ? ProjectRecoveryFiles::sameSavedFile(*version.sourcePath, entry.sourcePath, entry.sourceBookmark)
                : entry.sessionID == version.sessionID && entry.documentID == version.documentID;
            if (member)
                lineage.push_back(&entry);
        }
    std::stable_sort(lineage.begin(), lineage.end(), [](const auto* a, const auto* b) { return a->date > b->date; });
    if (lineage.size() <= static_cast<std::size_t>(maximumVersions_))
        return;
    std::set<Uuid> excess;
    // With a maximum of 2 and dates 50, 40, 30, 20, positions 2 and 3 are excess, so the versions
    // dated 30 and 20 go.
    for (std::size_t i = maximumVersions_; i < lineage.size(); ++i)
        excess.insert(lineage[i]->id);

    for (ListedIndex& item : listed) {
        Index& index = item.index;
        if (index.entries.empty())
            continue;
        const Uuid owner = index.entries.front().sessionID;
        // Another session that is still running keeps its history untouched, so more versions than
        // the maximum can remain for a time.
        if (owner != sessionID_ && sessionIsActive(owner))
            continue;
        std::optional<Uuid> protectedID;
        // The newest entry of a pending history is the one pendingRecoveries() offers, so it stays
        // even when it is in excess.
        if (index.pending)
            protectedID = index.entries.back().id;
        std::vector<ProjectRecoveryVersion> kept, removed;
        // When nothing is protected, the comparison with the empty optional is true for each
        // entry, so the excess set alone decides.
        for (const ProjectRecoveryVersion& entry : index.entries)
            (excess.count(entry.id) && entry.id != protectedID ? removed : kept).push_back(entry);
        if (removed.empty())
            continue;
        index.entries = std::move(kept);
        // Written before the files are deleted: a stop in between leaves an unlisted file, not an
        // entry whose file is gone.
        writeIndex(item.folder, index);
        for (const ProjectRecoveryVersion& entry : removed) {
            std::error_code ignored;
            fs::remove(item.folder / (entry.id.toString() + ".json"), ignored);
        }
        std::vector<std::string> needed;
        try {
            // Worked out from the kept entries, since a removed version may share assets with one
            // that stays.
            needed = neededAssets(item.folder, index);
        } catch (const std::exception&) {
            continue; // an unreadable version may still need any asset: keep them all
        }
        std::error_code error;
        for (fs::directory_iterator assets(item.folder / assetsName, error), end; !error && assets != end;
             assets.increment(error)) {
            const std::string name = assets->path().filename().string();
            // Only names in the form of an asset ID are considered, so any other file in the
            // folder is left alone.
            if (isAssetID(name) && !std::binary_search(needed.begin(), needed.end(), name)) {
                std::error_code ignored;
                fs::remove(assets->path(), ignored);
            }
        }
    }
}
