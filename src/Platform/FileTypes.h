#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of file the app reads and writes, told apart by extension and, where it matters, by content.
namespace FileTypes {

enum class Kind {
    midi,             // "mid", "midi"
    movie,            // anything the film layer opens, Matroska included
    matroska,         // "mkv"
    wav,              // "wav"
    png,              // "png"
    json,             // "json"
    package,          // a folder presented as one document
    delimitedText,    // "csv", "tsv", "txt"
    velmoraProject,   // "velmoraproj" (a package, or a flat JSON file)
    streamDeckProfile // "streamDeckProfile"
};

// The extensions that name a kind, lower case, without the dot.
const std::vector<std::string>& extensions(Kind kind);

// The lower-cased extension of a path, without the dot ("" when none).
std::string extension(const std::filesystem::path& path);

// Whether the path's extension names the kind (case-insensitive). A package is any "velmoraproj" folder.
bool conforms(const std::filesystem::path& path, Kind kind);

// Whether the first bytes of a file look like the kind; for kinds without a signature this is true.
bool contentMatches(std::string_view leadingBytes, Kind kind);

// The declared type identifier of the app's own document kinds: the project package
// ("com.qorvane.velmoraproj-pkg", a folder shown as one file) and the flat project file
// ("com.qorvane.velmoraproj", JSON); none for the other kinds.
std::optional<std::string_view> typeIdentifier(Kind kind);
std::optional<Kind> kindForTypeIdentifier(std::string_view identifier);

// How many leading bytes contentMatches needs to decide.
constexpr std::size_t signatureLength = 64;

} // namespace FileTypes
