#include "Support/WavFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace velmora::test {

namespace {

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int size)
{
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
    put(out, 4 + 8 + 16 + 8 + dataSize + dataSize % 2, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, static_cast<std::uint64_t>(channels), 2);
    put(out, static_cast<std::uint64_t>(sampleRate), 4);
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
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(bytes.at(offset + static_cast<std::size_t>(i))) << (8 * i);
    return value;
}

} // namespace velmora::test
