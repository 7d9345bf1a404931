#pragma once

#include "Show/LiveCardArtwork.h"

#include <filesystem>

namespace LiveArtworkChoice {

// Newly chosen artwork, to be embedded with the next save: the file's bytes once they prove to be
// one drawable still. Stored artwork is carried as its bytes without this check.
LiveCardArtwork chosen(const std::filesystem::path& file);

} // namespace LiveArtworkChoice
