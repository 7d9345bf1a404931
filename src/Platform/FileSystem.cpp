#include "Platform/FileSystem.h"

#include "Platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every exit.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

namespace FileSystem {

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
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= maxBytes) {
                char probe = 0;
                ssize_t extra;
                do
                    extra = ::read(file.get(), &probe, 1);
                while (extra < 0 && errno == EINTR);
                if (extra < 0)
                    throw Error::fromErrno(errno, path);
                if (extra > 0)
                    throw Error::tooLarge(path, maxBytes);
                break;
            }
            bytes.resize(std::min(maxBytes, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error::fromErrno(errno, path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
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

} // namespace FileSystem
