/*
 * Keeps MIDI files in private folders of the temporary directory and clears out those that ended
 * processes left behind. Both write and makeFolder go through makeFolderHere, which creates the
 * folder, locks a file in it and returns the shared owner; the folder lasts until the last owner
 * lets go. Cleanup relies on two things agreeing with creation: the folder name pattern and the
 * lock file.
 */
#include "Project/TemporaryMIDICopy.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/Uuid.h"
#include "Project/ProjectFileNames.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view folderPrefix = "Velmora-";
constexpr const char* ownerLockName = ".owner.lock";

fs::path temporaryDirectory()
{
    // The error_code overload does not throw for an unusable temporary directory; "/tmp" stands in
    // for it.
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

// "Velmora-<UUID>" or "Velmora-<purpose>-<UUID>", the purpose in letters.
bool isCopyFolderName(const std::string& name)
{
    if (!name.starts_with(folderPrefix))
        return false;
    std::string_view rest = std::string_view(name).substr(folderPrefix.size());
    std::size_t letters = 0;
    while (letters < rest.size() && std::isalpha(static_cast<unsigned char>(rest[letters])))
        ++letters;
    // For "Cues-<UUID>" the rest has 41 characters and 4 leading letters, and 41 - 4 - 1 = 36, so
    // "Cues-" is dropped. A bare UUID that starts with eight letters gives 36 - 8 - 1 = 27 and
    // stays whole.
    if (letters > 0 && letters < rest.size() && rest[letters] == '-' && rest.size() - letters - 1 == 36)
        rest.remove_prefix(letters + 1);
    return Uuid::fromString(std::string(rest)).has_value();
}

// O_CLOEXEC keeps the descriptor out of programs this process starts, and O_NOFOLLOW refuses a
// symbolic link in place of the lock file. Returns -1 on failure, with errno set.
int openOwnerLock(const fs::path& folder, int flags)
{
    int fd;
    do
        fd = ::open((folder / ownerLockName).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Never waits: false means the lock is held elsewhere or could not be taken, and callers treat
// both as not theirs.
bool lockNow(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

// Only the wording changes; domain and code stay, so callers can still tell the failures apart.
// The domain is tested with the code because the numbers mean something only within their domain.
Error TemporaryMIDICopy::aboutTemporaryFolder(const Error& error, std::string_view then)
{
    const std::string folder = "The temporary folder \u201C" + temporaryDirectory().string() + "\u201D";
    const std::string remedy = " Free space or allow writing there, or set TMPDIR to a folder that can be "
                               "written, then " + std::string(then) + ".";
    if (error.domain() == Error::Domain::file && error.code() == Error::FileCode::writeOutOfSpace)
        return Error(error.domain(), error.code(), folder + " is full." + remedy);
    if (error.domain() == Error::Domain::posix && error.code() == EROFS)
        return Error(error.domain(), error.code(), folder + " is on a read-only disk." + remedy);
    if (error.domain() == Error::Domain::posix && (error.code() == EACCES || error.code() == EPERM))
        return Error(error.domain(), error.code(), folder + " cannot be written." + remedy);
    return error;
}

std::shared_ptr<TemporaryMIDICopy> TemporaryMIDICopy::write(const std::string& bytes,
                                                             const std::optional<std::string>& cueName)
{
    try {
        // If add throws, the copy goes out of scope on the way to the handler and its destructor
        // removes the new folder.
        std::shared_ptr<TemporaryMIDICopy> copy = makeFolderHere(std::string(folderPrefix) + Uuid::random().toString());
        copy->file_ = copy->add(bytes, ProjectFileNames::temporaryMIDIFileName(cueName));
        return copy;
    } catch (const Error& error) {
        throw aboutTemporaryFolder(error, "open the project again");
    }
}

std::shared_ptr<TemporaryMIDICopy> TemporaryMIDICopy::makeFolder(std::string_view purpose)
{
    return makeFolderHere(std::string(folderPrefix) + std::string(purpose) + "-" + Uuid::random().toString());
}

std::shared_ptr<TemporaryMIDICopy> TemporaryMIDICopy::makeFolderHere(const std::string& name)
{
    std::shared_ptr<TemporaryMIDICopy> copy(new TemporaryMIDICopy);
    const fs::path folder = temporaryDirectory() / name;
    // mkdir fails when the name is already taken. folder_ is still empty then, so the destructor
    // does not delete a folder this object did not make.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw Error::fromErrno(errno, folder, Error::Item::folder);
    copy->folder_ = folder; // from here on the folder goes with the object, also when a step below fails
    // The lock is taken under another name and then named, so no launch ever finds the lock file unlocked.
    const fs::path pending = folder / (std::string(ownerLockName) + ".new");
    do
        copy->lock_ = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (copy->lock_ < 0 && errno == EINTR);
    // An flock belongs to the open file, not its name, so it survives the rename.
    if (copy->lock_ < 0 || !lockNow(copy->lock_) || ::rename(pending.c_str(), (folder / ownerLockName).c_str()) != 0)
        throw Error::fromErrno(errno, folder / ownerLockName);
    return copy;
}

fs::path TemporaryMIDICopy::add(std::string_view bytes, const std::string& name)
{
    const fs::path file = folder_ / name;
    FileSystem::writeNewFile(file, bytes, 0600);
    return file;
}

TemporaryMIDICopy::~TemporaryMIDICopy()
{
    std::error_code ignored;
    // Deletion comes before the lock is released. Meanwhile removeAbandoned in another process
    // finds the lock held or its file gone, and skips the folder either way.
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
    if (lock_ >= 0)
        ::close(lock_);
}

// Compares names only, so the file need not exist. It must lie directly in the folder, and the
// folder directly in the temporary directory.
bool TemporaryMIDICopy::isTemporaryCopy(const fs::path& path)
{
    const fs::path folder = path.parent_path();
    return isCopyFolderName(folder.filename().string()) && folder.parent_path() == temporaryDirectory();
}

void TemporaryMIDICopy::removeAbandoned()
{
    std::error_code error;
    for (fs::directory_iterator it(temporaryDirectory(), error), end; !error && it != end; it.increment(error)) {
        const fs::path folder = it->path();
        std::error_code statusError;
        // symlink_status does not follow links, so a link with a matching name is passed over.
        if (!isCopyFolderName(folder.filename().string()) || !fs::is_directory(fs::symlink_status(folder, statusError)))
            continue;
        // A folder without the lock file, or whose lock some process still holds, is not ours to remove.
        const int fd = openOwnerLock(folder, O_RDWR);
        if (fd < 0)
            continue;
        // Locks of separately opened descriptors conflict even within one process, so this also
        // spares the folders this process is using.
        const bool ended = lockNow(fd);
        if (ended) {
            std::error_code ignored;
            // Runs with the lock still held; files that cannot be deleted are left without an
            // error.
            fs::remove_all(folder, ignored);
        }
        ::close(fd);
    }
}
