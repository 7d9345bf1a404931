#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

    auto operator<=>(const Uuid&) const = default;

private:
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
