#pragma once

#include "Matroska/MatroskaHeader.h"
#include "Matroska/MatroskaIndex.h"
#include "Matroska/MatroskaParser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Indexes kept on disk between runs, one file per film identity, so a film opened in an earlier run is not read
// again once the page cache has lost it (after a reboot, say). A stored index is only ever used for the identity
// it was made from, and only once a few small reads of the film agree with it: the film's size, and its first
// and last clusters where the index found them. A file that is missing, damaged, of another identity or that
// disagrees with the film counts as absent. Storing is best effort: a folder that cannot be written only means
// the next run indexes the film again.
class MatroskaIndexStore {
public:
    // One stored index with the clusters its film is checked by.
    struct Kept {
        MatroskaIndex index;
        MatroskaParser::ClusterMarks clusters;

        bool operator==(const Kept&) const = default;
    };

    explicit MatroskaIndexStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The index kept for `identity`, when it agrees with the film open on `film`. Asks `cancelled` before the
    // read, before the decoding and between its bounded units, and throws Error::cancelled() when it says so.
    std::optional<MatroskaIndex> load(const MatroskaFileIdentity& identity, int film,
                                      const std::function<bool()>& cancelled = {}) const;
    // Writes the index and the film's clusters atomically, then removes the oldest files beyond the count and
    // size limits.
    void save(const MatroskaFileIdentity& identity, const MatroskaIndex& index,
              const MatroskaParser::ClusterMarks& clusters) const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path fileFor(const MatroskaFileIdentity& identity) const;

    // The stored form: a tag with the format's version, the identity key, the payload's length and checksum,
    // then the payload (the cluster marks, then the index) in this machine's byte order (the folder is this
    // machine's). A file of an earlier version is no index, so its film is indexed again.
    static std::string encode(const std::string& key, const MatroskaIndex& index,
                              const MatroskaParser::ClusterMarks& clusters);
    // The index stored under `key`, or nothing when the bytes are not exactly such a file. Decodes in bounded
    // units (`unitBytes` of the checksum, `unitSamples` samples), asking `cancelled` before each; throws
    // Error::cancelled() when it says so.
    static std::optional<Kept> decode(const std::string& key, std::span<const std::uint8_t> bytes,
                                      const std::function<bool()>& cancelled = {});
    static constexpr std::size_t unitBytes = 1048576;
    static constexpr std::size_t unitSamples = 16384;

    static constexpr std::size_t countLimit = 16;
    static constexpr std::uintmax_t sizeLimit = 268435456; // 256 MiB

private:
    void prune() const;

    std::filesystem::path folder_;
};
