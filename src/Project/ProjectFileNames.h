#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file names the document code makes up: the name Save As proposes and the name of the
// temporary copy of a project's embedded MIDI file.
namespace ProjectFileNames {

// `base` without any ".midi" and then any ".mid" (letter case ignored), plus ".velmoraproj";
// a "/" becomes "-", so the proposal stays one name.
std::string suggestedProjectName(std::string_view base);

// The cue name trimmed of white space and line breaks, "/", ":" and control characters made "-",
// at most 200 bytes (whole characters), plus ".mid"; "track.mid" when nothing is left.
std::string temporaryMIDIFileName(const std::optional<std::string>& cueName);

inline constexpr std::size_t maximumTemporaryNameBytes = 200;

// Whether `midiFile` is a project package's own MIDI file ("<package>.velmoraproj/track.mid"), which
// the user never chose: opened in place when the temporary folder takes no copy.
bool isPackageMIDIFile(const std::filesystem::path& midiFile);

// The name of the open cue's MIDI file as the user knows it, for the window title and Save As: its
// own name, or for a package's own file the name its private copy would have had.
std::string shownMIDIFileName(const std::filesystem::path& midiFile, const std::optional<std::string>& cueName);

} // namespace ProjectFileNames
