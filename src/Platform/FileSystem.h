#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// File operations the app shares; failures throw Error.
namespace FileSystem {

// The whole content of a regular file (symbolic links followed), at most maxBytes long.
// A folder, pipe or device is refused without waiting on it; a larger file is refused whole.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Up to count bytes at offset of an open descriptor, without moving its offset; fewer only at the end.
std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* data, std::size_t count);

} // namespace FileSystem
