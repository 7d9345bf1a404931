/*
 * Serves DTS and AC-3 frames as one contiguous region of 32-bit float PCM that can be read from an
 * arbitrary byte offset. The layout works out each block's size from the frame's duration and the
 * sample rate, so offsets are known before anything is decoded. A read finds its first frame
 * through the layout, then fetches, decodes and copies block after block. A frame whose decoded
 * format or length differs from the track's is refused, since a block of another size would no
 * longer fit its place. The decoder expects consecutive frames, so a jump resets it and decodes
 * some earlier frames first.
 */
#include "Matroska/MatroskaAudio.h"

#include "Platform/FileSystem.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

const char* const MatroskaAudioDecoder::unavailableMessage =
    "The film audio decoder is unavailable. Reinstall Velmora.";
const char* const MatroskaAudioDecoder::formatChangeMessage =
    "The film audio format changes during playback. Use a film with a consistent audio format.";

std::string MatroskaAudioDecoder::undecodableMessage(std::int32_t code)
{
    return "The DTS or AC-3 audio could not be decoded (" + std::to_string(code)
           + "). Relink a complete, readable film.";
}

MatroskaAudioDecoder::MatroskaAudioDecoder(const std::string& codec)
{
    // Another codec passes type 0, so an unknown codec and a decoder that cannot be created end in
    // the same failure.
    const std::int32_t type = codec == "A_DTS" ? VM_DECODER_DTS : codec == "A_AC3" ? VM_DECODER_AC3 : 0;
    handle.reset(vm_decoder_create(type));
    if (!handle)
        throw MatroskaFailure(unavailableMessage);
}

double MatroskaAudioDecoder::duration(std::span<const std::uint8_t> frame)
{
    double seconds = 0;
    // The size is tested first because the module takes a 32-bit length. `!(seconds > 0)` also
    // catches NaN, which `seconds <= 0` would let through.
    if (frame.size() > 0x7fffffff
        || vm_decoder_duration(handle.get(), frame.data(), static_cast<std::int32_t>(frame.size()), &seconds) != 0
        || !(seconds > 0) || !std::isfinite(seconds) || seconds > 1)
        throw MatroskaFailure::invalidData();
    return seconds;
}

VMAudioInfo MatroskaAudioDecoder::probe(std::span<const std::uint8_t> frame)
{
    VMAudioInfo info{};
    // A size beyond 32 bits is passed as -1 and not as a wrapped value that could pass for a
    // shorter frame.
    const std::int32_t size = frame.size() > 0x7fffffff ? -1 : static_cast<std::int32_t>(frame.size());
    const std::int32_t code = vm_decoder_decode(handle.get(), frame.data(), size, nullptr, 0, &info);
    if (code != 0)
        throw MatroskaFailure(undecodableMessage(code));
    return info;
}

