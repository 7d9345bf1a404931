/*
 * Makes, parses and prints 128-bit identifiers held as sixteen bytes. Generation draws from one
 * process-wide generator behind a lock, while parsing and printing touch no shared state. Printing
 * builds the plain digits first and then cuts them into hyphenated groups, so text from toString
 * reads back through fromString to the same bytes.
 */
#include "Platform/Uuid.h"
#include "Platform/HexDigit.h"

#include <mutex>
#include <random>
#include <unistd.h>

Uuid Uuid::random()
{
    // One generator seeded from the system's entropy source; the lock keeps it usable from any thread.
    // A forked child seeds its own, or it would make the very identifiers its parent makes next.
    static std::mutex lock;
    static std::mt19937_64 generator;
    static pid_t seededIn = 0;
    auto seeded = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    };
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard guard(lock);
        // The initial 0 matches no process's own id here, so the first call seeds too.
        if (const pid_t process = ::getpid(); process != seededIn) {
            generator = seeded();
            seededIn = process;
        }
        const std::uint64_t high = generator();
        const std::uint64_t low = generator();
        // Highest byte first: i = 0 shifts by 56, i = 7 by 0.
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    // Exactly 36 characters keep text[i + 1] in range, the last pair being at 34 and 35, and fill
    // all 16 bytes.
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, "7F" gives 7 * 16 + 15 = 127.
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::hexDigits() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (auto b : bytes_) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

std::string Uuid::toString() const
{
    std::string hex = hexDigits();
    // Offsets count digits without hyphens, so the groups start at 0, 8, 12, 16 and 20.
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-'
        + hex.substr(20, 12);
}

bool Uuid::isNil() const
{
    for (auto b : bytes_)
        if (b != 0)
            return false;
    return true;
}
