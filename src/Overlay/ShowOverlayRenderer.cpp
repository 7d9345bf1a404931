/*
 * Turns a colour text into a QColor. rgbValue trims the text and has readUInt32 parse it; a parse
 * failure comes back as nullopt and is replaced by white there, so callers get a colour for any
 * input.
 */
#include "Overlay/ShowOverlayRenderer.h"
#include "Platform/HexDigit.h"

#include <optional>

namespace {

constexpr std::uint32_t white = 0xFFFFFF;

// An unsigned 32-bit number in base 16; a minus sign reads only a zero value.
std::optional<std::uint32_t> readUInt32(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the 64-bit value stays below 2^36 and cannot wrap, however
        // long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

namespace ShowOverlayRenderer {

std::uint32_t rgbValue(std::string_view text)
{
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    if (text.empty())
        return white;
    // The mask drops the top byte of longer numbers: "#80FF0000" gives 0xFF0000. Short forms are
    // not expanded: "#F00" is 0x000F00, a very dark green.
    return readUInt32(text).value_or(white) & 0xFFFFFF;
}

QColor color(std::string_view text)
{
    const std::uint32_t value = rgbValue(text);
    return QColor::fromRgbF(static_cast<float>((value >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((value >> 8) & 0xFF) / 255.0f, static_cast<float>(value & 0xFF) / 255.0f,
                            1.0f);
}

} // namespace ShowOverlayRenderer
