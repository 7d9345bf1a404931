#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// File operations the app shares; failures throw Error.
namespace FileSystem {

// The whole content of a regular file (symbolic links followed), at most maxBytes long.
// A folder, pipe or device is refused without waiting on it; a larger file is refused whole.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

} // namespace FileSystem