std::vector<std::uint8_t> MatroskaAudioDecoder::decode(std::span<const std::uint8_t> frame,
                                                       const MatroskaTrack& track, std::int64_t frames)
{
    // These bounds keep the buffer at 16,384 x 64 = 1,048,576 floats or fewer, so the product
    // cannot overflow and the capacity fits 32 bits.
    if (frames < 1 || frames > 16384 || track.channels < 1 || track.channels > 64)
        throw MatroskaFailure::invalidData();
    std::vector<float> samples(static_cast<std::size_t>(frames * track.channels));
    VMAudioInfo info{};
    const std::int32_t size = frame.size() > 0x7fffffff ? -1 : static_cast<std::int32_t>(frame.size());
    const std::int32_t code = vm_decoder_decode(handle.get(), frame.data(), size, samples.data(),
                                                static_cast<std::int32_t>(samples.size()), &info);
    // The module fills the format before it checks the capacity, so a frame of another length or rate is
    // reported as a format change rather than as a decoding fault.
    const bool filled = info.frames != 0;
    // `info` starts zeroed, so a frame count still at 0 means no format was reported and only the
    // code is left to judge by. Comparing the count exactly keeps the block as long as the layout
    // assumed.
    if (filled
        && (info.frames != frames || info.channels != track.channels
            || static_cast<double>(info.sampleRate) != track.sampleRate || info.channelMask != track.channelMask
            || info.profile != track.audioProfile))
        throw MatroskaFailure(formatChangeMessage);
    if (code != 0)
        throw MatroskaFailure(undecodableMessage(code));
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    static_assert(std::endian::native == std::endian::little, "PCM blocks are little-endian floats");
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

void MatroskaAudioDecoder::reset()
{
    vm_decoder_reset(handle.get());
}

// Works from six header bytes. For example, a fifth byte of 0x1E gives rate code 0 and size code
// 30, so 448 kbit/s and 896 words; if frameSize is 1,792, the result with bitstream id 8 is 1536 /
// 48000 = 0.032 s.
std::optional<double> matroskaAC3FrameSeconds(std::span<const std::uint8_t> head, std::uint64_t frameSize)
{
    // Sync word, CRC, then sample rate code (2 bits) and frame size code (6 bits), then the bitstream id (5 bits).
    if (head.size() < 6 || head[0] != 0x0B || head[1] != 0x77)
        return std::nullopt;
    const unsigned rateCode = head[4] >> 6;
    const unsigned sizeCode = head[4] & 0x3F;
    const unsigned bitstreamId = head[5] >> 3;
    // These limits also guard the tables below: rate code 3 has no entry in `rates`, and size code
    // 37 halves to 18, the last index of `bitRates`.
    if (bitstreamId > 10 || rateCode == 3 || sizeCode > 37)
        return std::nullopt;
    // Frame length in 16-bit words: bit rate (kbit/s) x 1536 samples / sample rate / 16 bits; at 44.1 kHz the
    // odd codes carry one word of padding.
    static constexpr std::array<unsigned, 19> bitRates{32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
    const unsigned bitRate = bitRates[sizeCode >> 1];
    // At 44.1 kHz the factor 1536 x 1000 / (44100 x 16) reduces to 320 / 147. For 448 kbit/s the
    // integer division gives 975 words, and the odd size code makes it 976.
    const unsigned words = rateCode == 0   ? bitRate * 2
                           : rateCode == 2 ? bitRate * 3
                                           : bitRate * 320 / 147 + (sizeCode & 1);
    if (std::uint64_t{words} * 2 != frameSize)
        return std::nullopt;
    // Six blocks of 256 samples; bitstream ids 9 and 10 halve and quarter the rate.
    static constexpr std::array<int, 3> rates{48000, 44100, 32000};
    // Ids up to 8 shift by 0. At 48 kHz, id 9 gives 24,000 Hz and id 10 gives 12,000 Hz.
    const int rate = rates[rateCode] >> (std::max(bitstreamId, 8u) - 8);
    return static_cast<double>(std::int64_t{1536}) / static_cast<double>(rate);
}

std::int64_t matroskaPCMFrameCount(double duration, double sampleRate)
{
    const double n = std::round(duration * sampleRate);
    // The negated range test sends NaN to 0 as well, before the cast, which is undefined for NaN.
    if (!(n >= 1 && n <= 16384))
        return 0;
    return static_cast<std::int64_t>(n);
}

MatroskaPCMLayout::MatroskaPCMLayout(const MatroskaTrack& track, std::uint64_t start) : start_(start)
{
    if (track.channels < 1 || track.channels > 64)
        throw MatroskaFailure::invalidData();
    std::uint64_t offset = start;
    for (std::size_t i = 0; i < track.samples.size(); ++i) {
        const std::int64_t n = matroskaPCMFrameCount(track.samples[i].duration, track.sampleRate);
        if (n == 0)
            throw MatroskaFailure::invalidData();
        const auto size = static_cast<std::uint64_t>(track.channels * n * 4);
        // Only a change of block size opens a run. With start 1000, two channels and frames of
        // 1536, 1536 and 512 samples, the blocks are 12,288, 12,288 and 4,096 bytes: the runs are
        // {0, 1000, 12288} and {2, 25576, 4096}, and the end is 29,672.
        if (runs_.empty() || runs_.back().size != size)
            runs_.push_back({i, offset, size});
        offset += size;
    }
    end_ = offset;
}

// Finds the last run whose first frame is not after `frame`. The layout must hold at least one
// run.
const MatroskaPCMLayout::Run& MatroskaPCMLayout::runOf(std::size_t frame) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), frame,
                                        [](std::size_t value, const Run& run) { return value < run.first; });
    return after == runs_.begin() ? *after : *(after - 1);
}

// Takes the last run that starts at or before `at` and divides the rest by its block size. In a
// run at 1000 with blocks of 12,288 bytes, offset 13,300 is in the run's second frame. The result
// is not checked against the frame count, so `at` must lie below the end.
std::size_t MatroskaPCMLayout::frameAt(std::uint64_t at) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                        [](std::uint64_t value, const Run& run) { return value < run.offset; });
    if (after == runs_.begin())
        return 0;
    const Run& run = *(after - 1);
    return run.first + static_cast<std::size_t>((at - run.offset) / run.size);
}

std::uint64_t MatroskaPCMLayout::offset(std::size_t frame) const
{
    const Run& run = runOf(frame);
    return run.offset + (frame - run.first) * run.size;
}

std::uint64_t MatroskaPCMLayout::size(std::size_t frame) const
{
    return runOf(frame).size;
}

