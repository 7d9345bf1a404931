#pragma once

#include "Matroska/MatroskaIndex.h"
#include "Matroska/QuickTimeBoxes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Writes the header of a QuickTime movie whose sample tables point into an indexed Matroska film: a file-type
// box, the movie box and the 16-byte head of a media-data box that covers the payload served behind it.
namespace MatroskaMovie {

using Bytes = QuickTimeBoxes::Bytes;

// Asked between the steps of writing a long film's tables; answering true stops the writing with the
// cancellation error.
using CancelCheck = std::function<bool()>;

// The resource prefix for an index whose size is the payload size. Throws MatroskaFailure, or Error::cancelled()
// when `cancelled` says so.
Bytes header(const MatroskaIndex& index, const CancelCheck& cancelled = {});

// The movie box; chunk offsets are base + the samples' payload offsets.
Bytes movie(const MatroskaIndex& index, std::uint64_t base);
// One track box.
Bytes track(const MatroskaTrack& track, std::uint32_t id, std::uint64_t base);
// The edit box of an audio track, from the decode ticks of its samples.
Bytes audioEdits(const MatroskaTrack& track, const std::vector<std::uint32_t>& decodeTimes);
// A run list of equal consecutive values: run count, then count and value per run.
Bytes runs(const std::vector<std::uint32_t>& values);
// Seconds as ticks of a timescale, halves away from zero; throws when outside 0 ... 4,294,967,295.
std::uint32_t ticks(double seconds, double timescale);

inline constexpr std::array<std::uint32_t, 9> matrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
inline constexpr std::uint32_t movieTimescale = 90000;
inline constexpr std::uint64_t maxPrefix = 268435456;

} // namespace MatroskaMovie
