#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test {

// A QuickTime box read back: its type and payload.
struct ReadBox {
    std::string type;
    std::vector<std::uint8_t> payload;
};

// The boxes one after another in `data`.
inline std::vector<ReadBox> readBoxes(std::span<const std::uint8_t> data)
{
    std::vector<ReadBox> boxes;
    std::size_t at = 0;
    while (at + 8 <= data.size()) {
        std::uint64_t size = (std::uint64_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
        if (size < 8 || at + size > data.size())
            throw std::runtime_error("bad box size");
        boxes.push_back({std::string(data.begin() + at + 4, data.begin() + at + 8),
                         {data.begin() + at + 8, data.begin() + at + size}});
        at += size;
    }
    if (at != data.size())
        throw std::runtime_error("trailing bytes");
    return boxes;
}

// The index-th child box of that type.
inline ReadBox child(std::span<const std::uint8_t> data, const std::string& type, int index = 0)
{
    for (const ReadBox& box : readBoxes(data))
        if (box.type == type && index-- == 0)
            return box;
    throw std::runtime_error("no box " + type);
}

inline std::vector<std::string> childTypes(std::span<const std::uint8_t> data)
{
    std::vector<std::string> types;
    for (const ReadBox& box : readBoxes(data))
        types.push_back(box.type);
    return types;
}

// A big-endian field of `count` bytes at `offset`.
inline std::uint64_t field(std::span<const std::uint8_t> data, std::size_t offset, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | data[offset + static_cast<std::size_t>(i)];
    return value;
}

// `count` fields of `width` bytes from `offset`.
inline std::vector<std::uint64_t> fields(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count,
                                         int width = 4)
{
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(field(data, offset + i * static_cast<std::size_t>(width), width));
    return values;
}

} // namespace velmora::test
