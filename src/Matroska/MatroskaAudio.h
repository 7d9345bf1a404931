#pragma once

#include "Matroska/AudioDecoder/VMAudioDecoder.h"
#include "Matroska/MatroskaIndex.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One DTS or AC-3 decoder of the decoder module, with the checks and failures of the film path.
class MatroskaAudioDecoder {
public:
    // Throws the decoder-unavailable failure for a codec other than "A_DTS" and "A_AC3".
    explicit MatroskaAudioDecoder(const std::string& codec);

    static const char* const unavailableMessage;
    static const char* const formatChangeMessage;
    static std::string undecodableMessage(std::int32_t code);

    // The frame's duration in seconds, measured without decoding; within (0, 1] s.
    double duration(std::span<const std::uint8_t> frame);
    // The decoded format of one frame.
    VMAudioInfo probe(std::span<const std::uint8_t> frame);
    // frames x channels interleaved little-endian floats, checked against the track's format.
    std::vector<std::uint8_t> decode(std::span<const std::uint8_t> frame, const MatroskaTrack& track,
                                     std::int64_t frames);
    void reset();

private:
    struct Destroy {
        void operator()(VMAudioDecoder* handle) const { vm_decoder_destroy(handle); }
    };
    std::unique_ptr<VMAudioDecoder, Destroy> handle;
};

// Where the decoded PCM of each compressed frame of a DTS or AC-3 track lies in its region: frame k's block
// of channels x n_k x 4 bytes (n_k = duration x rate, nearest) follows frame k - 1's with no gap, the first
// at `start`. Kept as runs of frames with equal blocks, so a film of equal frames needs one run whatever its
// length, and a reader finds a frame without a table of every block.
class MatroskaPCMLayout {
public:
    // Throws the invalid-data failure for a frame count outside 1 ... 16,384 or channels outside 1 ... 64.
    MatroskaPCMLayout(const MatroskaTrack& track, std::uint64_t start);

    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    // The frame whose block holds payload offset `at`, for start <= at < end.
    std::size_t frameAt(std::uint64_t at) const;
    std::uint64_t offset(std::size_t frame) const;
    std::uint64_t size(std::size_t frame) const;
    std::size_t runCount() const { return runs_.size(); }

    // `track` as the movie presents it: codec "A_PCM/FLOAT/IEEE", 32 bits, and each sample's offset and size
    // those of its block; everything else unchanged.
    MatroskaTrack movieTrack(const MatroskaTrack& track) const;

private:
    struct Run {
        std::size_t first = 0;     // first frame of the run
        std::uint64_t offset = 0;  // payload offset of its block
        std::uint64_t size = 0;    // bytes of every block in the run
    };
    const Run& runOf(std::size_t frame) const;

    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::vector<Run> runs_;
};

// A DTS or AC-3 track presented as 32-bit float PCM in a region that follows the Matroska bytes.
class MatroskaPCMTrack {
    MatroskaAudioDecoder decoder;

public:
    // A track of its own, with its layout; throws the decoder-unavailable or the invalid-data failure.
    MatroskaPCMTrack(const MatroskaTrack& track, std::uint64_t start);
    // A track that serves a region laid out before (the cached header's): nothing is copied or counted again.
    MatroskaPCMTrack(std::shared_ptr<const MatroskaTrack> track, std::shared_ptr<const MatroskaPCMLayout> layout);

    // Exactly count bytes of the region at payload offset at, decoded from the film open on fd. Throws
    // MatroskaFailure, or Error when the film cannot be read.
    std::vector<std::uint8_t> read(std::uint64_t at, std::int64_t count, int fd);

    const std::shared_ptr<const MatroskaTrack> original;
    const std::shared_ptr<const MatroskaPCMLayout> layout;
    const std::uint64_t start;
    const std::uint64_t end;

    // Compressed frames decoded so far; tells how much a read cost.
    std::int64_t decodedFrames = 0;

    static constexpr std::int64_t cacheLimit = 2097152;
    static constexpr std::int64_t warmUpFrames = 32;

private:
    const std::vector<std::uint8_t>& pcm(std::int64_t index, int fd);

    std::int64_t nextPacket = 0;
    std::unordered_map<std::int64_t, std::vector<std::uint8_t>> cache;
    std::deque<std::int64_t> order;
    std::int64_t cachedBytes = 0;
};

// The duration in seconds of an AC-3 frame of `frameSize` bytes, read from its first bytes alone: the same value
// MatroskaAudioDecoder::duration gives, for a frame whose header is valid and gives exactly that size. Empty for
// anything else (E-AC-3, a damaged header, a size that disagrees), which the decoder then measures.
std::optional<double> matroskaAC3FrameSeconds(std::span<const std::uint8_t> head, std::uint64_t frameSize);

// Sample frames of one PCM block: duration x rate to the nearest integer, or 0 when out of 1 ... 16,384.
std::int64_t matroskaPCMFrameCount(double duration, double sampleRate);
