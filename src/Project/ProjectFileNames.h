#pragma once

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

} // namespace ProjectFileNames
