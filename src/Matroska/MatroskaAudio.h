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

// A DTS or AC-3 track presented as 32-bit float PCM in a region that follows the Matroska bytes.
class MatroskaPCMTrack {
public:
    MatroskaPCMTrack(const MatroskaTrack& track, std::uint64_t start);

    // Exactly count bytes of the region at payload offset at, decoded from the film open on fd. Throws
    // MatroskaFailure, or Error when the film cannot be read.
    std::vector<std::uint8_t> read(std::uint64_t at, std::int64_t count, int fd);

    const MatroskaTrack original;
    const std::uint64_t start;
    std::uint64_t end = 0;
    MatroskaTrack movieTrack;

    // Compressed frames decoded so far; tells how much a read cost.
    std::int64_t decodedFrames = 0;

    static constexpr std::int64_t cacheLimit = 2097152;
    static constexpr std::int64_t warmUpFrames = 32;

private:
    const std::vector<std::uint8_t>& pcm(std::int64_t index, int fd);

    MatroskaAudioDecoder decoder;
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
