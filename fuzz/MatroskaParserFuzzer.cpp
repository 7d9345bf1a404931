// Indexes arbitrary bytes as a Matroska film: any outcome but a clean index or a failure is a defect.
#include "Matroska/MatroskaParser.h"
#include "Platform/Error.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

// Copies each input into an in-memory file, since the parser takes a descriptor, and parses it
// with a callback that returns false. An index without tracks or a positive duration traps, while
// both caught error types count as refusals.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("mkv", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    // A write may take fewer bytes than asked, so the loop resumes after those stored.
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    try {
        MatroskaParser parser(fd, [] { return false; });
        const MatroskaIndex index = parser.parse();
        // The negated comparison also catches a NaN duration.
        if (index.tracks.empty() || !(index.duration > 0))
            __builtin_trap();
    } catch (const MatroskaFailure&) {
    } catch (const Error&) {
    }
    ::close(fd);
    return 0;
}
