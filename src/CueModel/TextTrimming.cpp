#include "CueModel/TextTrimming.h"

#include <cstddef>

namespace {

bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The length of a Unicode white space or line break (UTF-8) at the start of `text`, or 0.
std::size_t leadingSpaceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    if (isAsciiSpace(static_cast<unsigned char>(text[0])))
        return 1;
    // Every wider space begins with a byte outside ASCII.
    if (static_cast<unsigned char>(text[0]) < 0x80)
        return 0;
    static constexpr std::string_view wide[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
        "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto space : wide)
        if (text.starts_with(space))
            return space.size();
    // U+2000...U+200A
    if (text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80'
        && static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

std::size_t trailingSpaceLength(std::string_view text)
{
    // Every space ends in an ASCII space or a continuation byte.
    if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80)
        return isAsciiSpace(static_cast<unsigned char>(text.back())) ? 1 : 0;
    for (std::size_t length : {1, 2, 3}) {
        if (text.size() < length)
            break;
        auto tail = text.substr(text.size() - length);
        if (leadingSpaceLength(tail) == length)
            return length;
    }
    return 0;
}

} // namespace

std::string_view trimmingWhitespace(std::string_view text)
{
    while (auto n = leadingSpaceLength(text))
        text.remove_prefix(n);
    while (auto n = trailingSpaceLength(text))
        text.remove_suffix(n);
    return text;
}

std::string_view trimmingAsciiWhitespace(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}
