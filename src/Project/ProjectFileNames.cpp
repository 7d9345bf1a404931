/*
 * Makes file names for project documents from plain strings and paths, without touching the disk.
 * The Save As proposal and the temporary MIDI name are cleaned separately, and shownMIDIFileName
 * reuses the temporary name for a package's own track, so the name shown and the name of the copy
 * stay in step.
 */
#include "Project/ProjectFileNames.h"

#include "CueModel/TextTrimming.h"
#include "Project/VelmoraDocument.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowered(std::string_view text)
{
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Removes every occurrence of `needle` (ASCII, lower case), comparing without regard to case.
std::string removingAll(std::string text, std::string_view needle)
{
    // The lowered copy is as long as the text, so an offset found in it fits the text itself.
    for (std::size_t at = lowered(text).find(needle); at != std::string::npos; at = lowered(text).find(needle, at))
        text.erase(at, needle.size());
    return text;
}

} // namespace

namespace ProjectFileNames {

std::string suggestedProjectName(std::string_view base)
{
    // The longer ending goes first: taking ".mid" out of "Song.midi" first would leave "Songi".
    std::string name = removingAll(removingAll(std::string(base), ".midi"), ".mid");
    std::replace(name.begin(), name.end(), '/', '-');
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
    return name + ".velmoraproj";
}

std::string temporaryMIDIFileName(const std::optional<std::string>& cueName)
{
    std::string name(trimmingWhitespace(cueName.value_or(std::string())));
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == ':' || byte < 0x20 || byte == 0x7F)
            c = '-';
    }
    // With a two-byte character at bytes 199 and 200, byte 200 is a continuation, so the cut moves
    // back to 199 and drops the whole character.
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

bool isPackageMIDIFile(const std::filesystem::path& midiFile)
{
    return midiFile.filename() == VelmoraDocument::midiMemberName
           && lowered(midiFile.parent_path().extension().string()) == ".velmoraproj";
}

std::string shownMIDIFileName(const std::filesystem::path& midiFile, const std::optional<std::string>& cueName)
{
    return isPackageMIDIFile(midiFile) ? temporaryMIDIFileName(cueName) : midiFile.filename().string();
}

} // namespace ProjectFileNames
