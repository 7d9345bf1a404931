#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The one way a file named from outside the app (a command-line argument, a second launch, a
// "file:" URL from a file manager, a drop) becomes a path of this computer. A path is bytes here:
// a name that is not UTF-8 (Latin-1, Shift-JIS) reaches the file system exactly as it was given,
// never decoded into text and encoded back.
namespace OutsidePath {

// The file a "file:" URL names: its percent-encoded bytes (and any raw bytes) decoded as bytes.
// Nothing for another scheme, a file of another computer (a host other than none, "localhost" or
// this computer's name), a relative URL or a path holding a zero byte.
std::optional<std::filesystem::path> fromFileURL(std::string_view url);
std::optional<std::filesystem::path> fromURL(const QUrl& url);

// A "file:" URL naming exactly the bytes of `path`, which should be absolute.
QUrl fileURL(const std::filesystem::path& path);

// One command-line argument (not a command URL): a "file:" URL as above, or a path taken as it
// stands, made absolute against `directory`. Nothing for a relative path without a directory.
std::optional<std::filesystem::path> fromArgument(std::string_view argument, const std::filesystem::path& directory);

// The entries of a "text/uri-list" (a drop), in order: the file of each, or nothing for an entry
// that names no file of this computer. Comment lines and empty lines are not entries.
std::vector<std::optional<std::filesystem::path>> fromURIList(std::string_view list);

} // namespace OutsidePath
