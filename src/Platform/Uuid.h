#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A 128-bit identifier. Its text is upper-case 8-4-4-4-12 hexadecimal, as every stored record writes it.
class Uuid {
public:
    Uuid() = default; // the nil identifier
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier.
    static Uuid random();
    // Reads 8-4-4-4-12 hexadecimal in either letter case; anything else gives nothing.
    static std::optional<Uuid> fromString(std::string_view text);

    std::string toString() const;   // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string hexDigits() const;  // the same 32 digits without hyphens
    bool isNil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    // The byte order, read as two big-endian words: every set and map of identifiers compares them often.
    std::strong_ordering operator<=>(const Uuid& other) const
    {
        const auto [high, low] = words();
        const auto [otherHigh, otherLow] = other.words();
        return high != otherHigh ? high <=> otherHigh : low <=> otherLow;
    }
    bool operator==(const Uuid& other) const { return std::memcmp(bytes_.data(), other.bytes_.data(), 16) == 0; }

private:
    std::pair<std::uint64_t, std::uint64_t> words() const
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, bytes_.data(), 8);
        std::memcpy(&low, bytes_.data() + 8, 8);
        if constexpr (std::endian::native == std::endian::little)
            return {__builtin_bswap64(high), __builtin_bswap64(low)};
        return {high, low};
    }

    std::array<std::uint8_t, 16> bytes_{};
};

template <>
struct std::hash<Uuid> {
    std::size_t operator()(const Uuid& id) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
