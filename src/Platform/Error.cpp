/*
 * Builds the app's errors with their finished messages, and rewords them when a write went to a
 * temporary file. fromErrno() takes system call failures: it hands some values to the factories
 * for file codes and keeps the rest as posix errors with the errno as their code. reportedAs()
 * relies on that split to rebuild a message from domain and code, and it recognises the temporary
 * by the exact text quotedName() gives. A change to that quoting or to a factory's code therefore
 * affects reportedAs() too.
 */
#include "Platform/Error.h"

#include <cerrno>
#include <cstring>

std::string Error::quotedName(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    // A path ending in a slash has no last component, so "/a/b/" is shown whole rather than as
    // empty quotes.
    if (name.empty())
        name = path.string();
    return "\u201C" + name + "\u201D";
}

namespace {

std::string noun(Error::Item item)
{
    return item == Error::Item::folder ? "folder" : "file";
}

} // namespace

Error Error::noSuchFile(const std::filesystem::path& path, Item item)
{
    return Error(Domain::file, FileCode::noSuchFile,
                 "The " + noun(item) + " " + quotedName(path)
                     + " could not be found. Check that it still exists, then try again.");
}

Error Error::corruptFile(const std::filesystem::path& path)
{
    return Error(Domain::file, FileCode::readCorruptFile,
                 "The file " + quotedName(path)
                     + " could not be opened because it is damaged or not in the right format. "
                       "Choose another copy of the file, then try again.");
}

Error Error::noWritePermission(const std::filesystem::path& path)
{
    return Error(Domain::file, FileCode::writeNoPermission,
                 "The file " + quotedName(path)
                     + " could not be changed because you do not have permission, or another copy of Velmora is using it. "
                       "Quit the other copy or check the folder's permissions, then try again.");
}

Error Error::writeFailed(const std::filesystem::path& path, Item item)
{
    if (item == Item::folder)
        return Error(Domain::file, FileCode::writeUnknown,
                     "The folder " + quotedName(path)
                         + " could not be made. Check that the folder you chose still exists and can be written to, "
                           "then try again.");
    return Error(Domain::file, FileCode::writeUnknown,
                 "The file " + quotedName(path)
                     + " could not be saved. Check that the folder still exists and can be written to, then try again.");
}

Error Error::outOfSpace(const std::filesystem::path& path, Item item)
{
    return Error(Domain::file, FileCode::writeOutOfSpace,
                 "The " + noun(item) + " " + quotedName(path) + " could not be "
                     + (item == Item::folder ? "made" : "saved") + " because the disk is full. Free some space, then try again.");
}

Error Error::notRegularFile(const std::filesystem::path& path)
{
    return Error(Domain::file, FileCode::readUnknown,
                 "The item " + quotedName(path)
                     + " could not be opened because it is not a regular file. Choose a file rather than a folder, "
                       "pipe or device, then try again.");
}

Error Error::tooLarge(const std::filesystem::path& path, std::size_t maxBytes)
{
    // Whole megabytes round down: 1,572,864 bytes reads "1 MB". Below one megabyte the division
    // gives 0, so 524,288 is shown in bytes instead.
    const std::size_t mib = maxBytes / (1024 * 1024);
    const std::string limit = mib > 0 ? std::to_string(mib) + " MB" : std::to_string(maxBytes) + " bytes";
    return Error(Domain::file, FileCode::readTooLarge,
                 "The file " + quotedName(path) + " could not be opened because it is larger than " + limit
                     + ". Check that you chose the right file, then try again.");
}

Error Error::cancelled()
{
    // The message names no path, so reportedAs() hands this error back unchanged.
    return Error(Domain::file, FileCode::cancelled, "The operation was cancelled.");
}

