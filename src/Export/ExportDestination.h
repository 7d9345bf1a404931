#pragma once

#include <filesystem>
#include <functional>

// How a finished export takes its destination's place without ever leaving a half-written file there.
namespace ExportDestination {

// A new hidden name beside the destination: ".Velmora-" + a new UUID + the destination's extension.
// Nothing is created on disk.
std::filesystem::path temporaryURL(const std::filesystem::path& destination);

// Moves the finished temporary file over the destination in one rename. Throws Error: the file code
// writeInvalidFileName for an empty path; otherwise the rename's own error, with the temporary file left
// where it was and the destination untouched.
void commit(const std::filesystem::path& temporary, const std::filesystem::path& destination);

// Runs `write` on a fresh temporary name beside the destination, commits what it wrote, and removes the
// temporary file on every way out: a failure or cancellation (a throw from `write`) leaves the
// destination exactly as it was. A failure that names the temporary file names the destination instead.
void writeReplacing(const std::filesystem::path& destination,
                    const std::function<void(const std::filesystem::path& temporary)>& write);

} // namespace ExportDestination
