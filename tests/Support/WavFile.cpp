/*
 * Builds a WAV in memory field by field before writing it out, and reads one back as signed
 * samples split by channel. Reading loads the whole file, then steps from chunk to chunk and
 * returns at the first "data". The "fmt " chunk must come before it, since it gives the sample
 * width and channel count. Numbers are decoded by readLittleEndian, whose bounds check turns a
 * truncated field into an exception.
 */
#include "Support/WavFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace velmora::test {

namespace {

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int size)
{
    // Lowest byte first: 300 in two bytes is 44, then 1.
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

void writePcm16Wav(const std::filesystem::path& file, int sampleRate, int channels, const std::vector<std::int16_t>& samples)
{
    const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    // Counts what follows this field: "WAVE", the format chunk and the data chunk. 100 samples
    // take 200 bytes, giving 236.
    put(out, 4 + 8 + 16 + 8 + dataSize + dataSize % 2, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, static_cast<std::uint64_t>(channels), 2);
    put(out, static_cast<std::uint64_t>(sampleRate), 4);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    put(out, static_cast<std::uint64_t>(sampleRate) * static_cast<std::uint64_t>(channels) * 2, 4);
    put(out, static_cast<std::uint64_t>(channels) * 2, 2);
    put(out, 16, 2);
    putTag(out, "data");
    put(out, dataSize, 4);
    for (std::int16_t s : samples)
        put(out, static_cast<std::uint16_t>(s), 2);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!stream)
        throw std::runtime_error("could not write " + file.string());
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file)
{
    // A file that cannot be opened yields no bytes, which readPcmWav reports as having no samples.
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

PcmWav readPcmWav(const std::filesystem::path& file)
{
    const auto bytes = readBytes(file);
    PcmWav wav;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string tag(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t size = readLittleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (tag == "fmt ") {
            wav.channels = static_cast<int>(readLittleEndian(bytes, body + 2, 2));
            wav.sampleRate = static_cast<int>(readLittleEndian(bytes, body + 4, 4));
            wav.bits = static_cast<int>(readLittleEndian(bytes, body + 14, 2));
        } else if (tag == "data") {
            if (wav.channels <= 0 || wav.bits <= 0)
                throw std::runtime_error("no format before the samples of " + file.string());
            const std::size_t width = static_cast<std::size_t>(wav.bits / 8);
            const std::size_t channels = static_cast<std::size_t>(wav.channels);
            // A data size beyond the end of the file is cut to the bytes present, and a partial
            // last frame is dropped.
            const std::size_t frames = std::min(size, bytes.size() - body) / (width * channels);
            wav.samples.assign(channels, std::vector<std::int32_t>(frames));
            // Flipping the sign bit and then subtracting it extends the sign: 16-bit 0xFFFF
            // becomes 0x7FFF, and less 0x8000 that is -1.
            const std::uint32_t sign = 1u << (wav.bits - 1);
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < channels; ++c) {
                    const auto value = static_cast<std::uint32_t>(
                        readLittleEndian(bytes, body + (f * channels + c) * width, static_cast<int>(width)));
                    wav.samples[c][f] = static_cast<std::int32_t>(value ^ sign) - static_cast<std::int32_t>(sign);
                }
            return wav;
        }
        // An odd-sized body is followed by a pad byte: a 5-byte one moves at on by 14, header
        // included.
        at = body + size + size % 2;
    }
    throw std::runtime_error("no samples in " + file.string());
}

std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(bytes.at(offset + static_cast<std::size_t>(i))) << (8 * i);
    return value;
}

} // namespace velmora::test
