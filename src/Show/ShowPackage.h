#pragma once

#include "Platform/Error.h"
#include "Platform/Uuid.h"
#include "Show/ShowProject.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The show package: a folder holding "show.json", one MIDI file per cue revision under "Cues/",
// embedded films under "Media/", embedded card images under "Artwork/" and live stems at their
// package paths. Stateless; runs on any thread. Failures throw Error (or the record's errors).
namespace ShowPackage {

using Path = std::filesystem::path;

// What a save writes from, besides the show: where each cue's MIDI lives (cue id → file) and its
// bytes held in memory (which win), each act's film as resolved now (act id → file) and the package
// the show was read from, against which embedded card images and stems are found.
struct Sources {
    std::map<Uuid, Path> midiURLs;
    std::map<Uuid, Path> videoURLs;
    std::optional<Path> artworkPackage;
    std::map<Uuid, std::string> midiData;
};

// The location of a package-relative path: every component is a real name ("", "." and ".." are
// refused, as is NUL) and every level that exists is a folder, the last one a folder or a regular
// file. The corrupt-file Error for an unsafe path, the POSIX Error of a failed look-up otherwise.
Path assetURL(std::string_view relativePath, const Path& package);

// What a "show.json" may hold, with room to spare: a large show of 300 cues with 400 hits each is about
// 1.6 million values in 54 MB, and its longest texts are paths and bookmarks of a few kilobytes. A file
// beyond these is refused as damaged after one pass over its bytes, before its tree (many times the
// size of the text) is built; a save refuses a show beyond them before it writes anything.
inline constexpr StoredFormat::TextLimits textLimits{
    .values = 4'000'000, .tokenBytes = StoredFormat::maximumTextBytes, .bytes = 256 * 1024 * 1024};

// The "show.json" text of the show: pretty-printed, keys sorted. Throws EncodingError when the show
// cannot be stored or is beyond `textLimits`, with a sentence that says which limit and what to do.
std::string encode(const ShowProject& show);

// The validated show of a package: versions 1 to 8 (above: the newer-version error), a sound
// structure, cue projects of a known version, and safe package paths for films, images and stems.
ShowProject read(const Path& package);

// Saves the show into the package and returns it as saved (new MIDI revisions, film and image
// package paths). Nothing the old "show.json" names is replaced: new MIDI contents get new names,
// media are only added, and "show.json" is replaced in one step at the end, so a failure or a
// killed process leaves the previous show readable. A location that holds no show yet gets its
// package built under a hidden name beside it, which takes the location's place only when complete:
// a failure or a kill leaves the location as it was. A show or source that cannot be saved fails
// before anything is written.
// A stored card image that is missing, unreadable or beyond the reader's limit is left out of the
// saved show (that card has no image in it) rather than refusing the whole save.
ShowProject write(const ShowProject& show, const Sources& sources, const Path& package);

// The cards of `before` whose image `after` no longer carries, as left out by a save, a version or
// a collection: each card's name and its image's name, in run order.
std::vector<std::pair<std::string, std::string>> cardImagesLeftOut(const ShowProject& before, const ShowProject& after);

// Whether the file opens as a film (a video stream) or, with `film` false, as audio (an audio stream).
bool opensAsMedia(const Path& source, bool film);

// The error of a save refused because the show itself is not valid.
Error invalidShowError();

// The error of a show that cannot open because the MIDI file of one of its cues cannot be read (`cause`):
// it names the cue and the package, never the file's name inside the package.
Error unreadableCueError(const ShowCue& cue, const Path& package, const std::exception& cause);

} // namespace ShowPackage

// A save that must copy media runs off the main thread behind a small modal panel.
namespace ShowSaveProgress {

// True when saving the show to the package has films, card images or stems to copy.
bool requiresMediaCopy(const ShowProject& show, const ShowPackage::Path& package);

// ShowPackage::write on a worker thread while the "Saving Show" panel runs modally; main thread only.
ShowProject write(const ShowProject& show, const ShowPackage::Sources& sources, const ShowPackage::Path& package);

} // namespace ShowSaveProgress
