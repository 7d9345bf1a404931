/*
 * Exercises the reading side of FileSystem on real files, links, a pipe, a device and a kernel
 * file. readRegularFile gives a whole file or throws, and its cap is inclusive: a file of exactly
 * that many bytes is still read. readSome takes the next piece from a descriptor the caller opens
 * and closes.
 */
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::TempDir;
using velmora::test::writeFile;

namespace {

// Reads only to see the failure and drops the bytes. The code comes without its domain, so file
// codes and plain errno values are compared as one int.
int refusalCode(const std::filesystem::path& path, std::size_t maxBytes)
{
    return velmora::test::errorCode([&] { FileSystem::readRegularFile(path, maxBytes); });
}

} // namespace

TEST(FileSystem, ReadsRegularFilesThroughLinksUpToTheCap)
{
    TempDir dir;
    // The length is given because the string would otherwise end at the first zero byte, after
    // MThd.
    const std::string bytes("MThd\0\0\0\6 binary \xFF", 18);
    writeFile(dir.file("a.mid"), bytes);
    std::filesystem::create_symlink(dir.file("a.mid"), dir.file("link.mid"));
    writeFile(dir.file("empty.mid"), "");

    EXPECT_EQ(FileSystem::readRegularFile(dir.file("a.mid"), bytes.size()), bytes);
    EXPECT_EQ(FileSystem::readRegularFile(dir.file("link.mid"), 1000), bytes);
    EXPECT_EQ(FileSystem::readRegularFile(dir.file("empty.mid"), 10), "");

    const std::string large(100'000, 'x');
    writeFile(dir.file("large"), large);
    EXPECT_EQ(FileSystem::readRegularFile(dir.file("large"), large.size()), large);
}

TEST(FileSystem, ReadsFilesHoldingMoreThanTheSizeTheyReport)
{
    // The kernel's status file reports no size at all: everything in it is read past the size stated.
    const std::string status = FileSystem::readRegularFile("/proc/self/status", 1 << 20);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_EQ(status.back(), '\n');
    // The reported size of 0 is under the cap, so the refusal has to come from counting the bytes
    // actually read.
    EXPECT_EQ(refusalCode("/proc/self/status", 16), Error::FileCode::readTooLarge);
}

TEST(FileSystem, RefusesMissingFilesFoldersPipesAndFilesOverTheCap)
{
    TempDir dir;
    writeFile(dir.file("a.mid"), "12345");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("pipe"), dir.file("link-to-pipe"));
    writeFile(dir.file("secret"), "x");
    ::chmod(dir.file("secret").c_str(), 0);

    EXPECT_EQ(refusalCode(dir.file("missing"), 10), Error::FileCode::noSuchFile);
    // a.mid is a file, so the system answers ENOTDIR here, and that counts as missing too.
    EXPECT_EQ(refusalCode(dir.file("a.mid/inside"), 10), Error::FileCode::noSuchFile);
    EXPECT_EQ(refusalCode(dir.path(), 10), Error::FileCode::readUnknown);
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so the
    // refusal must not wait.
    EXPECT_EQ(refusalCode(dir.file("pipe"), 10), Error::FileCode::readUnknown);
    EXPECT_EQ(refusalCode(dir.file("link-to-pipe"), 10), Error::FileCode::readUnknown);
    EXPECT_EQ(refusalCode("/dev/zero", 10), Error::FileCode::readUnknown);
    EXPECT_EQ(refusalCode(dir.file("a.mid"), 4), Error::FileCode::readTooLarge);
    // Root can read a file of mode 0, so only other users see this refusal.
    if (::geteuid() != 0) {
        EXPECT_EQ(refusalCode(dir.file("secret"), 10), EACCES);
    }
}

TEST(FileSystem, ReadingOnFromADescriptorEndsWithZeroAndAFailedReadThrows)
{
    TempDir dir;
    writeFile(dir.file("ten"), "0123456789");
    const int fd = ::open(dir.file("ten").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buffer[4];
    std::string read;
    // Ten bytes through a buffer of four take at least three reads, such as 4, 4 and 2; the 0
    // after them ends the loop.
    while (const std::size_t count = FileSystem::readSome(fd, buffer, sizeof buffer, dir.file("ten")))
        read.append(buffer, count);
    EXPECT_EQ(read, "0123456789");
    ::close(fd);

    // A folder opens read-only but read fails on it, which gives a failed read on a valid
    // descriptor.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_THROW(FileSystem::readSome(folder, buffer, sizeof buffer, dir.path()), Error);
    ::close(folder);
}
