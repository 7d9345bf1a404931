#pragma once

#include "Collect/ShowCollection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// "Collect Show": plans and performs the copy of a show with every file it needs into one new,
// self-contained show package. Stateless; every operation may run on any thread.
namespace ShowCollector {

// The files the collection needs, their sizes and sharing, the problems found and the show as it
// will be written. Reads file metadata only; an invalid show throws ShowCollectionFailure,
// an unavailable file becomes an issue.
ShowCollectionPlan plan(const ShowCollectionInput& input, const ShowCollectionOptions& options);

// Free bytes on the volume holding a folder; throws when they cannot be read.
using CapacityFunction = std::function<std::int64_t(const std::filesystem::path& folder)>;
// Called on the collecting thread with the file being copied and the fraction done (0 to 1).
using ProgressFunction = std::function<void(const std::string& name, double fraction)>;

// Copies the plan into a hidden sibling of `destination`, writes and verifies "show.json", then
// renames the package into place without replacing anything. The destination receives nothing
// unless everything succeeded. Returns the collected show. A cancellation throws the cancelled
// Error; every other failure throws ShowCollectionFailure, Error, LiveFailure or the reader's errors.
ShowProject collect(const ShowCollectionPlan& plan, const std::filesystem::path& destination,
                    ShowCollectionCancellation& cancellation, const CapacityFunction& availableCapacity,
                    const ProgressFunction& progress);

// The bytes this user may still write on the volume holding `url`, never negative.
std::int64_t availableBytes(const std::filesystem::path& url);

// The path with "." and ".." removed and symbolic links resolved as far as it exists: the identity
// of a file the plan shares and of the folders a destination is compared with.
std::string resolvedPath(const std::filesystem::path& url);

// The free bytes that always stay free on the destination volume.
inline constexpr std::int64_t reservedBytes = 16'777'216;
// The size of one copied chunk.
inline constexpr std::size_t chunkBytes = 1'048'576;

} // namespace ShowCollector