Error Error::fromErrno(int errnoValue, const std::filesystem::path& path, Item item)
{
    const std::string name = quotedName(path);
    const bool folder = item == Item::folder;
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return noSuchFile(path, item);
    case ENOSPC:
    case EDQUOT:
        return outOfSpace(path, item);
    // Moved to the file code, because isCancellation() does not recognise ECANCELED in the posix
    // domain.
    case ECANCELED:
        return cancelled();
    case EACCES:
    case EPERM:
        // Permission failures stay in the posix domain with their errno, not as writeNoPermission,
        // so reportedAs() can send the code through here again.
        if (folder)
            return Error(Domain::posix, errnoValue,
                         "You don\u2019t have permission to make or use the folder " + name
                             + ". Check the permissions of the folder that holds it, then try again.");
        return Error(Domain::posix, errnoValue,
                     "You don\u2019t have permission to use the file " + name
                         + ". Check the file\u2019s permissions, then try again.");
    case EROFS:
        return Error(Domain::posix, errnoValue,
                     "The " + noun(item) + " " + name
                         + " is on a read-only disk. Choose a location you can write to, then try again.");
    case EISDIR:
        // notRegularFile() advises choosing a file rather than a folder, which does not fit when a
        // folder was wanted, so that case takes the general message at the end.
        if (folder)
            break;
        return notRegularFile(path);
    case EEXIST:
    case ENOTEMPTY:
        return Error(Domain::posix, errnoValue,
                     "An item named " + name + " already exists. Choose another name or location, then try again.");
    case ENAMETOOLONG:
        return Error(Domain::posix, errnoValue,
                     "The name of the file " + name + " is too long. Choose a shorter name or location, then try again.");
    case ELOOP:
        return Error(Domain::posix, errnoValue,
                     "The file " + name + " could not be opened because its location refers to itself. "
                                          "Choose the file itself, then try again.");
    case EMFILE:
    case ENFILE:
        return Error(Domain::posix, errnoValue,
                     "The file " + name + " could not be opened because too many files are open. "
                                          "Close some documents, then try again.");
    case EIO:
        return Error(Domain::posix, errnoValue,
                     "The file " + name + " could not be read or written because of a disk error. "
                                          "Check the disk, then try again.");
    default:
        break;
    }
    return Error(Domain::posix, errnoValue,
                 "The " + noun(item) + " " + name + " could not be used (" + std::strerror(errnoValue)
                     + (folder ? "). Check the folder and the one that holds it, then try again."
                               : "). Check the file and its folder, then try again."));
}

std::string Error::naming(std::string message, const std::filesystem::path& actual, const std::filesystem::path& shown)
{
    const std::string from = quotedName(actual);
    const std::string to = quotedName(shown);
    // The search resumes after the inserted text: when both paths end in the same name, searching
    // again from the same spot would never end. The quotes are part of the match, so a.mid is not
    // found inside ba.mid.
    for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
        message.replace(at, from.size(), to);
    return message;
}

Error Error::reportedAs(const std::filesystem::path& written, const std::filesystem::path& chosen) const
{
    // An error whose message does not quote the temporary's name concerns something else, and
    // keeps its own wording.
    if (written.empty() || message_.find(quotedName(written)) == std::string::npos)
        return *this;
    if (domain_ == Domain::file) {
        // Codes of a failed write get the message their factory writes for the chosen file.
        // noSuchFile changes its code too and comes back as writeUnknown.
        switch (code_) {
        case FileCode::noSuchFile: // the folder written into went away
        case FileCode::writeUnknown: return writeFailed(chosen);
        case FileCode::writeOutOfSpace: return outOfSpace(chosen);
        case FileCode::writeNoPermission: return noWritePermission(chosen);
        default: break;
        }
    } else if (domain_ == Domain::posix) {
        // Called with the default item, so the new text speaks of a file.
        return fromErrno(code_, chosen);
    }
    // Other errors keep their domain and code; only the name in the text is swapped.
    return Error(domain_, code_, naming(message_, written, chosen));
}

Error Error::writeFailure(const std::error_code& code, const std::filesystem::path& chosen, Item item)
{
    // A number from another category is no errno and would select an unrelated message, so it is
    // told as a disk error.
    const int value = code.category() == std::generic_category() || code.category() == std::system_category()
                          ? code.value()
                          : EIO;
    // On a write these point to the path leading to the item, and noSuchFile() would tell the user
    // that the very file being saved could not be found.
    if (value == ENOENT || value == ENOTDIR)
        return writeFailed(chosen, item);
    return fromErrno(value, chosen, item);
}
