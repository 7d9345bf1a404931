/*
 * Models a file or folder as a value held in memory or backed by a path on disk, and writes such a
 * tree out again. Which of the two applies shows in source_: when it is set, listings, lookups and
 * member bytes come from disk at the time of each call, otherwise from contents_ and members_.
 * Writing a folder walks memberNames, member and regularFileContents recursively, so both backings
 * go through the same code.
 */
#include "Platform/FileWrapper.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace {

// A member name names one entry of the folder itself, never a path.
bool isPlainName(std::string_view name)
{
    // A dot name or a slash could lead out of the folder or back to it, and an absolute name would
    // replace the folder's path when joined. An embedded NUL matters because c_str() ends there:
    // "a\0b" would look up "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::optional<FileWrapper::Kind> kindOnDisk(const std::filesystem::path& path)
{
    struct stat info {};
    // stat follows links, so a link counts as what it points to, and one that leads nowhere gives
    // no kind.
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode))
        return FileWrapper::Kind::regularFile;
    if (S_ISDIR(info.st_mode))
        return FileWrapper::Kind::directory;
    return FileWrapper::Kind::other;
}

} // namespace

FileWrapper FileWrapper::regularFile(std::string contents)
{
    FileWrapper wrapper(Kind::regularFile);
    wrapper.contents_ = std::move(contents);
    return wrapper;
}

FileWrapper FileWrapper::directory()
{
    return FileWrapper(Kind::directory);
}

FileWrapper FileWrapper::read(const std::filesystem::path& path, std::size_t maxFileBytes)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw Error::fromErrno(errno, path);
    if (S_ISDIR(info.st_mode)) {
        // Only the path and the cap are kept; member hands the cap on, and it is applied when a
        // member's bytes are read.
        FileWrapper wrapper(Kind::directory);
        wrapper.source_ = path;
        wrapper.maxFileBytes_ = maxFileBytes;
        return wrapper;
    }
    // A single file is read now, so its errors are the caller's to report.
    return regularFile(FileSystem::readRegularFile(path, maxFileBytes));
}

std::optional<std::string> FileWrapper::regularFileContents() const
{
    if (kind_ != Kind::regularFile)
        return std::nullopt;
    if (contents_)
        return contents_;
    if (!source_)
        return std::nullopt;
    try {
        return FileSystem::readRegularFile(*source_, maxFileBytes_);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string FileWrapper::readRegularFileContents() const
{
    if (contents_)
        return *contents_;
    // The path also names the item in the error, so an item without a source, such as a folder
    // built in memory, is reported as "file".
    const std::filesystem::path path = source_.value_or("file");
    if (kind_ != Kind::regularFile || !source_)
        throw Error::notRegularFile(path);
    return FileSystem::readRegularFile(path, maxFileBytes_);
}

bool FileWrapper::hasEntry(std::string_view name) const
{
    if (kind_ != Kind::directory || !isPlainName(name))
        return false;
    if (!source_)
        return member(name).has_value();
    struct stat info {};
    // lstat looks at the entry itself, where member uses stat and needs the link's target to
    // exist.
    return ::lstat((*source_ / std::string(name)).c_str(), &info) == 0;
}

std::optional<FileWrapper> FileWrapper::member(std::string_view name) const
{
    if (kind_ != Kind::directory || !isPlainName(name))
        return std::nullopt;
    if (!source_) {
        // The match is returned as a copy, so adding to the returned folder leaves this one
        // unchanged.
        for (const auto& [memberName, wrapper] : members_)
            if (memberName == name)
                return wrapper;
        return std::nullopt;
    }
    const std::filesystem::path path = *source_ / std::string(name);
    const auto kind = kindOnDisk(path);
    if (!kind)
        return std::nullopt;
    FileWrapper wrapper(*kind);
    wrapper.source_ = path;
    wrapper.maxFileBytes_ = maxFileBytes_;
    return wrapper;
}

std::vector<std::string> FileWrapper::memberNames() const
{
    std::vector<std::string> names;
    if (kind_ != Kind::directory)
        return names;
    if (!source_) {
        for (const auto& entry : members_)
            names.push_back(entry.first);
        return names;
    }
    std::error_code error;
    // The error_code overloads report file system errors without throwing: a folder that cannot be
    // opened yields no names, and an error midway ends the loop with the names gathered so far.
    for (std::filesystem::directory_iterator it(*source_, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void FileWrapper::addMember(std::string name, FileWrapper member)
{
    // A folder with a source answers from disk and does not consult members_, so a member added to
    // it would never be seen.
    if (kind_ != Kind::directory || source_)
        throw std::logic_error("members are added only to a folder built in memory");
    if (!isPlainName(name))
        throw std::invalid_argument("a member name must be a plain file name");
    for (auto& [memberName, wrapper] : members_)
        if (memberName == name) {
            // Replacing in place keeps the name's position in memberNames, and keeps names unique,
            // which member relies on when it returns the first match.
            wrapper = std::move(member);
            return;
        }
    members_.emplace_back(std::move(name), std::move(member));
}

void FileWrapper::write(const std::filesystem::path& destination) const
{
    switch (kind_) {
    case Kind::regularFile: {
        const auto bytes = regularFileContents();
        // Bytes can be absent here only for a file that member found on disk, since regularFile
        // always fills contents_; source_ is therefore set.
        if (!bytes)
            throw Error::corruptFile(*source_);
        FileSystem::writeFileAtomically(destination, *bytes);
        return;
    }
    case Kind::directory:
        FileSystem::replaceDirectory(destination,
                                     [&](const std::filesystem::path& folder) { writeMembers(folder, destination); });
        return;
    case Kind::other:
        throw Error::notRegularFile(source_.value_or(destination));
    }
}

void FileWrapper::writeMembers(const std::filesystem::path& folder, const std::filesystem::path& shown) const
{
    for (const auto& name : memberNames()) {
        // The name was listed earlier, so an entry that has vanished since, or a link that leads
        // nowhere, is left out and does not fail the write.
        const auto wrapper = member(name);
        if (!wrapper)
            continue;
        const std::filesystem::path path = folder / name;
        if (wrapper->isDirectory()) {
            // mkdir fails when the name already exists, so the folder being filled must not hold
            // it yet. The process umask narrows 0777.
            if (::mkdir(path.c_str(), 0777) != 0)
                throw Error::fromErrno(errno, path).reportedAs(path, shown);
            wrapper->writeMembers(path, shown);
        } else if (const auto bytes = wrapper->regularFileContents()) {
            try {
                FileSystem::writeNewFile(path, *bytes);
            } catch (const Error& error) {
                throw error.reportedAs(path, shown);
            }
        } else {
            // Pipes, devices and sockets arrive here as well as unreadable files.
            // regularFileContents has dropped the underlying reason, so both are reported as
            // corrupt, and the whole write ends.
            throw Error::corruptFile(wrapper->source_.value_or(path));
        }
    }
}
