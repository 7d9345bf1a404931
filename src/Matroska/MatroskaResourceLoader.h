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
#include <stop_token>
#include <vector>

// Serves a Matroska film as a QuickTime movie: the synthesized header, then the Matroska file's own bytes,
// then the decoded PCM of each DTS or AC-3 track. One loader per opened asset; it keeps the file open for
// its whole life and checks on every step that the file is still the one that was indexed.
class MatroskaResourceLoader final : public FilmByteSource {
public:
    // Hears of a provisional movie of a film being indexed: the video of the film's opening frames, whose
    // duration is the one the film declares. Called at most once, on a thread of its own, always before the
    // loader's construction ends (also when it fails).
    using FirstPicture = std::function<void(std::shared_ptr<MatroskaResourceLoader> provisional)>;

    // Opens and identifies the film and finds its header in the process-wide cache or indexes it. While a
    // film without a kept index is indexed, its opening is read alongside and handed to `firstPicture`.
    // Throws Error (file errors, cancellation) or MatroskaFailure.
    MatroskaResourceLoader(const std::filesystem::path& source, const std::function<bool()>& cancelled,
                           const FirstPicture& firstPicture = {});
    ~MatroskaResourceLoader() override;
    MatroskaResourceLoader(const MatroskaResourceLoader&) = delete;
    MatroskaResourceLoader& operator=(const MatroskaResourceLoader&) = delete;

    // Tests: when set, runs on the indexing thread at each cancellation check of a whole walk that has a first
    // picture to hand out, so a test can hold the index until the first picture is out. Set it only while no
    // film is being opened.
    static std::function<void()> holdIndexing;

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
    double duration() const { return header_->duration; }
    const std::shared_ptr<const MatroskaHeader>& header() const { return header_; }
    const MatroskaFileIdentity& identity() const { return identity_; }

private:
    // A loader serving `header` from `file` (which it closes), for the film of `identity`.
    MatroskaResourceLoader(int file, const MatroskaFileIdentity& identity, std::shared_ptr<const MatroskaHeader> header);
    void serveHeader(std::shared_ptr<const MatroskaHeader> header);
    void readOpening(const FirstPicture& firstPicture, const std::function<bool()>& cancelled,
                     const std::stop_token& indexed) const;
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
