/*
 * Tells file kinds apart in two independent ways. A path is matched by its lower-cased extension
 * against a fixed table, with a look at the disk only for packages; leading bytes are matched
 * against signatures without knowing the path. A third, separate mapping ties the two project
 * kinds to their type identifiers in both directions. The only state is the constant extension
 * lists.
 */
#include "Platform/FileTypes.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace FileTypes {

// The lists are built on the first call and live until the program ends, so the returned reference
// stays valid for callers such as conforms.
const std::vector<std::string>& extensions(Kind kind)
{
    static const std::vector<std::string> midi{"mid", "midi"};
    static const std::vector<std::string> movie{"mov", "mp4", "m4v", "mkv", "avi", "mxf", "mpg", "mpeg",
                                                "mts", "m2ts", "ts", "webm", "3gp", "dv"};
    static const std::vector<std::string> matroska{"mkv"};
    static const std::vector<std::string> wav{"wav", "wave"};
    static const std::vector<std::string> png{"png"};
    static const std::vector<std::string> json{"json"};
    static const std::vector<std::string> package{"velmoraproj"};
    static const std::vector<std::string> delimited{"csv", "tsv", "txt"};
    static const std::vector<std::string> project{"velmoraproj"};
    static const std::vector<std::string> streamDeck{"streamdeckprofile"};
    switch (kind) {
    case Kind::midi: return midi;
    case Kind::movie: return movie;
    case Kind::matroska: return matroska;
    case Kind::wav: return wav;
    case Kind::png: return png;
    case Kind::json: return json;
    case Kind::package: return package;
    case Kind::delimitedText: return delimited;
    case Kind::velmoraProject: return project;
    case Kind::streamDeckProfile: return streamDeck;
    }
    return json;
}

std::string extension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F may be as plain char. "Take.MOV" gives ".MOV", then "MOV", then "mov".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool conforms(const std::filesystem::path& path, Kind kind)
{
    const std::string ext = extension(path);
    const auto& list = extensions(kind);
    if (std::find(list.begin(), list.end(), ext) == list.end())
        return false;
    // Package and velmoraProject share one extension, so a project folder conforms to both kinds
    // and a flat project file only to velmoraProject.
    if (kind == Kind::package) {
        std::error_code error;
        // With the error_code overload a missing or unreadable path answers false instead of
        // throwing.
        return std::filesystem::is_directory(path, error);
    }
    return true;
}

bool contentMatches(std::string_view bytes, Kind kind)
{
    // substr cuts the count to what is there, so input shorter than the prefix compares unequal.
    auto startsWith = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    switch (kind) {
    case Kind::midi:
        return startsWith("MThd") || (startsWith("RIFF") && bytes.substr(8, 4) == "RMID");
    case Kind::wav:
        return (startsWith("RIFF") || startsWith("RF64")) && bytes.substr(8, 4) == "WAVE";
    case Kind::png:
        return startsWith(std::string_view("\x89PNG\r\n\x1a\n", 8));
    case Kind::matroska:
        return startsWith(std::string_view("\x1A\x45\xDF\xA3", 4));
    case Kind::movie: {
        if (startsWith(std::string_view("\x1A\x45\xDF\xA3", 4)) || startsWith("RIFF"))
            return true;
        // QuickTime and MPEG-4 files open with a sized box: ftyp, moov, mdat, wide, free, skip.
        const std::string_view box = bytes.substr(4, 4);
        // The explicit length is needed: built from the bare literal, the view would end at the
        // leading zero byte and, being empty, match everything.
        if (startsWith(std::string_view("\x00\x00\x01\xBA", 4)) || (bytes.size() > 0 && bytes[0] == '\x47'))
            return true; // MPEG program or transport stream
        return box == "ftyp" || box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip";
    }
    case Kind::json:
    case Kind::velmoraProject: {
        std::size_t i = 0;
        if (startsWith("\xEF\xBB\xBF"))
            i = 3;
        // For a byte order mark followed by "\n {", i goes 3, 4, 5 and stops at the brace. Empty
        // or all-blank input runs to the end and is no match, as is a bare value such as 42.
        while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i])))
            ++i;
        return i < bytes.size() && (bytes[i] == '{' || bytes[i] == '[');
    }
    case Kind::package:
    case Kind::delimitedText:
    case Kind::streamDeckProfile:
        return true;
    }
    return false;
}

std::optional<std::string_view> typeIdentifier(Kind kind)
{
    switch (kind) {
    case Kind::package: return "com.qorvane.velmoraproj-pkg";
    case Kind::velmoraProject: return "com.qorvane.velmoraproj";
    default: return std::nullopt;
    }
}

std::optional<Kind> kindForTypeIdentifier(std::string_view identifier)
{
    // A kind whose typeIdentifier is empty never equals a string, so a kind given an identifier
    // there must be listed here too to be found.
    for (Kind kind : {Kind::package, Kind::velmoraProject})
        if (typeIdentifier(kind) == identifier)
            return kind;
    return std::nullopt;
}

} // namespace FileTypes
