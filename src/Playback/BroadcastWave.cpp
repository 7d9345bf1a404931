/*
 * Adds a bext chunk at the end of an existing RIFF/WAVE file, so the audio already there stays
 * where it is. The start time, file type, header and final size are checked before the first
 * write. The chunk is then written past the old end and flushed, and only after that is the size
 * field at byte 4 changed. The old size and length are kept for the rollback.
 */
#include "Playback/BroadcastWave.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/Uuid.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BroadcastWave {

namespace {

constexpr std::size_t chunkSize = 8 + bodySize;
constexpr std::uint64_t maxRiffSize = 0xFFFFFFFFull;

// The errno value is read before another call can change it, so use this straight after the
// failing call.
[[noreturn]] void throwErrno(const std::filesystem::path& file)
{
    throw Error::fromErrno(errno, file);
}

// Shifts the bytes out lowest first, whatever the byte order of the machine: 72000 in four bytes
// becomes 40 19 01 00 in hex.
void littleEndian(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The leading bytes of the text, at most the field's length; the rest stays zero (no terminator).
void text(std::uint8_t* body, const std::string& value, std::size_t offset, std::size_t length)
{
    std::memcpy(body + offset, value.data(), std::min(value.size(), length));
}

// Writes at explicit offsets, so the descriptor's own file position plays no part. A short write
// continues with the remaining bytes.
void writeAll(const std::filesystem::path& file, int fd, const std::uint8_t* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(file);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
}

std::array<std::uint8_t, chunkSize> makeChunk(std::uint64_t samples, const std::string& description)
{
    // Starts all zero, so fields not set below and the unused ends of text fields are written as
    // zeros.
    std::array<std::uint8_t, chunkSize> chunk{};
    std::memcpy(chunk.data(), "bext", 4);
    littleEndian(chunk.data() + 4, bodySize, 4);
    std::uint8_t* body = chunk.data() + 8;
    text(body, description, 0, 256);
    text(body, "Velmora", 256, 32);
    text(body, Uuid::random().hexDigits(), 288, 32);
    littleEndian(body + timeReferenceOffset, samples, 8);
    littleEndian(body + versionOffset, 1, 2);
    return chunk;
}

} // namespace

void appendTimeReference(const std::filesystem::path& file, double seconds, int sampleRate, const std::string& description)
{
    const double product = seconds * static_cast<double>(sampleRate);
    // The negated comparison also turns away an infinite product. The limit is 2^64, from which
    // the cast below would be undefined.
    if (sampleRate <= 0 || !std::isfinite(seconds) || seconds < 0 || !(product < 18446744073709551616.0))
        throw Error(Error::Domain::file, Error::FileCode::writeUnknown,
                    "The start time of " + Error::quotedName(file)
                        + " cannot be written as a time reference. Choose a start time at or after zero, then export again.");
    const std::uint64_t samples = static_cast<std::uint64_t>(std::round(product));

    FileSystem::FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno(file);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        throwErrno(file);
    if (!S_ISREG(info.st_mode))
        throw Error::notRegularFile(file);

    std::array<std::uint8_t, 12> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::pread(fd.get(), header.data() + got, header.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno(file);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // The first four bytes read and the last four of those read must name RIFF and WAVE.
    if (got < 8 || std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + got - 4, "WAVE", 4) != 0)
        throw Error::corruptFile(file);

    const auto chunk = makeChunk(samples, description);
    const std::uint64_t end = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t pad = end % 2;
    // The RIFF size leaves out its own first 8 bytes. With an old length of 1001, pad is 1 and the
    // size is 1001 + 1 + 610 - 8 = 1604, for a file of 1612 bytes.
    const std::uint64_t riffSize = end + pad + chunkSize - 8;
    if (riffSize > maxRiffSize)
        throw Error(Error::Domain::file, Error::FileCode::writeOutOfSpace,
                    "The file " + Error::quotedName(file)
                        + " is too long for a WAV file, which holds at most 4 GB. Export a shorter range, then try again.");

    // The chunk is made durable before the header names it; any failure cuts the file back to its old end.
    try {
        // The spare byte lets pad and chunk go out together. For an odd end the chunk starts at
        // index 1, behind a zero that puts it on an even offset.
        std::array<std::uint8_t, chunkSize + 1> tail{};
        std::memcpy(tail.data() + pad, chunk.data(), chunk.size());
        writeAll(file, fd.get(), tail.data(), chunkSize + pad, static_cast<off_t>(end));
        if (::fsync(fd.get()) != 0)
            throwErrno(file);
        std::array<std::uint8_t, 4> size{};
        littleEndian(size.data(), riffSize, 4);
        writeAll(file, fd.get(), size.data(), size.size(), 4);
        if (::fsync(fd.get()) != 0)
            throwErrno(file);
    } catch (...) {
        std::array<std::uint8_t, 4> oldSize{};
        std::memcpy(oldSize.data(), header.data() + 4, 4);
        // The old size goes back before the file is cut, so the header does not name bytes already
        // removed. The first error is rethrown whatever these calls return.
        if (got >= 8 && ::pwrite(fd.get(), oldSize.data(), 4, 4) == 4 && ::ftruncate(fd.get(), static_cast<off_t>(end)) == 0)
            ::fsync(fd.get());
        throw;
    }
}

} // namespace BroadcastWave