MatroskaTrack MatroskaPCMLayout::movieTrack(const MatroskaTrack& track) const
{
    MatroskaTrack movie = track;
    std::size_t run = 0;
    for (std::size_t i = 0; i < movie.samples.size(); ++i) {
        // `run` only moves forward as `i` grows, so the whole track takes one pass instead of a
        // search per frame.
        while (run + 1 < runs_.size() && runs_[run + 1].first <= i)
            ++run;
        movie.samples[i].offset = runs_[run].offset + (i - runs_[run].first) * runs_[run].size;
        movie.samples[i].size = static_cast<std::uint32_t>(runs_[run].size);
    }
    movie.codec = "A_PCM/FLOAT/IEEE";
    movie.bitDepth = 32;
    return movie;
}

// The decoder is made first (it is declared first), so a codec the module lacks is reported before anything
// about the track's frames.
MatroskaPCMTrack::MatroskaPCMTrack(const MatroskaTrack& track, std::uint64_t start)
    : decoder(track.codec), original(std::make_shared<const MatroskaTrack>(track)),
      layout(std::make_shared<const MatroskaPCMLayout>(track, start)), start(layout->start()), end(layout->end())
{
}

// Members are initialised in declaration order, so the decoder reads the codec before `track` is
// moved from. `this->layout` is needed because the parameter of the same name is empty by then.
MatroskaPCMTrack::MatroskaPCMTrack(std::shared_ptr<const MatroskaTrack> track,
                                   std::shared_ptr<const MatroskaPCMLayout> layout)
    : decoder(track->codec), original(std::move(track)), layout(std::move(layout)), start(this->layout->start()),
      end(this->layout->end())
{
}

std::vector<std::uint8_t> MatroskaPCMTrack::read(std::uint64_t at, std::int64_t count, int fd)
{
    // Comparing `end - at` with the count avoids the overflow that `at + count` could have.
    if (!(start <= at && at < end) || count <= 0 || end - at < static_cast<std::uint64_t>(count))
        throw MatroskaFailure::invalidData();
    auto index = static_cast<std::int64_t>(layout->frameAt(at));
    const auto frames = static_cast<std::int64_t>(original->samples.size());
    std::vector<std::uint8_t> result;
    result.reserve(static_cast<std::size_t>(count));
    while (static_cast<std::int64_t>(result.size()) < count) {
        if (index >= frames)
            throw MatroskaFailure::invalidData();
        const std::vector<std::uint8_t>& block = pcm(index, fd);
        // Only the first block can have a nonzero skip; afterwards `at` stands at the start of the
        // next one.
        const std::uint64_t skip = at - layout->offset(static_cast<std::size_t>(index));
        if (skip >= block.size())
            throw MatroskaFailure::invalidData();
        const std::uint64_t wanted = static_cast<std::uint64_t>(count) - result.size();
        const std::uint64_t taken = std::min<std::uint64_t>(block.size() - skip, wanted);
        result.insert(result.end(), block.begin() + static_cast<std::ptrdiff_t>(skip),
                      block.begin() + static_cast<std::ptrdiff_t>(skip + taken));
        at += taken;
        ++index;
    }
    return result;
}

// Returns the cached block of a frame or decodes up to it. The reference holds until the next
// call, which may evict the block, so read() copies from it first.
const std::vector<std::uint8_t>& MatroskaPCMTrack::pcm(std::int64_t index, int fd)
{
    if (const auto found = cache.find(index); found != cache.end())
        return found->second;
    // After a jump the decoder is restarted `warmUpFrames` earlier, or at frame 0 near the start.
    // Going from frame 5 to frame 100 decodes 68 to 100 and keeps only the last block.
    if (index != nextPacket) {
        decoder.reset();
        nextPacket = std::max<std::int64_t>(index - warmUpFrames, 0);
    }
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> frame;
    while (nextPacket <= index) {
        const MatroskaSample& sample = original->samples.at(static_cast<std::size_t>(nextPacket));
        frame.resize(sample.size);
        if (FileSystem::readAt(fd, sample.offset, frame.data(), frame.size()) != frame.size())
            throw MatroskaFailure::invalidData();
        const std::int64_t frames = matroskaPCMFrameCount(sample.duration, original->sampleRate);
        block = decoder.decode(frame, *original, frames);
        ++decodedFrames;
        ++nextPacket;
    }
    const auto size = static_cast<std::int64_t>(block.size());
    // Eviction follows the order of insertion; a cache hit does not renew a block. The new block
    // is added after the loop, so it is kept even when it alone exceeds the limit.
    while (cachedBytes + size > cacheLimit && !order.empty()) {
        const auto evicted = cache.find(order.front());
        cachedBytes -= static_cast<std::int64_t>(evicted->second.size());
        cache.erase(evicted);
        order.pop_front();
    }
    cachedBytes += size;
    order.push_back(index);
    return cache.emplace(index, std::move(block)).first->second;
}
