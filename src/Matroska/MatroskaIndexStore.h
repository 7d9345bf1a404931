#pragma once

#include "Matroska/MatroskaHeader.h"
#include "Matroska/MatroskaIndex.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Indexes kept on disk between runs, one file per film identity, so a film opened in an earlier run is not read
// again once the page cache has lost it (after a reboot, say). A stored index is only ever used for the identity
// it was made from; a file that is missing, damaged or of another identity counts as absent. Storing is best
// effort: a folder that cannot be written only means the next run indexes the film again.
class MatroskaIndexStore {
public:
    explicit MatroskaIndexStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<MatroskaIndex> load(const MatroskaFileIdentity& identity) const;
    // Writes the index atomically, then removes the oldest files beyond the count and size limits.
    void save(const MatroskaFileIdentity& identity, const MatroskaIndex& index) const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path fileFor(const MatroskaFileIdentity& identity) const;

    // The stored form: a tag, the identity key, the payload's length and checksum, then the payload in this
    // machine's byte order (the folder is this machine's).
    static std::string encode(const std::string& key, const MatroskaIndex& index);
    // The index stored under `key`, or nothing when the bytes are not exactly such a file.
    static std::optional<MatroskaIndex> decode(const std::string& key, std::span<const std::uint8_t> bytes);

    static constexpr std::size_t countLimit = 16;
    static constexpr std::uintmax_t sizeLimit = 268435456; // 256 MiB

private:
    void prune() const;

    std::filesystem::path folder_;
};
