#pragma once

#include "Matroska/MatroskaAudio.h"
#include "Matroska/MatroskaIndex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MatroskaIndexStore;

// Which file an open descriptor is, down to its last change: a header is only reused for the same identity.
struct MatroskaFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNS = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNS = 0;

    // The identity of an open file; throws the invalid-data failure unless it is a readable regular file.
    static MatroskaFileIdentity of(int fd);
    // "device:inode:size:modifiedSeconds:modifiedNS:changedSeconds:changedNS", the header cache key.
    std::string key() const;

    bool operator==(const MatroskaFileIdentity&) const = default;
};

// The movie prefix of one indexed Matroska film and what serving its payload needs; immutable once built.
class MatroskaHeader {
public:
    struct Decoded {
        MatroskaTrack track;    // the DTS or AC-3 track as indexed, with its compressed samples
        std::uint64_t start = 0; // payload offset of its decoded PCM region
        std::shared_ptr<const MatroskaPCMLayout> layout; // where each frame's PCM lies in that region
    };

    // Replaces each DTS and AC-3 track by its PCM track and writes the prefix. Throws MatroskaFailure, or
    // Error::cancelled() when `cancelled` says so between its steps.
    explicit MatroskaHeader(MatroskaIndex index, const std::function<bool()>& cancelled = {});

    std::vector<std::uint8_t> bytes;
    std::vector<Decoded> decoded;
    std::uint64_t payloadSize = 0; // the Matroska file plus every PCM region
    double frameRate = 0;
    double duration = 0; // seconds, the index's

    // Prefix bytes plus 40 bytes for every sample record kept in `decoded` and the size of their layouts' runs.
    std::int64_t cost() const;
};

// The process-wide cache of built headers by file identity key, within a count and a cost limit; the least
// recently used header goes first. `indexLock` is held while a header is looked up or built, so films are
// indexed one at a time and a second open of the same film finds the first one's header.
class MatroskaHeaderCache {
public:
    static MatroskaHeaderCache& shared();

    // Where indexes are also kept between runs (the app's cache folder); none by default, so only the app
    // writes there. Read under `indexLock`.
    void setStoreFolder(std::optional<std::filesystem::path> folder);
    std::shared_ptr<const MatroskaIndexStore> store();

    std::shared_ptr<const MatroskaHeader> find(const std::string& key);
    void insert(const std::string& key, std::shared_ptr<const MatroskaHeader> header);

    std::mutex indexLock;

    static constexpr std::int64_t costLimit = 134217728;
    static constexpr std::size_t countLimit = 8;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const MatroskaHeader> header;
        std::int64_t cost = 0;
    };
    std::mutex mutex_;
    std::shared_ptr<const MatroskaIndexStore> store_;
    std::list<Entry> entries_; // most recently used first
    std::int64_t totalCost_ = 0;
};
