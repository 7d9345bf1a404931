#include "Platform/FileSystem.h"

#include "Platform/Error.h"
#include "Platform/TemporaryJournal.h"
#include "Platform/Uuid.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace {

using FileSystem::FileDescriptor;
using FileSystem::syncFile;

FileSystem::testing::WriteHook& writeHook()
{
    static FileSystem::testing::WriteHook hook;
    return hook;
}

void announce(std::string_view step, const std::filesystem::path& path)
{
    if (writeHook())
        writeHook()(step, path);
}

// The folder that holds `path`, for naming siblings ("." for a bare name).
std::filesystem::path absoluteLocation(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path : std::filesystem::path(".") / path;
}

// A destination that is a symbolic link is written where the link points, so the link survives.
std::filesystem::path followLink(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return absoluteLocation(path);
    const auto target = std::filesystem::read_symlink(path, error);
    if (error)
        return absoluteLocation(path);
    return target.is_absolute() ? target : absoluteLocation(path).parent_path() / target;
}

// Flushes a folder's entries, so a rename inside it survives a power cut; failures change nothing we could mend.
void syncFolder(const std::filesystem::path& folder)
{
    try {
        announce("folder sync", folder);
    } catch (...) {
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& reported)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fromErrno(errno, reported);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Creates a file that must not exist yet; -1 with errno set when that fails.
int createNewFile(const std::filesystem::path& path)
{
    announce("write", path);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

// Writes and flushes a file just created at `path`, open as `fd`; errors name `reported`.
void fillOpenFile(int fd, const std::filesystem::path& path, std::string_view bytes,
                  const std::filesystem::path& reported, std::optional<mode_t> mode)
{
    if (mode && ::fchmod(fd, *mode) != 0)
        throw Error::fromErrno(errno, reported);
    writeAll(fd, bytes, reported);
    syncFile(fd, path, reported);
}

constexpr std::string_view newItemPrefix = ".velmora-save-";
constexpr std::string_view oldItemPrefix = ".velmora-old-";
constexpr std::size_t digestDigits = 16;
constexpr std::size_t hostDigits = 8;

std::string hexDigits(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

// The first 16 hexadecimal digits of the SHA-256 of `bytes`: a name too long to carry is known by it.
std::string shortDigest(std::string_view bytes)
{
    const std::unique_ptr<AVSHA, void (*)(void*)> sha(av_sha_alloc(), &av_free);
    std::uint8_t digest[32] = {};
    if (sha && av_sha_init(sha.get(), 256) == 0) {
        av_sha_update(sha.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        av_sha_final(sha.get(), digest);
    }
    return hexDigits(digest, digestDigits / 2);
}

// This computer as every process on it names it, whatever its process namespace: the machine id and
// the host name. Items that another computer's saves left in a shared folder are never judged here.
const std::string& hostIdentity()
{
    static const std::string identity = [] {
        std::string seed;
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            FileDescriptor id(::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            char text[128];
            const ssize_t got = id.get() >= 0 ? ::read(id.get(), text, sizeof text) : -1;
            if (got > 0) {
                seed.assign(text, static_cast<std::size_t>(got));
                break;
            }
        }
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        seed.append("\n").append(host);
        return shortDigest(seed).substr(0, hostDigits);
    }();
    return identity;
}

// A process as every process of this computer can tell it from another that later gets its id,
// where a drive keeps no locks to tell a running save: the boot it runs in, its PID namespace (in
// which alone its id means anything) and the time it started.
struct ProcessIdentity {
    std::string boot;            // the first hexadecimal digits of the boot's id
    std::uint64_t namespaceId = 0; // the inode of its PID namespace
    std::uint64_t start = 0;     // clock ticks since boot, as the kernel counts them
};

std::string readSmallFile(const char* path)
{
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    char text[1024];
    const ssize_t got = file.get() >= 0 ? ::read(file.get(), text, sizeof text) : -1;
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The id and start time in a /proc/<pid>/stat text; nothing when it cannot be read.
std::optional<std::pair<pid_t, std::uint64_t>> processStat(const std::string& text)
{
    // The command name in parentheses may hold spaces and parentheses: the fields go on after the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    const long long pid = std::atoll(text.c_str());
    std::size_t at = close + 1;
    // The start time is the 22nd field; the fields after the name begin with the 3rd.
    for (int field = 3; field < 22; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    return std::pair<pid_t, std::uint64_t>(static_cast<pid_t>(pid), std::strtoull(text.c_str() + at + 1, nullptr, 10));
}

std::string bootId()
{
    static const std::string boot = [] {
        std::string text = readSmallFile("/proc/sys/kernel/random/boot_id");
        std::string digits;
        for (const char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c)) && digits.size() < hostDigits)
                digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return digits.size() == hostDigits ? digits : std::string();
    }();
    return boot;
}

std::uint64_t pidNamespaceOf(const char* link)
{
    struct stat info {};
    return ::stat(link, &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

// This process's identity; nothing where the system does not tell one (then names carry none).
std::optional<ProcessIdentity> ownIdentity()
{
    static std::mutex mutex;
    static pid_t known = 0;
    static std::optional<ProcessIdentity> identity;
    const std::lock_guard lock(mutex);
    if (known != ::getpid()) { // a forked child is another process
        known = ::getpid();
        identity.reset();
        const auto stat = processStat(readSmallFile("/proc/self/stat"));
        ProcessIdentity made{bootId(), pidNamespaceOf("/proc/self/ns/pid"), stat ? stat->second : 0};
        if (!made.boot.empty() && made.namespaceId != 0 && made.start != 0)
            identity = made;
    }
    return identity;
}

// Whether /proc shows the processes of this process's own PID namespace, so an id can be looked up there.
bool procShowsOwnNamespace()
{
    const auto stat = processStat(readSmallFile("/proc/self/stat"));
    return stat && stat->first == ::getpid();
}

std::string hexNumber(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// A new hidden name beside `path`, in the same folder so a rename never crosses file systems: this
// computer, the process id (forked processes, whose random generators start alike, never choose one
// name) with the process's identity, a random token the two items of one replacement share and the
// name of `path` itself, so that what a cut-off save leaves can be matched with the item it was
// saving. A name too long to fit is carried as its digest and as much of its beginning as fits, so
// the hidden name never passes NAME_MAX.
std::filesystem::path hiddenSibling(const std::filesystem::path& path)
{
    std::string name(newItemPrefix);
    name.append("h").append(hostIdentity()).append("-").append(std::to_string(::getpid())).append("-");
    if (const auto identity = ownIdentity())
        name.append("i").append(identity->boot).append(".").append(hexNumber(identity->namespaceId)).append(".")
            .append(hexNumber(identity->start)).append("-");
    name.append(Uuid::random().hexDigits());
    const std::string destination = path.filename().string();
    if (name.size() + 1 + destination.size() <= NAME_MAX) {
        name.append("-").append(destination);
    } else {
        name.append("~").append(shortDigest(destination));
        std::size_t head = NAME_MAX - name.size() - 1;
        // Cut between characters, so the readable part is still text.
        while (head > 0 && (static_cast<unsigned char>(destination[head]) & 0xC0) == 0x80)
            --head;
        name.append("-").append(destination, 0, head);
    }
    return path.parent_path() / name;
}

bool sameItem(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

// Takes an item's lock alone, without waiting: 0, else the errno of the failure (EWOULDBLOCK while
// another process, or another descriptor of this one, holds it).
int lockAloneError(int fd)
{
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// A hidden item of a replacement, made and locked by this process, which keeps it open (and so
// locked, until the process ends, a crash or a kill included) for as long as the object lives: the
// lock, seen by every process of this computer whatever its namespace, tells a live save from one cut off.
class HeldItem {
public:
    HeldItem(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Whether the name still holds the item made, not one another process put there.
    bool inPlace() const { return sameItem(fd_.get(), path_); }

private:
    std::filesystem::path path_;
    FileDescriptor fd_;
};

// Creates and locks a hidden item beside `path` (a folder or a file to be written) under a fresh
// name. An item a settle of another process took for a left-over the moment it was made is left to
// it, and another name is made.
std::unique_ptr<HeldItem> createHiddenSibling(const std::filesystem::path& path, const std::filesystem::path& reported,
                                              bool folder)
{
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path candidate = hiddenSibling(path);
        int fd = -1;
        if (folder) {
            if (::mkdir(candidate.c_str(), 0777) == 0)
                fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            fd = createNewFile(candidate);
        }
        if (fd < 0) {
            if (errno != EEXIST || attempt == 16)
                throw Error::fromErrno(errno, reported);
            continue;
        }
        auto held = std::make_unique<HeldItem>(std::move(candidate), fd);
        // Where the file system keeps no locks (some network shares) the item goes unlocked: no
        // settle can take such a lock either, so none takes the item for a left-over.
        const int locked = lockAloneError(fd);
        if (locked != EWOULDBLOCK && held->inPlace())
            return held;
        if (attempt == 16)
            throw Error::writeFailed(reported);
    }
}

// What the fills of replacements under way have written into their hidden folders, by path: each
// file's identity and size, so a replacement can tell that its folder still holds all of it.
struct WrittenFiles {
    std::string prefix; // the hidden folder's path and a slash
    std::map<std::string, std::pair<ino_t, off_t>> files;
};

std::mutex& writtenFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<WrittenFiles*>& writtenFiles()
{
    static std::vector<WrittenFiles*> active;
    return active;
}

// Notes a finished file written at `path` (open as `fd`) for the replacement whose hidden folder holds it.
void noteWritten(const std::filesystem::path& path, int fd)
{
    const std::lock_guard lock(writtenFilesMutex());
    if (writtenFiles().empty())
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return;
    const std::string name = path.string();
    for (WrittenFiles* written : writtenFiles())
        if (name.starts_with(written->prefix))
            written->files[name] = {info.st_ino, info.st_size};
}

// A written file noted above now goes by another name.
void noteRenamed(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::lock_guard lock(writtenFilesMutex());
    for (WrittenFiles* written : writtenFiles())
        if (const auto found = written->files.find(from.string()); found != written->files.end()) {
            const auto identity = found->second;
            written->files.erase(found);
            if (to.string().starts_with(written->prefix))
                written->files[to.string()] = identity;
        }
}

// Notes, for as long as it lives, the files written into one replacement's hidden folder.
class WrittenFilesRecord {
public:
    explicit WrittenFilesRecord(const std::filesystem::path& folder)
    {
        written_.prefix = folder.string() + "/";
        const std::lock_guard lock(writtenFilesMutex());
        writtenFiles().push_back(&written_);
    }
    ~WrittenFilesRecord()
    {
        const std::lock_guard lock(writtenFilesMutex());
        std::erase(writtenFiles(), &written_);
    }
    WrittenFilesRecord(const WrittenFilesRecord&) = delete;
    WrittenFilesRecord& operator=(const WrittenFilesRecord&) = delete;

    // Whether every file written is still there, the same file at the same size.
    bool allThere() const
    {
        const std::lock_guard lock(writtenFilesMutex());
        for (const auto& [name, identity] : written_.files) {
            struct stat info {};
            if (::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != identity.first
                || info.st_size != identity.second)
                return false;
        }
        return true;
    }

private:
    WrittenFiles written_;
};

// Swaps two names in one step; -1 with errno set where that fails (EINVAL, ENOTSUP or ENOSYS where the
// file system cannot exchange). The write hook's "exchange" step can refuse it as such a file system
// does, by throwing the POSIX Error of that errno.
int exchangeNames(const std::filesystem::path& from, const std::filesystem::path& to)
{
    try {
        announce("exchange", to);
    } catch (const Error& refused) {
        if (refused.domain() != Error::Domain::posix)
            throw;
        errno = refused.code();
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
}

// A hidden item of a replacement read back from its name: the new content (".velmora-save-") or
// the old content moved aside where the file system cannot exchange (".velmora-old-"), the computer
// and the process that wrote it (with the process's identity in names of this version), the token
// the two items of one replacement share, and the destination's name, or the digest of a name too
// long to carry. Names without a computer are those of older versions, whose items are judged by
// their process id alone; their shorter form names no destination.
struct HiddenItem {
    std::filesystem::path path;
    bool old = false;
    std::optional<std::string> host;
    pid_t pid = 0;
    std::optional<ProcessIdentity> writer;
    std::string token;
    std::string destination;
    std::string digest;

    bool knowsDestination() const { return !destination.empty() || !digest.empty(); }
    bool isFor(const std::string& name) const
    {
        return !destination.empty() ? destination == name : !digest.empty() && digest == shortDigest(name);
    }
    bool partners(const HiddenItem& other) const
    {
        return other.old != old && other.host == host && other.pid == pid && other.token == token
               && other.destination == destination && other.digest == digest;
    }
    // The item of the same replacement under the other prefix, whether or not it is there.
    HiddenItem partner() const
    {
        HiddenItem other = *this;
        other.old = !old;
        const std::string name = path.filename().string();
        const std::size_t prefix = old ? oldItemPrefix.size() : newItemPrefix.size();
        other.path = path.parent_path() / (std::string(old ? newItemPrefix : oldItemPrefix) + name.substr(prefix));
        return other;
    }
};

bool isHexText(std::string_view text)
{
    return text.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

std::optional<std::uint64_t> hexValue(std::string_view text)
{
    if (text.empty() || text.size() > 16 || !isHexText(text))
        return std::nullopt;
    return std::strtoull(std::string(text).c_str(), nullptr, 16);
}

// "i" + boot + "." + namespace + "." + start time, as hiddenSibling writes it.
std::optional<ProcessIdentity> parseIdentity(std::string_view text)
{
    if (text.size() < 1 + hostDigits + 4 || text.front() != 'i' || !isHexText(text.substr(1, hostDigits))
        || text[1 + hostDigits] != '.')
        return std::nullopt;
    const std::string_view numbers = text.substr(2 + hostDigits);
    const std::size_t dot = numbers.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto space = hexValue(numbers.substr(0, dot));
    const auto start = hexValue(numbers.substr(dot + 1));
    if (!space || !start)
        return std::nullopt;
    return ProcessIdentity{std::string(text.substr(1, hostDigits)), *space, *start};
}

std::optional<HiddenItem> parseHiddenItem(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    for (std::string_view prefix : {newItemPrefix, oldItemPrefix}) {
        if (!name.starts_with(prefix))
            continue;
        HiddenItem item;
        item.path = path;
        item.old = prefix == oldItemPrefix;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        if (rest.starts_with("h")) {
            if (rest.size() < 1 + hostDigits + 1 || !isHexText(rest.substr(1, hostDigits)) || rest[1 + hostDigits] != '-')
                return std::nullopt;
            item.host = std::string(rest.substr(1, hostDigits));
            rest.remove_prefix(1 + hostDigits + 1);
        }
        const std::size_t dash = rest.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash > 10
            || rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const long long number = std::stoll(std::string(rest.substr(0, dash)));
        if (number <= 0 || number > std::numeric_limits<pid_t>::max())
            return std::nullopt;
        item.pid = static_cast<pid_t>(number);
        rest.remove_prefix(dash + 1);
        if (item.host && rest.starts_with("i")) {
            const std::size_t end = rest.find('-');
            item.writer = parseIdentity(rest.substr(0, end));
            if (!item.writer || end == std::string_view::npos)
                return std::nullopt;
            rest.remove_prefix(end + 1);
        }
        if (rest.size() < 32 || !isHexText(rest.substr(0, 32)))
            return std::nullopt;
        item.token = std::string(rest.substr(0, 32));
        rest.remove_prefix(32);
        if (rest.empty())
            return item;
        if (rest.size() > 1 && rest.front() == '-') {
            item.destination = std::string(rest.substr(1));
            return item;
        }
        if (item.host && rest.front() == '~' && rest.size() >= 1 + digestDigits && isHexText(rest.substr(1, digestDigits))
            && (rest.size() == 1 + digestDigits || rest[1 + digestDigits] == '-')) {
            item.digest = std::string(rest.substr(1, digestDigits));
            return item;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A process that no longer runs: nothing will ever finish or remove what its saves left.
bool hasEnded(pid_t pid)
{
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool entryExists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// What a settle can tell of the save that made a hidden item.
enum class Verdict {
    gone,     // nothing is under the item's name now
    ended,    // the save is over: nothing will ever finish or remove what it left
    running,  // its save runs, or another process is settling it this moment
    unjudged, // another computer's save, or one this process cannot judge: only the user may decide
};

// Where the drive keeps no locks, whether the process that wrote `item` on this computer has ended:
// by its identity where its name carries one (a process of an earlier boot has ended; one of another
// PID namespace cannot be judged here, as its id names nothing in ours), else by its id alone.
Verdict judgeWriter(const HiddenItem& item)
{
    if (!item.writer)
        return hasEnded(item.pid) ? Verdict::ended : Verdict::running;
    const auto own = ownIdentity();
    if (!own)
        return Verdict::unjudged;
    if (item.writer->boot != own->boot)
        return Verdict::ended;
    if (item.writer->namespaceId != own->namespaceId || !procShowsOwnNamespace())
        return Verdict::unjudged;
    if (item.pid == ::getpid())
        return item.writer->start == own->start ? Verdict::running : Verdict::ended;
    if (::kill(item.pid, 0) != 0 && errno == ESRCH)
        return Verdict::ended;
    const auto stat = processStat(readSmallFile(("/proc/" + std::to_string(item.pid) + "/stat").c_str()));
    // Another process now has the id when it started at another time.
    return stat && stat->second != item.writer->start ? Verdict::ended : Verdict::running;
}

// Judges the save that made `item`. An item of this computer is judged by its lock, which is then
// held in `held` while the item is settled (where the drive keeps no locks, by its writer's identity);
// one of another computer is never judged here, and `lockHeld` tells whether a process holds its
// lock. Items of older versions are judged by their process.
Verdict judge(const HiddenItem& item, std::vector<std::unique_ptr<FileDescriptor>>& held, bool* lockHeld = nullptr)
{
    if (!item.host) {
        if (!entryExists(item.path))
            return Verdict::gone;
        return hasEnded(item.pid) ? Verdict::ended : Verdict::running;
    }
    auto fd = std::make_unique<FileDescriptor>(
        ::open(item.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd->get() < 0)
        return errno == ENOENT ? Verdict::gone : Verdict::running;
    const int locked = lockAloneError(fd->get());
    // Moved or replaced since it was opened: the name holds another item now, or none.
    if (!sameItem(fd->get(), item.path))
        return entryExists(item.path) ? Verdict::running : Verdict::gone;
    if (*item.host != hostIdentity()) {
        if (lockHeld)
            *lockHeld = locked == EWOULDBLOCK;
        return Verdict::unjudged;
    }
    if (locked == EWOULDBLOCK)
        return Verdict::running;
    if (locked != 0) {
        const Verdict writer = judgeWriter(item);
        if (writer != Verdict::ended)
            return writer;
    }
    held.push_back(std::move(fd));
    return Verdict::ended;
}

// What a settle left as it was: items whose save runs or is being settled elsewhere this moment
// (`busy`), and the cut-off saves only the user may decide on (`unjudged`, each with whether its
// writer's lock is held).
struct SettleReport {
    bool busy = false;
    std::vector<std::pair<HiddenItem, bool>> unjudged;
};

// Settles what saves cut off in ended processes left in `folder` (only those for the destination
// `only`, when given). Renames put whole items in place, so an item under the destination's name is
// whole: the hidden items beside it are dropped. Where the destination is missing the save was cut
// off between moving the old item aside and putting the new one in place: the new item (complete
// before the old one moved) takes the name, else the old one goes back; an item that cannot go back
// stays, and so does a pair whose destination, named by its digest, is not known until it is opened.
// A new item alone whose destination is missing was a first save cut off, and goes. An old item
// whose destination is unknown (the shorter name) may be the user's only copy and is never removed,
// nor a new item of the same process beside it.
// The two items of one replacement are settled as one: both are locked, the new one first, before
// either is touched, so two processes settling at once never take one item each and decide apart.
SettleReport settle(const std::filesystem::path& folder, const std::optional<std::string>& only)
{
    std::error_code error;
    SettleReport report;
    std::vector<HiddenItem> shortForm; // names of older versions that name no destination
    std::map<std::string, HiddenItem> pairs; // by the new item's name, whichever of the two was listed
    std::vector<std::string> others; // the folder's other names, among them the destinations
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto item = parseHiddenItem(it->path());
        if (!item)
            others.push_back(it->path().filename().string());
        else if (!item->knowsDestination()) {
            if (!only)
                shortForm.push_back(std::move(*item));
        } else if (!only || item->isFor(*only)) {
            pairs.emplace((item->old ? item->partner() : *item).path.filename().string(), std::move(*item));
        }
    }

    // The destination's name, where it is known: carried whole, else the name opened, else the
    // folder's name whose digest the item carries (then it exists).
    std::optional<std::map<std::string, std::string>> byDigest;
    auto destinationOf = [&](const HiddenItem& item) -> std::optional<std::string> {
        if (!item.destination.empty())
            return item.destination;
        if (only)
            return *only;
        if (!byDigest) {
            byDigest.emplace();
            for (const std::string& name : others)
                byDigest->emplace(shortDigest(name), name);
        }
        const auto found = byDigest->find(item.digest);
        return found == byDigest->end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    auto remove = [](const HiddenItem& item) {
        std::error_code ignored;
        std::filesystem::remove_all(item.path, ignored);
    };
    auto putInPlace = [](const HiddenItem& item, const std::filesystem::path& destination) {
        try {
            FileSystem::renameNoReplace(item.path, destination);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    {
        std::vector<std::unique_ptr<FileDescriptor>> held;
        std::vector<const HiddenItem*> ended;
        for (const HiddenItem& item : shortForm)
            if (judge(item, held) == Verdict::ended)
                ended.push_back(&item);
        for (const HiddenItem* item : ended) {
            const bool keptOldBeside = std::any_of(ended.begin(), ended.end(), [&](const HiddenItem* other) {
                return other->old && other->host == item->host && other->pid == item->pid;
            });
            if (!item->old && !keptOldBeside)
                remove(*item);
        }
    }

    for (const auto& [key, listed] : pairs) {
        const HiddenItem freshItem = listed.old ? listed.partner() : listed;
        const HiddenItem oldItem = freshItem.partner();
        std::vector<std::unique_ptr<FileDescriptor>> held; // released once the pair is settled
        bool freshHeld = false;
        bool oldHeld = false;
        const Verdict freshVerdict = judge(freshItem, held, &freshHeld);
        if (freshVerdict == Verdict::running) {
            // Its save, or another settle, has it: the old item is not even looked at. Only a pair
            // with an old item, between its two renames, is worth waiting for: a new item alone is
            // a first save still being written, or one cut off and about to go.
            report.busy = report.busy || entryExists(oldItem.path);
            continue;
        }
        const Verdict oldVerdict = judge(oldItem, held, &oldHeld);
        if (oldVerdict == Verdict::running) {
            report.busy = true;
            continue;
        }
        if (freshVerdict == Verdict::unjudged || oldVerdict == Verdict::unjudged) {
            // Only a replacement that had moved the document aside left a complete copy to offer: a
            // new item alone may be a first save cut short.
            if (oldVerdict != Verdict::gone)
                report.unjudged.emplace_back(oldItem, freshHeld || oldHeld);
            continue;
        }
        const HiddenItem* fresh = freshVerdict == Verdict::ended ? &freshItem : nullptr;
        const HiddenItem* old = oldVerdict == Verdict::ended ? &oldItem : nullptr;
        if (!fresh && !old)
            continue;
        const auto name = destinationOf(listed);
        if (!name) {
            // No name in the folder has this digest: the destination is missing.
            if (!old)
                remove(*fresh);
            continue;
        }
        const std::filesystem::path destination = folder / *name;
        if (!entryExists(destination) && old && !(fresh && putInPlace(*fresh, destination)))
            putInPlace(*old, destination);
        if (!entryExists(destination)) {
            if (!old)
                remove(*fresh); // a first save cut off: nothing of it was ever the document
            continue;           // nothing could go back: everything stays as it is
        }
        for (const HiddenItem* left : {fresh, old})
            if (left && entryExists(left->path))
                remove(*left);
    }
    return report;
}

// Removes what a finished replacement left over; the save has succeeded, so nothing here can fail it.
void removeQuietly(const std::filesystem::path& path)
{
    try {
        announce("cleanup", path);
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace

namespace FileSystem {

void syncFile(int fd, const std::filesystem::path& path, const std::filesystem::path& reported)
{
    announce("sync", path);
    if (::fsync(fd) != 0)
        throw Error::fromErrno(errno, reported);
}

namespace {

bool isUuidText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// A shared lock, waited for while another process clears the folder (it holds the lock alone only then).
bool lockShared(int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        ::usleep(10'000);
    }
    return false;
}

} // namespace

bool isHiddenTemporaryName(const std::string& name)
{
    constexpr std::string_view prefix = ".Velmora-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    for (std::string_view role : {"Timecode-", "Batch-", "Collect-"})
        if (rest.substr(0, role.size()) == role && isUuidText(rest.substr(role.size(), 36))) {
            rest.remove_prefix(role.size());
            break;
        }
    if (!isUuidText(rest.substr(0, 36)))
        return false;
    const std::string_view extension = rest.substr(36);
    return extension.empty() || (extension.front() == '.' && extension.find('/') == std::string_view::npos);
}

TemporaryArea::TemporaryArea(const std::filesystem::path& folder,
                             const std::function<bool(const std::filesystem::path&)>& ours, bool subfolders)
{
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        // No process of ours writes here now: what is ours was left by one that ended.
        std::vector<std::filesystem::path> left;
        std::vector<std::filesystem::path> folders{std::filesystem::path()};
        for (std::size_t i = 0; i < folders.size(); ++i) {
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder / folders[i], error), end; !error && it != end;
                 it.increment(error)) {
                const std::filesystem::path relative = folders[i] / it->path().filename();
                std::error_code kind;
                if (ours(relative))
                    left.push_back(it->path());
                else if (subfolders && i == 0 && it->is_directory(kind) && !it->is_symlink(kind))
                    folders.push_back(relative);
            }
        }
        for (const auto& path : left) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    if (!lockShared(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
}

TemporaryArea::~TemporaryArea()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void settleInterruptedSaves(const std::filesystem::path& folder)
{
    settle(folder, std::nullopt);
}

bool isHiddenSaveName(const std::string& name)
{
    return parseHiddenItem(name).has_value();
}

void writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes, Links links)
{
    const std::filesystem::path path = links == Links::follow ? followLink(requested) : absoluteLocation(requested);
    std::optional<mode_t> mode;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    const auto temporary = createHiddenSibling(path, requested, false);
    const TemporaryJournal::Entry noted(temporary->path(), TemporaryJournal::Entry::Kind::file);
    try {
        fillOpenFile(temporary->fd(), temporary->path(), bytes, requested, mode);
        announce("replace", path);
        // Where another process took this save for a cut-off one and put the complete file in place
        // itself, the save has succeeded all the same.
        if (!sameItem(temporary->fd(), path)) {
            struct stat written {};
            if (!temporary->inPlace() || ::fstat(temporary->fd(), &written) != 0
                || written.st_size != static_cast<off_t>(bytes.size()))
                throw Error::writeFailed(requested); // something else took the hidden name: the old file stays
            if (::rename(temporary->path().c_str(), path.c_str()) != 0 && !sameItem(temporary->fd(), path))
                throw Error::fromErrno(errno, requested);
        }
    } catch (...) {
        if (temporary->inPlace())
            ::unlink(temporary->path().c_str());
        throw;
    }
    noteWritten(path, temporary->fd());
    syncFolder(path.parent_path());
    settle(path.parent_path(), std::nullopt);
}

void writeNewFile(const std::filesystem::path& path, std::string_view bytes, std::optional<std::uint32_t> permissions)
{
    const int fd = createNewFile(path);
    if (fd < 0)
        throw Error::fromErrno(errno, path);
    std::optional<mode_t> mode;
    if (permissions)
        mode = static_cast<mode_t>(*permissions & 07777);
    FileDescriptor file(fd);
    try {
        fillOpenFile(fd, path, bytes, path, mode);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    noteWritten(path, fd);
}

void replaceDirectory(const std::filesystem::path& requested,
                      const std::function<void(const std::filesystem::path& folder)>& fill)
{
    const std::filesystem::path destination = followLink(requested);
    const std::filesystem::path folder = destination.parent_path();
    const auto held = createHiddenSibling(destination, requested, true);
    const std::filesystem::path& fresh = held->path();
    const TemporaryJournal::Entry noted(fresh, TemporaryJournal::Entry::Kind::folder);
    const WrittenFilesRecord written(fresh);
    try {
        struct stat info {};
        if (::stat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::chmod(fresh.c_str(), info.st_mode & 07777) != 0)
            throw Error::fromErrno(errno, requested);
        fill(fresh);
        syncFolder(fresh);
        announce("replace", destination);
        // Another process that took this save for a cut-off one may have put the complete folder in
        // place itself: the document in place is this save's, which has then succeeded.
        const auto placed = [&] { return sameItem(held->fd(), destination); };
        const auto finished = [&] {
            syncFolder(folder);
            settle(folder, std::nullopt);
        };
        if (placed())
            return finished();
        // Another process may have removed or changed what was written: then the old document stays.
        if (!held->inPlace() || !written.allThere())
            throw Error::writeFailed(requested);
        // The document in place is locked too, so once under a hidden name it is never taken for a left-over.
        const FileDescriptor previous(::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (previous.get() >= 0)
            lockAloneError(previous.get());
        if (exchangeNames(fresh, destination) == 0) {
            // The old content now sits under the hidden name; the new folder is in place.
            syncFolder(folder);
            removeQuietly(fresh);
            settle(folder, std::nullopt);
            return;
        }
        const int exchangeError = errno;
        if (exchangeError == ENOENT) {
            // Nothing there yet: a plain rename puts the folder in place (an empty folder made meanwhile is replaced).
            if (::rename(fresh.c_str(), destination.c_str()) != 0 && !placed())
                throw Error::fromErrno(errno, requested);
            return finished();
        }
        if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != ENOTSUP)
            throw Error::fromErrno(exchangeError, requested);
        // A file system that cannot exchange: move the old item aside, put the new one in place, then drop the old.
        // The old item's name shares the new one's token, so each can be told the other's partner.
        const std::filesystem::path old
            = folder / (std::string(oldItemPrefix) + fresh.filename().string().substr(newItemPrefix.size()));
        if (::rename(destination.c_str(), old.c_str()) != 0) {
            if (errno != ENOENT)
                throw Error::fromErrno(errno, requested);
            // Nothing there yet (such file systems refuse an exchange whatever the names): a plain rename.
            announce("replace", destination);
            if (::rename(fresh.c_str(), destination.c_str()) != 0 && !placed())
                throw Error::fromErrno(errno, requested);
            return finished();
        }
        // Until the next rename nothing is under the destination's name: a save cut off here is put
        // right by the next save or opening in this folder (settleInterruptedSaves).
        try {
            announce("replace", destination);
            if (::rename(fresh.c_str(), destination.c_str()) != 0 && !placed())
                throw Error::fromErrno(errno, requested);
        } catch (...) {
            // The old document goes back, unless something (a settle that took the old one back
            // meanwhile) is under the name already.
            if (!entryExists(destination))
                ::rename(old.c_str(), destination.c_str());
            throw;
        }
        syncFolder(folder);
        removeQuietly(old);
        settle(folder, std::nullopt);
    } catch (...) {
        if (held->inPlace()) {
            std::error_code ignored;
            std::filesystem::remove_all(fresh, ignored);
        }
        throw;
    }
}

Restoration restoreInterruptedSave(const std::filesystem::path& requested)
{
    const std::filesystem::path destination = followLink(requested);
    if (entryExists(destination))
        return {true};
    const std::string name = destination.filename().string();
    if (name.empty() || name == "." || name == "..")
        return {false};
    // Another process may be between the two renames of its save, or settling what a cut-off save
    // left: its decision is waited for, so the newest save is what opens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        const SettleReport report = settle(destination.parent_path(), name);
        if (entryExists(destination))
            return {true};
        if (report.busy && std::chrono::steady_clock::now() < deadline) {
            ::usleep(10'000);
            continue;
        }
        Restoration found{false};
        if (report.busy) {
            found.left = Restoration::Left::beingSaved;
        } else if (!report.unjudged.empty()) {
            found.left = Restoration::Left::cutOffElsewhere;
            for (const auto& [item, lockHeld] : report.unjudged) {
                found.writerHoldsLock = found.writerHoldsLock || lockHeld;
                found.byAnotherComputer = found.byAnotherComputer || *item.host != hostIdentity();
            }
        }
        return found;
    }
}

void putBackCutOffSave(const std::filesystem::path& requested)
{
    const std::filesystem::path destination = followLink(requested);
    const std::filesystem::path folder = destination.parent_path();
    const std::string name = destination.filename().string();
    // The newest complete copy each cut-off replacement left: its new item where its old one was
    // moved aside (the new one was complete before that), else the old one; a new item alone may
    // be a first save cut short, never a document.
    struct Candidate {
        std::filesystem::path path;
        struct timespec modified {};
    };
    std::optional<Candidate> newest;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto item = parseHiddenItem(it->path());
        if (!item || !item->old || !item->host || !item->isFor(name))
            continue;
        const HiddenItem fresh = item->partner();
        const std::filesystem::path copy = entryExists(fresh.path) ? fresh.path : item->path;
        struct stat info {};
        if (::lstat(copy.c_str(), &info) != 0)
            continue;
        if (!newest || info.st_mtim.tv_sec > newest->modified.tv_sec
            || (info.st_mtim.tv_sec == newest->modified.tv_sec && info.st_mtim.tv_nsec > newest->modified.tv_nsec))
            newest = Candidate{copy, info.st_mtim};
    }
    if (!newest)
        throw Error::noSuchFile(requested);
    const FileDescriptor copy(::open(newest->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (copy.get() >= 0 && lockAloneError(copy.get()) == EWOULDBLOCK)
        throw Error::fromErrno(EBUSY, requested); // its save has begun again meanwhile
    try {
        renameNoReplace(newest->path, destination);
    } catch (const Error& failure) {
        throw failure.reportedAs(newest->path, requested);
    }
    syncFolder(folder);
}

bool waitForSaveOf(const std::filesystem::path& file)
{
    const std::filesystem::path path = absoluteLocation(file);
    const std::filesystem::path folder = path.parent_path();
    const std::string name = path.filename().string();
    // A save of the file holds the lock of its hidden item beside it; a save of a package holds its
    // folder's lock (TemporaryArea) for as long as it writes into it.
    auto underWay = [&] {
        const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() >= 0 && lockAloneError(directory.get()) == EWOULDBLOCK)
            return true;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const auto item = parseHiddenItem(it->path());
            if (!item || !item->isFor(name))
                continue;
            const FileDescriptor held(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            if (held.get() >= 0 && lockAloneError(held.get()) == EWOULDBLOCK)
                return true;
        }
        return false;
    };
    bool waited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (underWay() && std::chrono::steady_clock::now() < deadline) {
        waited = true;
        ::usleep(5'000);
    }
    return waited;
}

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return noteRenamed(from, to);
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        throw Error::fromErrno(error, error == EEXIST ? to : from);
    // Without the flag: a hard link fails when the name is taken, which a check-then-rename could miss.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        throw Error::fromErrno(errno, from);
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) {
            const int linkError = errno;
            throw Error::fromErrno(linkError, linkError == EEXIST ? to : from);
        }
        ::unlink(from.c_str());
        return noteRenamed(from, to);
    }
    // Folders cannot be linked: the narrow window between the check and the rename is accepted here.
    if (::lstat(to.c_str(), &info) == 0)
        throw Error::fromErrno(EEXIST, to);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw Error::fromErrno(errno, from);
    noteRenamed(from, to);
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    announce("replace", to);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw Error::fromErrno(errno, to);
    noteRenamed(from, to);
    syncFolder(absoluteLocation(to).parent_path());
}

NewFile::NewFile(std::filesystem::path path) : path_(std::move(path))
{
    fd_ = createNewFile(path_);
    if (fd_ < 0)
        throw Error::fromErrno(errno, path_);
}

NewFile::~NewFile()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

void NewFile::append(std::string_view bytes)
{
    if (fd_ < 0)
        throw Error::writeFailed(path_);
    announce("write", path_);
    writeAll(fd_, bytes, path_);
}

void NewFile::writeAt(std::uint64_t offset, std::string_view bytes)
{
    if (fd_ < 0)
        throw Error::writeFailed(path_);
    announce("write", path_);
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fromErrno(errno, path_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

void NewFile::finish()
{
    if (fd_ < 0)
        throw Error::writeFailed(path_);
    syncFile(fd_, path_, path_);
    noteWritten(path_, fd_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path_.c_str());
        throw Error::fromErrno(error, path_);
    }
}

std::uint64_t availableSpace(const std::filesystem::path& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        throw Error::fromErrno(errno, path);
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

namespace testing {
void setWriteHook(WriteHook hook) { writeHook() = std::move(hook); }
std::string hostIdentity() { return ::hostIdentity(); }
} // namespace testing

std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    // Refuse what is plainly not a file before opening it: opening some devices has side effects.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw Error::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw Error::notRegularFile(path);

    // Non-blocking, so a file swapped for a pipe after the check cannot hang the open.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw Error::fromErrno(errno, path);
    if (::fstat(file.get(), &info) != 0)
        throw Error::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode))
        throw Error::notRegularFile(path);
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw Error::tooLarge(path, maxBytes);

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // The file may change size while it is read: read until its end, refusing growth past the cap.
    // Once the size it had is read, a small read tells whether it grew before anything is enlarged.
    for (;;) {
        char spare[4096];
        const bool full = filled == bytes.size();
        char* into = full ? spare : bytes.data() + filled;
        const std::size_t room = full ? sizeof spare : bytes.size() - filled;
        const ssize_t got = ::read(file.get(), into, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fromErrno(errno, path);
        }
        if (got == 0)
            break;
        const auto count = static_cast<std::size_t>(got);
        if (full) {
            if (count > maxBytes - filled)
                throw Error::tooLarge(path, maxBytes);
            bytes.resize(std::min(maxBytes, std::max({bytes.size() * 2, filled + count, std::size_t{4096}})));
            std::memcpy(bytes.data() + filled, spare, count);
        }
        filled += count;
    }
    bytes.resize(filled);
    return bytes;
}

std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, data + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            // The descriptor's own name, for the message.
            std::error_code ignored;
            throw Error::fromErrno(error, std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t readSome(int fd, char* data, std::size_t count, const std::filesystem::path& source)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw Error::fromErrno(errno, source);
    }
}

} // namespace FileSystem
