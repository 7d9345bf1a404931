#include "Project/ProjectFileNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Removes every occurrence of `needle` (ASCII, lower case), comparing without regard to case.
std::string removingAll(std::string text, std::string_view needle)
{
    for (std::size_t at = lowered(text).find(needle); at != std::string::npos; at = lowered(text).find(needle, at))
        text.erase(at, needle.size());
    return text;
}

// White space and line breaks beyond ASCII, as UTF-8: NEL, no-break space, ogham space, the
// typographic spaces, line and paragraph separators, narrow no-break, mathematical and ideographic spaces.
constexpr std::array<std::string_view, 19> unicodeSpaces{
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::size_t leadingSpace(std::string_view text)
{
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        return 1;
    for (std::string_view space : unicodeSpaces)
        if (text.substr(0, space.size()) == space)
            return space.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text)
{
    if (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        return 1;
    for (std::string_view space : unicodeSpaces)
        if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space)
            return space.size();
    return 0;
}

std::string_view trimmed(std::string_view text)
{
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

} // namespace

namespace ProjectFileNames {

std::string suggestedProjectName(std::string_view base)
{
    std::string name = removingAll(removingAll(std::string(base), ".midi"), ".mid");
    std::replace(name.begin(), name.end(), '/', '-');
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    return name + ".velmoraproj";
}

std::string temporaryMIDIFileName(const std::optional<std::string>& cueName)
{
    std::string name(trimmed(cueName.value_or(std::string())));
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == ':' || byte < 0x20 || byte == 0x7F)
            c = '-';
    }
    if (name.size() > maximumTemporaryNameBytes) {
        std::size_t end = maximumTemporaryNameBytes;
        // Never cut a UTF-8 character in two: back up over continuation bytes.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    if (name.empty())
        return "track.mid";
    return name + ".mid";
}

} // namespace ProjectFileNames
