#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// Why a time reference could not be added; file-system failures arrive as std::system_error instead.
class BroadcastWaveError : public std::runtime_error {
public:
    enum class Kind {
        invalidArgument, // rate not positive, time negative or not finite, sample count too large
        corruptFile,     // not a RIFF/WAVE file
        outOfSpace,      // the file would pass the 4 GB limit of a WAV file
    };
    BroadcastWaveError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Turns a finished WAV file into a Broadcast Wave file by appending a version 1 "bext" chunk.
namespace BroadcastWave {

inline constexpr std::uint32_t bodySize = 602;
inline constexpr std::size_t timeReferenceOffset = 338;
inline constexpr std::size_t versionOffset = 346;

// Appends the chunk whose time reference is seconds x sampleRate (rounded) and corrects the RIFF size,
// flushed to disk. Only the 12-byte header is read, whatever the length of the audio. On failure the
// file is left exactly as it was. Throws BroadcastWaveError or std::system_error.
void appendTimeReference(const std::filesystem::path& file, double seconds, int sampleRate, const std::string& description);

} // namespace BroadcastWave
