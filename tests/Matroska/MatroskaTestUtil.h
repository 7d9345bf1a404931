#pragma once

#include "Matroska/MatroskaParser.h"
#include "Support/EbmlWriter.h"
#include "Support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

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

// Indexes bytes written to a temporary file.
inline MatroskaIndex indexBytes(const EbmlWriter::Bytes& bytes, std::function<bool()> cancelled = {})
{
    TempDir dir;
    EbmlWriter::write(dir.file("film.mkv"), bytes);
    OpenFile file(dir.file("film.mkv"));
    MatroskaParser parser(file.fd, std::move(cancelled));
    return parser.parse();
}

// The failure message of indexing bytes, or "indexed" when they index.
inline std::string indexOutcome(const EbmlWriter::Bytes& bytes)
{
    try {
        indexBytes(bytes);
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
