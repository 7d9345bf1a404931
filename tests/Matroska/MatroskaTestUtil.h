#pragma once

#include "Matroska/MatroskaParser.h"
#include "Support/EbmlWriter.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

namespace velmora::test {

// An open read descriptor on a file, closed at the end of the scope.
class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

// Drops a file's pages from the page cache, as after a restart, so indexing it reads the disk (through the
// readers that walk ahead) instead of memory (the parser alone); throws when any page stays in memory.
inline void dropFromMemory(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::fdatasync(fd);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((static_cast<std::size_t>(size) + page - 1) / page);
    void* mapped = size > 0 ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0) : nullptr;
    // A reader that is still ending (the read-ahead of a walk just finished) may bring pages back for a moment,
    // and a busy machine may still be writing some: the drop is asked again until none is left.
    bool dropped = false;
    for (int attempt = 0; !dropped && attempt < 200; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        dropped = mapped != MAP_FAILED && (size == 0 || ::mincore(mapped, static_cast<std::size_t>(size), pages.data()) == 0)
                  && std::none_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
    }
    if (mapped && mapped != MAP_FAILED)
        ::munmap(mapped, static_cast<std::size_t>(size));
    ::close(fd);
    if (!dropped)
        throw std::runtime_error("the page cache kept " + path.string());
}

// The pages of the file from `from` to `to` (its end when 0) that are not in memory.
inline std::size_t pagesMissing(const std::filesystem::path& path, std::uint64_t from, std::uint64_t to = 0)
{
    OpenFile file(path);
    const auto size = static_cast<std::size_t>(::lseek(file.fd, 0, SEEK_END));
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd, 0);
    if (mapped == MAP_FAILED)
        return size / page + 1;
    std::vector<unsigned char> pages((size + page - 1) / page);
    const bool asked = ::mincore(mapped, size, pages.data()) == 0;
    ::munmap(mapped, size);
    if (!asked)
        return pages.size();
    const std::size_t last = to > 0 ? std::min(pages.size(), static_cast<std::size_t>((to + page - 1) / page)) : pages.size();
    return static_cast<std::size_t>(std::count_if(pages.begin() + static_cast<std::ptrdiff_t>(from / page),
                                                  pages.begin() + static_cast<std::ptrdiff_t>(last),
                                                  [](unsigned char p) { return (p & 1) == 0; }));
}

// Indexes bytes written to a temporary file; `fromDisk`: with the file's pages dropped from memory first.
inline MatroskaIndex indexBytes(const EbmlWriter::Bytes& bytes, std::function<bool()> cancelled = {},
                                bool fromDisk = false)
{
    TempDir dir;
    EbmlWriter::write(dir.file("film.mkv"), bytes);
    if (fromDisk)
        dropFromMemory(dir.file("film.mkv"));
    OpenFile file(dir.file("film.mkv"));
    MatroskaParser parser(file.fd, std::move(cancelled));
    return parser.parse();
}

// The failure message of indexing bytes, or "indexed" when they index.
inline std::string indexOutcome(const EbmlWriter::Bytes& bytes, bool fromDisk = false)
{
    try {
        indexBytes(bytes, {}, fromDisk);
        return "indexed";
    } catch (const MatroskaFailure& failure) {
        return failure.message;
    }
}

// The failure message of an action, or "none" when it succeeds.
inline std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
        return "none";
    } catch (const MatroskaFailure& failure) {
        return failure.message;
    }
}

inline std::string refusal(const std::string& phrase)
{
    return MatroskaFailure::unsupported(phrase).message;
}

inline const std::string invalidData = MatroskaFailure::invalidDataMessage;

} // namespace velmora::test
