#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Turns a finished WAV file into a Broadcast Wave file by appending a version 1 "bext" chunk.
namespace BroadcastWave {

inline constexpr std::uint32_t bodySize = 602;
inline constexpr std::size_t timeReferenceOffset = 338;
inline constexpr std::size_t versionOffset = 346;

// Appends the chunk whose time reference is seconds x sampleRate (rounded) and corrects the RIFF size,
// flushed to disk. Only the 12-byte header is read, whatever the length of the audio. On failure the
// file is left exactly as it was. Throws Error: file code writeUnknown for a rate that is not positive or a
// time that is negative, not finite or too large; readCorruptFile for a file that is not RIFF/WAVE;
// writeOutOfSpace past the 4 GB limit of a WAV file; the file's own error when it cannot be used.
void appendTimeReference(const std::filesystem::path& file, double seconds, int sampleRate, const std::string& description);

} // namespace BroadcastWave
