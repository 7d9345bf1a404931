#include "Platform/TemporaryJournal.h"

#include "Platform/FileSystem.h"
#include "Platform/Uuid.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TemporaryJournal {
namespace {

constexpr std::string_view journalExtension = ".journal";
// Far beyond what a process notes: a note is one line of about a hundred bytes.
constexpr std::size_t maximumJournalBytes = 4 * 1024 * 1024;

struct Journal {
    std::mutex mutex;
    std::optional<fs::path> folder;
    int fd = -1;
    pid_t owner = 0; // the process that made `fd`: a forked child notes into a journal of its own
    int open = 0;    // notes not yet finished; the journal is emptied when none is left
    std::size_t bytes = 0; // written, with the closing lines of the open notes counted ahead
};

Journal& journal()
{
    static Journal shared;
    return shared;
}

bool lockNow(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool writeLine(int fd, const std::string& line)
{
    ssize_t written;
    do
        written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(line.size());
}

// Paths are noted as hex digits of their bytes, so no name (a line break in it included) can break a line.
std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::optional<std::string> unhex(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// This process's journal, made on first use; -1 when there is no folder or it cannot be written.
// The lock is taken under another name and then named, so no launch ever finds the journal unlocked.
int journalDescriptor(Journal& state)
{
    if (state.fd >= 0 && state.owner == ::getpid())
        return state.fd;
    if (state.fd >= 0) {
        // Inherited from the parent: closing this copy leaves the parent's lock in place.
        ::close(state.fd);
        state.fd = -1;
        state.open = 0;
    }
    if (!state.folder)
        return -1;
    const std::string name = std::to_string(::getpid()) + "-" + Uuid::random().hexDigits() + std::string(journalExtension);
    const fs::path pending = *state.folder / (name + ".new");
    int fd;
    do
        fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (!lockNow(fd) || ::rename(pending.c_str(), (*state.folder / name).c_str()) != 0) {
        ::unlink(pending.c_str());
        ::close(fd);
        return -1;
    }
    state.fd = fd;
    state.owner = ::getpid();
    state.bytes = 0;
    return fd;
}

std::string readAll(int fd, const fs::path& path)
{
    std::string bytes;
    char buffer[64 * 1024];
    while (const std::size_t count = FileSystem::readSome(fd, buffer, sizeof buffer, path)) {
        if (bytes.size() + count > maximumJournalBytes)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

// The temporaries a journal names that were begun and never finished, each with its kind.
std::map<std::string, char> unfinished(const std::string& text)
{
    std::map<std::string, char> noted;
    std::size_t start = 0;
    // A last line without its line break was cut off while being written: it is not read.
    for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.starts_with("+ f ") || line.starts_with("+ d ")) {
            if (const auto path = unhex(line.substr(4)))
                noted[*path] = line[2];
        } else if (line.starts_with("- ")) {
            if (const auto path = unhex(line.substr(2)))
                noted.erase(*path);
        }
    }
    return noted;
}

// Removes a temporary an ended process left, only while it is still the kind of item noted and this user's.
void removeLeftOver(const fs::path& path, char kind)
{
    // A save's hidden item may hold the only copy of a document: its folder is settled by the save rules.
    if (path.is_absolute() && FileSystem::isHiddenSaveName(path.filename().string()))
        return FileSystem::settleInterruptedSaves(path.parent_path());
    if (!path.is_absolute() || !FileSystem::isHiddenTemporaryName(path.filename().string()))
        return;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    std::error_code ignored;
    if (kind == 'f' && S_ISREG(info.st_mode))
        ::unlink(path.c_str());
    else if (kind == 'd' && S_ISDIR(info.st_mode))
        fs::remove_all(path, ignored); // links inside are removed, never followed
}

} // namespace

void setFolder(std::optional<fs::path> folder)
{
    Journal& state = journal();
    const std::lock_guard lock(state.mutex);
    if (state.fd >= 0) {
        ::close(state.fd);
        state.fd = -1;
    }
    state.open = 0;
    state.bytes = 0;
    state.folder = std::move(folder);
}

Entry::Entry(const fs::path& temporary, Kind kind)
{
    Journal& state = journal();
    const std::lock_guard lock(state.mutex);
    if (!state.folder)
        return;
    std::error_code error;
    const fs::path absolute = fs::absolute(temporary, error);
    if (error)
        return;
    const int fd = journalDescriptor(state);
    if (fd < 0)
        return;
    path_ = hex(absolute.string());
    const std::string line = std::string(kind == Kind::file ? "+ f " : "+ d ") + path_ + "\n";
    // The note and its closing line stay within what a launch reads, or the note is not made.
    const std::size_t needed = line.size() + path_.size() + 3;
    if (state.bytes + needed > maximumJournalBytes)
        return;
    noted_ = writeLine(fd, line);
    if (noted_) {
        ++state.open;
        state.bytes += needed;
    }
}

Entry::~Entry()
{
    if (!noted_)
        return;
    Journal& state = journal();
    const std::lock_guard lock(state.mutex);
    if (state.fd < 0 || state.owner != ::getpid())
        return;
    writeLine(state.fd, "- " + path_ + "\n");
    if (--state.open <= 0) {
        state.open = 0;
        // Nothing is being written: the notes so far are no longer needed.
        [[maybe_unused]] const int ignored = ::ftruncate(state.fd, 0);
        state.bytes = 0;
    }
}

void removeAbandoned()
{
    std::optional<fs::path> folder;
    {
        Journal& state = journal();
        const std::lock_guard lock(state.mutex);
        folder = state.folder;
    }
    if (!folder)
        return;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        const bool pending = name.ends_with(std::string(journalExtension) + ".new");
        if (!name.ends_with(journalExtension) && !pending)
            continue;
        int fd;
        do
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            continue;
        const FileSystem::FileDescriptor file(fd);
        struct stat opened {};
        struct stat named {};
        // A journal whose lock is held belongs to a running process; one already removed by another launch is passed.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !lockNow(fd) || ::lstat(path.c_str(), &named) != 0
            || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        try {
            if (!pending)
                for (const auto& [temporary, kind] : unfinished(readAll(fd, path)))
                    removeLeftOver(temporary, kind);
        } catch (const std::exception&) {
            continue; // an unreadable journal is kept, with what it names
        }
        ::unlink(path.c_str());
    }
}

} // namespace TemporaryJournal
