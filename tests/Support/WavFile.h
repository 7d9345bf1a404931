#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::test {

// Writes a plain 16-bit PCM WAV ("RIFF", "fmt ", "data") holding the given interleaved samples.
void writePcm16Wav(const std::filesystem::path& file, int sampleRate, int channels, const std::vector<std::int16_t>& samples);

// The whole file as bytes.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// Little-endian integers read from a byte buffer.
std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size);

} // namespace velmora::test
