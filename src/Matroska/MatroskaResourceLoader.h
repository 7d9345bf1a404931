#pragma once

#include "Matroska/FilmMediaAsset.h"
#include "Matroska/MatroskaAudio.h"
#include "Matroska/MatroskaHeader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Serves a Matroska film as a QuickTime movie: the synthesized header, then the Matroska file's own bytes,
// then the decoded PCM of each DTS or AC-3 track. One loader per opened asset; it keeps the file open for
// its whole life and checks on every step that the file is still the one that was indexed.
class MatroskaResourceLoader final : public FilmByteSource {
public:
    // Opens and identifies the film and finds its header in the process-wide cache or indexes it.
    // Throws Error (file errors, cancellation) or MatroskaFailure.
    MatroskaResourceLoader(const std::filesystem::path& source, const std::function<bool()>& cancelled);
    ~MatroskaResourceLoader() override;
    MatroskaResourceLoader(const MatroskaResourceLoader&) = delete;
    MatroskaResourceLoader& operator=(const MatroskaResourceLoader&) = delete;

    static const char* const changedMessage;
    static constexpr std::int64_t stepLimit = 65536;

    // Exactly `count` (at most 64 KiB) bytes of the resource at `offset`. Throws MatroskaFailure or Error.
    std::vector<std::uint8_t> bytes(std::int64_t offset, std::int64_t count);

    // FilmByteSource: the resource's length, and reads served in steps of at most 64 KiB. Safe from any thread.
    std::int64_t size() const override { return length_; }
    std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) override;
    // The changed message once a read found the file no longer the one indexed.
    std::optional<std::string> failure() const override;

    double frameRate() const { return header_->frameRate; }
    const std::shared_ptr<const MatroskaHeader>& header() const { return header_; }
    const MatroskaFileIdentity& identity() const { return identity_; }

private:
    void copy(std::int64_t offset, std::uint8_t* data, std::int64_t count);

    struct Region {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::unique_ptr<MatroskaPCMTrack> track; // made on the first read of the region
    };

    int file_ = -1;
    MatroskaFileIdentity identity_;
    std::shared_ptr<const MatroskaHeader> header_;
    std::vector<Region> decoded_;
    std::mutex decodedLock_; // the PCM tracks keep a decoder and a cache: one reader at a time
    std::int64_t length_ = 0;
    std::atomic<bool> changed_{false};
};
