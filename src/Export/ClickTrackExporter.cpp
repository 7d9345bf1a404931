/*
 * Renders click events into a 16 or 24 bit PCM WAV file. writeSchedule checks the configuration
 * and size, generates a downbeat and a beat sound, and has schedule turn the events into frame
 * ranges sorted by start. It then mixes block by block into one mono buffer, which is encoded and
 * repeated for each channel. The data goes to a temporary file that is committed to the output
 * path once finished. exportFile runs all this on a path given by writeReplacing, so a time
 * reference can be added before the lambda returns.
 */
#include "Export/ClickTrackExporter.h"

#include "Click/UREIClickSynthesis.h"
#include "Export/ExportDestination.h"
#include "Platform/FileSystem.h"
#include "Platform/TemporaryJournal.h"
#include "Playback/BroadcastWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace ClickTrackExporter {

namespace {

constexpr double maxFrames = 9223372036854775808.0; // 2^63
constexpr std::uint64_t u16Max = 0xFFFF;
constexpr std::uint64_t u32Max = 0xFFFFFFFF;
// Interleaved bytes are written in slices of about this size, whatever the channel count.
constexpr std::uint64_t sliceBytes = 1 << 20;

[[noreturn]] void fail(int code)
{
    // The code is the index, so entry 0 only fills the place before code 1. A new code needs its
    // message at the matching position.
    static constexpr const char* messages[] = {
        "",
        "Unsupported click-track audio configuration.",
        "Project duration is 0 or invalid; nothing to export.",
        "The requested click track is too long to export.",
        "The requested WAV would exceed the 4 GB WAV file limit.",
        "Failed to allocate the click-track export buffer.",
        "Export cancelled.",
    };
    throw exportError(code, messages[code]);
}

// A click covering frames from startFrame up to, but not including, startFrame + frameCount.
// frameCount never exceeds the length of the click's sound, which the mixing loop relies on when
// it indexes that sound.
struct ScheduledClick {
    std::int64_t startFrame = 0;
    bool isDownbeat = false;
    float gain = 1;
    std::int64_t frameCount = 1;
};

void putLittleEndian(std::string& out, std::uint64_t value, int bytes)
{
    // Low byte first: 0x1234 in 2 bytes gives 34 12. Higher bytes are dropped silently, so callers
    // must check the range beforehand, as writeSchedule does.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// "RIFF", a plain PCM "fmt " chunk and the "data" chunk header; the data ends with a pad byte when odd.
std::string header(std::uint64_t sampleRate, int bitDepth, std::uint64_t channels, std::uint64_t dataBytes)
{
    const std::uint64_t blockAlign = channels * static_cast<std::uint64_t>(bitDepth / 8);
    std::string out;
    out.append("RIFF");
    // The size after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data chunk's
    // header, then the samples and their pad byte. 100 data bytes give 136.
    putLittleEndian(out, 4 + 24 + 8 + dataBytes + dataBytes % 2, 4);
    out.append("WAVEfmt ");
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2); // integer PCM
    putLittleEndian(out, channels, 2);
    putLittleEndian(out, sampleRate, 4);
    putLittleEndian(out, sampleRate * blockAlign, 4);
    putLittleEndian(out, blockAlign, 2);
    putLittleEndian(out, static_cast<std::uint64_t>(bitDepth), 2);
    out.append("data");
    // The pad byte counts in the RIFF size above but not here.
    putLittleEndian(out, dataBytes, 4);
    return out;
}

std::vector<ScheduledClick> schedule(const std::vector<Event>& events, double duration, double rate,
                                     std::int64_t totalFrames, const std::vector<float>& downbeat,
                                     const std::vector<float>& beat)
{
    std::vector<ScheduledClick> clicks;
    clicks.reserve(events.size());
    for (const Event& event : events) {
        if (!std::isfinite(event.time) || event.time < 0 || !(event.time < duration))
            continue;
        const double start = std::round(event.time * rate);
        // Rounding can push an event just before the end onto the frame after the last: at 48,000
        // Hz and 1 s, time 0.999999 rounds to frame 48,000 and is dropped.
        if (!(start < static_cast<double>(totalFrames)))
            continue;
        const auto startFrame = static_cast<std::int64_t>(start);
        const auto length = static_cast<std::int64_t>((event.isDownbeat ? downbeat : beat).size());
        std::int64_t frameCount = length;
        if (event.endTime) {
            if (!std::isfinite(*event.endTime))
                continue;
            // The small subtraction keeps a rounding error from adding a frame: an end at
            // 4800.00000001 counts as 4800, not 4801.
            const double count = std::ceil(*event.endTime * rate - 0.0000001) - start;
            if (!(count > 0))
                continue;
            // Compared as doubles before the cast, so a very late end never reaches the integer
            // conversion and the sound simply plays in full.
            frameCount = count < static_cast<double>(length) ? static_cast<std::int64_t>(count) : length;
        }
        // Drops clicks whose generated sound is empty.
        if (frameCount < 1)
            continue;
        // std::clamp would pass a NaN through, so a gain that is not finite counts as 1. Otherwise
        // 1.5 becomes 1 and -0.2 becomes 0.
        const float gain = std::isfinite(event.gain) ? std::clamp(event.gain, 0.0f, 1.0f) : 1.0f;
        clicks.push_back({startFrame, event.isDownbeat, gain, frameCount});
    }
    // The mixing loops stop at the first click starting after a block, so they need this order.
    // Clicks on the same frame keep the order of the events.
    std::stable_sort(clicks.begin(), clicks.end(),
                     [](const ScheduledClick& a, const ScheduledClick& b) { return a.startFrame < b.startFrame; });
    return clicks;
}

// Stores one mixed sample as a little-endian signed integer; full scale is 2^(bits-1).
void encode(char* out, float sample, int bitDepth)
{
    const double scale = bitDepth == 16 ? 32768.0 : 8388608.0;
    // The positive side has one step less: in 16 bits, 1 would be 32768 and becomes 32767, while
    // -1 gives -32768 and 0.5 gives 16384.
    const double value = std::clamp(std::nearbyint(static_cast<double>(sample) * scale), -scale, scale - 1);
    // Going through the signed type gives the two's complement bits, so -1 is stored as FF FF in
    // 16 bits.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    for (int i = 0; i < bitDepth / 8; ++i)
        out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// An empty test means the export cannot be cancelled.
bool cancelled(const CancelTest& isCancelled) { return isCancelled && isCancelled(); }

} // namespace

Error exportError(int code, std::string message)
{
    return Error(Error::Domain::clickTrackExporter, code, std::move(message));
}

void writeSchedule(const std::vector<Event>& events, double duration, const std::filesystem::path& outputURL,
                   std::int64_t sampleRate, int bitDepth, std::int64_t channels, float volume,
                   const ProgressCallback& progressCallback, const CancelTest& isCancelled)
{
    if (sampleRate < 1 || channels < 1 || (bitDepth != 16 && bitDepth != 24))
        fail(1);
    // What a WAV header cannot describe is refused as an unsupported configuration too.
    const auto rate = static_cast<std::uint64_t>(sampleRate);
    const auto channelCount = static_cast<std::uint64_t>(channels);
    const auto sampleBytes = static_cast<std::size_t>(bitDepth / 8);
    const std::uint64_t frameBytes = channelCount * sampleBytes;
    // The order matters: the channel test comes first because a huge count could wrap frameBytes,
    // and after the first three tests the last product stays below 2^48.
    if (channelCount > u16Max || frameBytes > u16Max || rate > u32Max || rate * frameBytes > u32Max)
        fail(1);
    if (!std::isfinite(duration) || !(duration > 0))
        fail(2);
    const double frames = std::ceil(duration * static_cast<double>(sampleRate));
    // A double of 2^63 or more does not fit std::int64_t, so it must be refused before the cast
    // below.
    if (!std::isfinite(frames) || !(frames < maxFrames))
        fail(3);
    const auto totalFrames = static_cast<std::int64_t>(frames);
    const auto total = static_cast<std::uint64_t>(totalFrames);
    // The division comes first so that the product is only formed when it cannot wrap. A size
    // equal to the limit is refused too.
    if (total > maxDataBytes / frameBytes || total * frameBytes >= maxDataBytes)
        fail(4);
    const std::uint64_t dataBytes = total * frameBytes;

    if (progressCallback)
        progressCallback(0);
    if (cancelled(isCancelled))
        fail(6);

    const double rateValue = static_cast<double>(sampleRate);
    // Each sound is generated once with the overall volume; an event's own gain is applied during
    // mixing.
    const std::vector<float> downbeatSound = UREIClickSynthesis::generateClick(rateValue, true, volume);
    const std::vector<float> beatSound = UREIClickSynthesis::generateClick(rateValue, false, volume);
    const std::vector<ScheduledClick> clicks = schedule(events, duration, rateValue, totalFrames, downbeatSound, beatSound);

    // Written beside the destination and moved over it only when complete.
    const std::filesystem::path temporary = ExportDestination::temporaryURL(outputURL);
    // Made before the file exists and held until the function leaves, so it spans writing, commit
    // and removal.
    const TemporaryJournal::Entry noted(temporary, TemporaryJournal::Entry::Kind::file);
    try {
        FileSystem::NewFile file(temporary);
        // The header already states the final size, so the loop below has to write exactly
        // totalFrames frames.
        file.append(header(rate, bitDepth, channelCount, dataBytes));

        std::vector<float> mix;
        std::string bytes;
        // Slices hold whole frames: 24-bit stereo takes 6 bytes a frame, which gives 174,762
        // frames.
        const std::uint64_t sliceFrames = std::max<std::uint64_t>(1, sliceBytes / frameBytes);
        try {
            mix.resize(static_cast<std::size_t>(std::min(blockFrames, totalFrames)));
            // Enough for the largest slice, so the resize in the loop does not allocate and a
            // shortage shows up here as code 5.
            bytes.reserve(static_cast<std::size_t>(std::min(sliceFrames, total) * frameBytes));
        } catch (const std::bad_alloc&) {
            fail(5);
        }

        std::size_t cursor = 0;
        double lastReported = 0;
        for (std::int64_t position = 0; position < totalFrames; position += blockFrames) {
            if (cancelled(isCancelled))
                fail(6);
            const std::int64_t count = std::min(blockFrames, totalFrames - position);
            const std::int64_t blockEnd = position + count;
            std::fill_n(mix.begin(), count, 0.0f);
            // Moves past leading clicks that ended before this block. It stops at the first one
            // still sounding, even if later, shorter clicks have ended.
            while (cursor < clicks.size() && clicks[cursor].startFrame + clicks[cursor].frameCount <= position)
                ++cursor;
            for (std::size_t c = cursor; c < clicks.size() && clicks[c].startFrame < blockEnd; ++c) {
                const ScheduledClick& click = clicks[c];
                const std::vector<float>& sound = click.isDownbeat ? downbeatSound : beatSound;
                // A click at frame 900 lasting 300 frames, seen from a block starting at 1000,
                // continues with sound[100] at mix[0]. For a click that has already ended, the
                // range is empty and adds nothing.
                const std::int64_t from = std::max(position, click.startFrame);
                const std::int64_t to = std::min(click.startFrame + click.frameCount, blockEnd);
                for (std::int64_t i = from; i < to; ++i)
                    mix[static_cast<std::size_t>(i - position)] += sound[static_cast<std::size_t>(i - click.startFrame)] * click.gain;
            }
            for (std::int64_t i = 0; i < count; ++i) {
                float& sample = mix[static_cast<std::size_t>(i)];
                // Overlapping clicks add up and may pass full scale. A NaN would survive
                // std::clamp and has no integer value for encode, so it becomes 1.
                sample = std::isnan(sample) ? 1.0f : std::clamp(sample, -1.0f, 1.0f);
            }
            for (std::int64_t sliceStart = 0; sliceStart < count; sliceStart += static_cast<std::int64_t>(sliceFrames)) {
                const std::int64_t sliceEnd = std::min(count, sliceStart + static_cast<std::int64_t>(sliceFrames));
                bytes.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(sliceEnd - sliceStart) * frameBytes));
                char* out = bytes.data();
                for (std::int64_t i = sliceStart; i < sliceEnd; ++i) {
                    encode(out, mix[static_cast<std::size_t>(i)], bitDepth);
                    // The sample is encoded once for the first channel and its bytes are copied to
                    // the others.
                    for (std::uint64_t ch = 1; ch < channelCount; ++ch)
                        std::memcpy(out + ch * sampleBytes, out, sampleBytes);
                    out += frameBytes;
                }
                file.append(bytes);
            }
            const double fraction = static_cast<double>(blockEnd) / static_cast<double>(totalFrames);
            // Reports in steps of at least 0.2 percent, but the last block is always reported, so
            // a completed loop ends at exactly 1.
            if (blockEnd == totalFrames || fraction - lastReported >= 0.002) {
                lastReported = fraction;
                if (progressCallback)
                    progressCallback(fraction);
            }
        }
        // Catches a cancellation that arrived during the last block, before anything is committed.
        if (cancelled(isCancelled))
            fail(6);
        // Needs 3-byte samples with odd channel and frame counts: 5 mono frames in 24 bits make 15
        // bytes. The header has already counted this byte.
        if (dataBytes % 2 != 0)
            file.append(std::string(1, '\0'));
        // Has to come before the commit, which moves the file to its destination.
        file.finish();
        try {
            ExportDestination::commit(temporary, outputURL);
        } catch (...) {
            // The overload with an error code does not throw, so a failed removal cannot replace
            // the commit's own exception.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw;
        }
    } catch (const Error& error) {
        throw error.reportedAs(temporary, outputURL); // the hidden file is no name the user knows
    }
}

void exportFile(const Delivery& delivery, const std::filesystem::path& destination,
                const ProgressCallback& progressCallback, const CancelTest& isCancelled)
{
    ExportDestination::writeReplacing(destination, [&](const std::filesystem::path& temporary) {
        writeSchedule(delivery.events, delivery.duration, temporary, delivery.sampleRate, delivery.bitDepth,
                      delivery.channels, delivery.volume, progressCallback, isCancelled);
        // Runs after writeSchedule has committed the complete WAV to this path, since it extends
        // an existing file.
        if (delivery.timeReference)
            BroadcastWave::appendTimeReference(temporary, *delivery.timeReference,
                                               static_cast<int>(delivery.sampleRate), "Velmora Click");
        // The last point to cancel: the exception leaves the lambda before it can return normally
        // to writeReplacing.
        if (cancelled(isCancelled))
            fail(6);
    });
}

} // namespace ClickTrackExporter
