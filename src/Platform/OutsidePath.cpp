/*
 * Turns "file:" URLs, command-line arguments and URI lists into paths, and paths back into URLs,
 * treating names as bytes throughout. The readers share fromFileURL, which checks the scheme, cuts
 * off query and fragment, checks the host and only then decodes the path. Nothing here looks at
 * the file system, so a returned path need not exist.
 */
#include "Platform/OutsidePath.h"
#include "Platform/HexDigit.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <unistd.h>

namespace OutsidePath {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // The casts matter: std::tolower is undefined for the negative values a plain char
               // can hold.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// "%XY" becomes the byte XY; a percent sign not followed by two hexadecimal digits stays as it is.
std::string percentDecoded(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // Steps over the digits, so decoded bytes are not decoded again: "%2541" gives
                // "%41", not "A".
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

bool isThisComputer(std::string_view host)
{
    if (host.empty() || equalsNoCase(host, "localhost"))
        return true;
    std::array<char, 256> name{};
    // Leaving out the last byte of the zero-filled array keeps the name terminated even if it was
    // cut short.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return false;
    return equalsNoCase(host, std::string_view(name.data()));
}

} // namespace

std::optional<std::filesystem::path> fromFileURL(std::string_view url)
{
    if (!startsWithNoCase(url, "file:"))
        return std::nullopt;
    std::string_view rest = url.substr(5);
    // The query and the fragment are no part of a file's name; a name's own "?" and "#" come encoded.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !isThisComputer(percentDecoded(rest.substr(0, slash))))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/'))
        return std::nullopt;
    std::string bytes = percentDecoded(rest);
    // A "%00" escape becomes a real zero byte only after decoding, and would end the name early in
    // system calls.
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(std::move(bytes));
}

std::optional<std::filesystem::path> fromURL(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    // The encoded form keeps every byte that is not UTF-8 as its percent escape.
    const QByteArray encoded = url.toEncoded();
    return fromFileURL(std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

QUrl fileURL(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray encoded("file://");
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        // "%", "?" and "#" are not in this list, since fromFileURL would read them as syntax. A
        // "?" is byte 0x3F and goes out as "%3F".
        if (std::isalnum(byte) || std::string_view("/-._~!$&'()*+,;=:@").find(c) != std::string_view::npos) {
            encoded.append(c);
        } else {
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0xF]);
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<std::filesystem::path> fromArgument(std::string_view argument, const std::filesystem::path& directory)
{
    // Tested first, so an argument starting with "file:" is not tried as a relative path, even
    // when the URL is refused.
    if (startsWithNoCase(argument, "file:"))
        return fromFileURL(argument);
    if (argument.empty() || argument.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path path{std::string(argument)};
    if (path.is_absolute())
        return path;
    if (directory.empty() || !directory.is_absolute())
        return std::nullopt;
    return directory / path;
}

std::vector<std::optional<std::filesystem::path>> fromURIList(std::string_view list)
{
    std::vector<std::optional<std::filesystem::path>> entries;
    while (!list.empty()) {
        // Without a line break find gives npos, so the minimum takes the rest as the last line;
        // the minimum below likewise keeps the removal within the list, which empties it and ends
        // the loop.
        const std::size_t end = std::min(list.find('\n'), list.size());
        std::string_view line = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        // Lines end in CR LF; a name's own spaces and line breaks come encoded.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        entries.push_back(fromFileURL(line));
    }
    return entries;
}

} // namespace OutsidePath
