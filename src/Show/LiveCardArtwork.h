#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"
#include "Show/VideoStorage.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a card's still image is fitted to the card.
enum class LiveArtworkFit { fit, fill };

template <>
struct EnumTexts<LiveArtworkFit> {
    using E = LiveArtworkFit;
    static constexpr std::array cases{std::pair{E::fit, std::string_view("Fit")},
                                      std::pair{E::fill, std::string_view("Fill")}};
};

class QImage;

// Where the still image of a title card lives: linked to a file, or embedded in the show package.
struct LiveCardArtwork {
    Uuid id = Uuid::random(); // also names the embedded file, "Artwork/<id>.image"
    std::string name;
    VideoStorage storage = VideoStorage::linked;
    std::string sourcePath;
    std::optional<std::string> bookmark;      // bytes, Base64 in the file
    std::optional<std::string> relativePath; // inside the package, for embedded artwork
    std::optional<std::string> importedData;  // bytes of embedded artwork not yet saved; never stored

    // "bookmark" and "relativePath" only when present; the imported bytes never.
    Json toJSON() const;
    // Leaves importedData absent.
    static LiveCardArtwork fromJSON(const Json& json);

    bool operator==(const LiveCardArtwork&) const = default;

    // The largest artwork file or byte block, and the largest picture in pixels.
    static constexpr std::size_t maximumBytes = 33'554'432;
    static constexpr double maximumPixels = 100'000'000;
    static constexpr int thumbnailSide = 3840;

    // Where the image file is: inside `package` for embedded artwork, else through the bookmark or
    // the source path. Throws LiveFailure (or the package path's Error).
    std::filesystem::path resolvedURL(const std::optional<std::filesystem::path>& package) const;
    // The bytes of a regular file of 1 byte to 32 MiB; LiveFailure otherwise, Error when unreadable.
    static std::string read(const std::filesystem::path& url);
    // The one still image in the bytes, upright and at most 3840 pixels on its longer side;
    // LiveFailure for anything else.
    static QImage decode(std::string_view bytes);

    // The bytes a save, a version or a collection carries for this stored image: the imported
    // bytes, else the file as `read` takes it. None when the file is missing, unreadable, empty or
    // over the limit: the copy is made without it rather than refused whole.
    std::optional<std::string> storedBytes(const std::optional<std::filesystem::path>& package) const;
    // Whether `file` is one that `read` takes: a readable regular file of 1 byte to 32 MiB.
    static bool withinReadLimits(const std::filesystem::path& file);
};

// The sentence that names the cards whose stored image could not be carried and was left out
// (`cards`: each card's name and its image's name), once; none when there are none.
std::optional<std::string> leftOutCardImagesMessage(const std::vector<std::pair<std::string, std::string>>& cards);
