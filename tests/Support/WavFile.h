#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::test {

// Writes a plain 16-bit PCM WAV ("RIFF", "fmt ", "data") holding the given interleaved samples.
void writePcm16Wav(const std::filesystem::path& file, int sampleRate, int channels, const std::vector<std::int16_t>& samples);

// The integer PCM samples of a WAV file, per channel; the "fmt " and "data" chunks are found by walking
// the chunks, so a Broadcast Wave "bext" chunk before them is passed over.
struct PcmWav {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<std::vector<std::int32_t>> samples; // per channel
};
PcmWav readPcmWav(const std::filesystem::path& file);

// The whole file as bytes.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// Little-endian integers read from a byte buffer.
std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size);

} // namespace velmora::test
