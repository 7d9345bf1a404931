// Track entries, blocks with their lacing, and the timing normalisation of MatroskaParser.
#include "Matroska/MatroskaParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Element ids are written with their length marker bits included (0xD7 is one byte, 0x536E two,
// 0x23E383 three), and element() has to return them in that form for the switches to match. Ids
// without a case are skipped.
enum : std::uint64_t {
    idTrackNumber = 0xD7,
    idTrackType = 0x83,
    idFlagEnabled = 0xB9,
    idCodecID = 0x86,
    idName = 0x536E,
    idCodecPrivate = 0x63A2,
    idCodecDelay = 0x56AA,
    idDefaultDuration = 0x23E383,
    idTrackTimestampScale = 0x23314F,
    idContentEncodings = 0x6D80,
    idVideo = 0xE0,
    idAudio = 0xE1,
    idPixelWidth = 0xB0,
    idPixelHeight = 0xBA,
    idDisplayWidth = 0x54B0,
    idDisplayHeight = 0x54BA,
    idFlagInterlaced = 0x9A,
    idStereoMode = 0x53B8,
    idPixelCropBottom = 0x54AA,
    idPixelCropTop = 0x54BB,
    idPixelCropLeft = 0x54CC,
    idPixelCropRight = 0x54DD,
    idDisplayUnit = 0x54B2,
    idProjection = 0x7670,
    idColour = 0x55B0,
    idMatrixCoefficients = 0x55B1,
    idRange = 0x55B9,
    idTransferCharacteristics = 0x55BA,
    idPrimaries = 0x55BB,
    idSamplingFrequency = 0xB5,
    idOutputSamplingFrequency = 0x78B5,
    idChannels = 0x9F,
    idBitDepth = 0x6264,
};

constexpr std::int64_t maxFrame = MatroskaParser::maxFrameSize;

[[noreturn]] void invalid()
{
    throw MatroskaFailure::invalidData();
}

// A value too large for a signed integer becomes the largest one instead of turning negative, so
// the later range checks on sizes, channels and bit depth still refuse it.
std::int64_t clampSigned(std::uint64_t value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

bool isCompressedAudio(const std::string& codec)
{
    return codec == "A_DTS" || codec == "A_AC3";
}

// Indexed by the four-bit frequency field of the AAC configuration, so the order is fixed. The
// rates above 64 kHz are refused before the lookup but must stay, or the entries after them would
// shift.
constexpr std::array<double, 13> aacRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

} // namespace

// Reads one track entry. Children may come in any order, so checks that combine fields wait until
// the loop is done. A track joins `tracks` only after passing them, while its number joins
// `trackNumbers` earlier, which lets block() tell a skipped track from an unknown one.
void MatroskaParser::track(const Element& entry)
{
    // Tested before the new number is inserted: with 63 numbers listed a 64th track still passes,
    // and with 64 the next is refused.
    if (trackNumbers.size() > 63)
        throw MatroskaFailure::unsupported("more than 64 tracks");
    MatroskaTrack track;
    bool encoded = false;
    for (std::uint64_t position = entry.start; position < entry.end;) {
        const Element child = element(position, entry.end);
        // An element of unknown size gives no end from which to go on to its next sibling.
        if (child.unknown)
            invalid();
        switch (child.id) {
        case idTrackNumber: track.number = uint(child); break;
        case idTrackType: track.kind = uint(child); break;
        case idFlagEnabled: track.enabled = uint(child) != 0; break;
        case idCodecID: track.codec = text(child); break;
        case idName: track.name = text(child); break;
        case idCodecPrivate: {
            const std::uint64_t length = child.end - child.start;
            // Bounded before the read, so a damaged length cannot ask for a huge buffer. Exactly 1
            // MiB is still accepted.
            if (length > 1048576)
                invalid();
            const auto bytes = read(child.start, length);
            track.configuration.assign(bytes.begin(), bytes.end());
            break;
        }
        // Stored in nanoseconds and kept in seconds, as are the default duration and the sample
        // times: 21333333 becomes about 0.0213.
        case idCodecDelay: track.codecDelay = static_cast<double>(uint(child)) / 1e9; break;
        case idDefaultDuration: track.defaultDuration = static_cast<double>(uint(child)) / 1e9; break;
        case idTrackTimestampScale:
            if (floating(child) != 1.0)
                throw MatroskaFailure::unsupported("a track-specific time scale");
            break;
        // Only noted here, because the track's kind may not have been read yet. Video and audio
        // tracks with encodings are refused below; a track of kind 17 returns before that check
        // and is let through.
        case idContentEncodings: encoded = true; break;
        case idVideo: readTrackVideo(child, track); break;
        case idAudio: readTrackAudio(child, track); break;
        default: break;
        }
        position = child.end;
    }
    // Zero means that no number was given. A repeated number would leave block() unable to tell
    // which track a block belongs to.
    if (track.number == 0 || trackNumbers.contains(track.number))
        invalid();
    trackNumbers.insert(track.number);
    // Kind 17 is listed but not indexed: its number is known, so its blocks are passed over
    // without an error.
    if (track.kind == 17)
        return;
    if (track.kind == 1)
        checkVideoTrack(track, encoded);
    else if (track.kind == 2)
        checkAudioTrack(track, encoded);
    else
        throw MatroskaFailure::unsupported("an unsupported track type");
    // The comparison is written as a negation so that NaN is refused too. The limit of 2 seconds
    // fits the lower bound of -2 that block() sets on times, since the delay is subtracted there.
    const double delay = track.codecDelay;
    if (!(delay >= 0 && std::isfinite(delay) && delay <= 2)
        || (delay != 0 && track.codec != "A_AAC" && !isCompressedAudio(track.codec)))
        throw MatroskaFailure::unsupported("this codec delay");
    tracks.push_back(std::move(track));
}

void MatroskaParser::readTrackVideo(const Element& video, MatroskaTrack& track)
{
    // The unit may come before or after the sizes, so both are only collected in the loop and
    // judged together after it. A size written as zero still counts as given.
    std::uint64_t displayUnit = 0;
    bool displaySizeGiven = false;
    for (std::uint64_t position = video.start; position < video.end;) {
        const Element child = element(position, video.end);
        if (child.unknown)
            invalid();
        switch (child.id) {
        case idPixelWidth: track.width = clampSigned(uint(child)); break;
        case idPixelHeight: track.height = clampSigned(uint(child)); break;
        case idDisplayWidth:
            track.displayWidth = clampSigned(uint(child));
            displaySizeGiven = true;
            break;
        case idDisplayHeight:
            track.displayHeight = clampSigned(uint(child));
            displaySizeGiven = true;
            break;
        case idFlagInterlaced:
            // Only the value 1 is refused; 0 and other values pass as not declared interlaced.
            if (uint(child) == 1)
                throw MatroskaFailure::unsupported("interlaced video");
            break;
        case idStereoMode:
            if (uint(child) != 0)
                throw MatroskaFailure::unsupported("stereoscopic video");
            break;
        case idPixelCropBottom: case idPixelCropTop: case idPixelCropLeft: case idPixelCropRight:
            if (uint(child) != 0)
                throw MatroskaFailure::unsupported("a cropped video track");
            break;
        case idDisplayUnit: displayUnit = uint(child); break;
        case idProjection:
            throw MatroskaFailure::unsupported("projected or rotated video");
        case idColour:
            for (std::uint64_t at = child.start; at < child.end;) {
                const Element colour = element(at, child.end);
                if (colour.unknown)
                    invalid();
                // Other colour children are skipped without being read as integers, since they may
                // hold another type or a nested element.
                const bool known = colour.id == idMatrixCoefficients || colour.id == idRange
                                   || colour.id == idTransferCharacteristics || colour.id == idPrimaries;
                if (known) {
                    const std::uint64_t value = uint(colour);
                    if (value > 65535)
                        invalid();
                    if (colour.id == idMatrixCoefficients) track.matrix = value;
                    if (colour.id == idRange) track.fullRange = value == 2;
                    if (colour.id == idTransferCharacteristics) track.transfer = value;
                    if (colour.id == idPrimaries) track.primaries = value;
                }
                at = colour.end;
            }
            break;
        default: break;
        }
        position = child.end;
    }
    // Without a display size a unit has nothing to scale: FFmpeg's muxer writes "aspect ratio" (3) or
    // "unknown" (4) with no size for a film without a pixel aspect ratio, which is shown in pixels. Any unit
    // that would scale a given display size is refused.
    const bool unitScalesNothing = (displayUnit == 3 || displayUnit == 4) && !displaySizeGiven;
    if (displayUnit != 0 && !unitScalesNothing)
        throw MatroskaFailure::unsupported("non-pixel display dimensions");
}

void MatroskaParser::readTrackAudio(const Element& audio, MatroskaTrack& track)
{
    for (std::uint64_t position = audio.start; position < audio.end;) {
        const Element child = element(position, audio.end);
        if (child.unknown)
            invalid();
        switch (child.id) {
        case idSamplingFrequency: track.sampleRate = floating(child); break;
        case idOutputSamplingFrequency: throw MatroskaFailure::unsupported("resampled audio");
        case idChannels: track.channels = clampSigned(uint(child)); break;
        case idBitDepth: track.bitDepth = clampSigned(uint(child)); break;
        default: break;
        }
        position = child.end;
    }
}

// Checks what the index relies on for video and fills in a missing display size. normalize() later
// divides by the default duration, so it must be positive here.
void MatroskaParser::checkVideoTrack(MatroskaTrack& track, bool encoded)
{
    if (encoded)
        throw MatroskaFailure::unsupported("compressed or encrypted track headers");
    const bool avc = track.codec == "V_MPEG4/ISO/AVC";
    if (!avc && track.codec != "V_MPEGH/ISO/HEVC")
        throw MatroskaFailure::unsupported("video codec " + track.codec);
    const auto& config = track.configuration;
    // The order counts: width and height are bounded before they are multiplied, because a clamped
    // value near 2^63 would overflow the product. The emptiness test likewise comes before
    // config[0]. The area limit equals 8192 x 8192, so 16384 x 4096 just passes and 16384 x 16384
    // does not.
    const bool valid = track.width >= 1 && track.width <= 16384 && track.height >= 1 && track.height <= 16384
                       && track.width * track.height <= 67108864 && !config.empty() && config[0] == 1
                       && config.size() > (avc ? 6u : 22u) && track.defaultDuration > 0
                       && std::isfinite(track.defaultDuration) && track.defaultDuration <= 1;
    if (!valid)
        throw MatroskaFailure::unsupported("video without valid codec data and a constant frame duration");
    // Zero stands for no display size; each side falls back to its pixel size on its own.
    if (track.displayWidth == 0)
        track.displayWidth = track.width;
    if (track.displayHeight == 0)
        track.displayHeight = track.height;
    if (track.displayWidth < 1 || track.displayWidth > 65535 || track.displayHeight < 1
        || track.displayHeight > 65535)
        invalid();
}

void MatroskaParser::checkAudioTrack(MatroskaTrack& track, bool encoded)
{
    if (encoded)
        throw MatroskaFailure::unsupported("compressed or encrypted track headers");
    // The negated range also refuses NaN. A positive rate is needed because the frame lengths are
    // divided by it.
    if (!(track.sampleRate >= 8000 && track.sampleRate <= 192000) || std::floor(track.sampleRate) != track.sampleRate
        || track.channels < 1 || track.channels > 64)
        invalid();
    const std::string& codec = track.codec;
    if (codec == "A_AAC") {
        if (track.sampleRate > 64000)
            throw MatroskaFailure::unsupported("AAC above 64 kHz");
        if (track.configuration.size() < 2)
            invalid();
        // Unpacks the first two configuration bytes: five bits of object type, four of frequency
        // index, four of channel layout and three that must be zero. For 0x12 0x10 the type bits
        // match 0x10, the frequency is ((0x12 << 1) | 0) & 15 = 4, which is 44100 in the table,
        // and the layout is (0x10 >> 3) & 15 = 2, stereo. Layout 7 stands for eight channels, the
        // others for their own number.
        const unsigned b0 = track.configuration[0];
        const unsigned b1 = track.configuration[1];
        const unsigned frequency = ((b0 << 1) | (b1 >> 7)) & 15;
        const unsigned layout = (b1 >> 3) & 15;
        const bool plain = (b0 & 0xF8) == 0x10 && frequency <= 12 && aacRates[frequency] == track.sampleRate
                           && layout >= 1 && layout <= 7
                           && (layout == 7 ? track.channels == 8 : track.channels == layout) && (b1 & 7) == 0;
        if (!plain)
            throw MatroskaFailure::unsupported("AAC other than standard AAC-LC");
    } else if (codec == "A_PCM/INT/LIT" || codec == "A_PCM/INT/BIG") {
        if (track.bitDepth != 16 && track.bitDepth != 24 && track.bitDepth != 32)
            throw MatroskaFailure::unsupported("this PCM bit depth");
    } else if (codec == "A_PCM/FLOAT/IEEE") {
        if (track.bitDepth != 32)
            throw MatroskaFailure::unsupported("this PCM bit depth");
    } else if (isCompressedAudio(codec)) {
        // Made once per track and owned by this map; newTrackTiming() hands out only a plain
        // pointer to it, so the entry must stay for as long as blocks are read.
        audioDecoders[track.number] = std::make_unique<MatroskaAudioDecoder>(codec);
    } else {
        throw MatroskaFailure::unsupported("audio codec " + codec);
    }
}

// Sizes each sample list once from the declared duration and the track's frame length, so a long film's index
// is not copied while it grows. The estimates together stay within what the file can hold (a block takes at
// least seven bytes) and within the frame limit; a film with more frames than declared grows its lists as usual.
void MatroskaParser::reserveSamples()
{
    if (!declaredDuration || !(*declaredDuration > 0))
        return;
    double budget = std::min(static_cast<double>(maxSamples), static_cast<double>(size) / 7);
    for (MatroskaTrack& track : tracks) {
        double frame = 0;
        if (track.kind == 1)
            frame = track.defaultDuration;
        else if (track.codec == "A_AC3")
            frame = 1536 / track.sampleRate;
        else if (track.codec == "A_AAC")
            frame = 1024 / track.sampleRate;
        else if (track.codec == "A_DTS")
            frame = 512 / track.sampleRate;
        // PCM blocks have no fixed length to estimate from, so their lists grow as they are
        // filled.
        if (!(frame > 0))
            continue;
        // The factor and the 16 extra frames leave room for a duration that is slightly short. For
        // 7200 seconds at 24 frames a second this gives floor(172800 * 1.001) + 16 = 172988,
        // unless the remaining budget is smaller.
        const double estimate = std::min(std::floor(*declaredDuration / frame * 1.001) + 16, budget);
        if (!(estimate >= 1))
            break;
        track.samples.reserve(static_cast<std::size_t>(estimate));
        budget -= estimate;
    }
}

// Turns one block into samples: track number, 16-bit relative time, flags, optional lace sizes,
// then the frames. The samples point into the file by offset and size; no frame data is kept.
// Blocks must arrive in file order, because end padding and the check of a track's first audio
// frame depend on what came before.
void MatroskaParser::block(const Element& element, std::uint64_t timestamp, std::optional<bool> key,
                           std::optional<double> duration, double padding)
{
    std::uint64_t position = element.start;
    const std::uint64_t end = element.end;
    std::uint64_t number = 0;
    // Shortcut for bytes already buffered at the block's start. The high bit marks a one-byte
    // number: 0x81 is track 1. Four bytes cover the number and the three bytes after it.
    if (position == headStart && head.size() >= 4 && (head[0] & 0x80) != 0) {
        number = head[0] & 0x7F; // a one-byte track number, as vint() reads it
        ++position;
    } else {
        number = vint(position, end, false).value;
    }
    if (end - position < 3)
        invalid();
    const std::uint8_t* head = held(position, 3);
    if (!head)
        head = read(position, 3).data();
    // Big-endian and signed, so a block may lie before its cluster's timestamp: 0xFF 0xF6 is -10.
    const auto relative = static_cast<std::int16_t>(static_cast<std::uint16_t>((head[0] << 8) | head[1]));
    const std::uint8_t flags = head[2];
    position += 3;
    // Every indexed track's number is a listed one, so the set is asked only for a number no track indexes.
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [number](const MatroskaTrack& t) { return t.number == number; });
    if (found == tracks.end()) {
        // A listed number without an index belongs to a track that is skipped on purpose. A number
        // that is not listed means a broken file.
        if (!trackNumbers.contains(number))
            invalid();
        return;
    }
    MatroskaTrack& track = *found;
    const TrackTiming& timing = trackTiming(static_cast<std::size_t>(found - tracks.begin()));
    // A padding kept from an earlier block means that this block follows the padded one, and
    // padding is accepted only on a track's last block.
    if (track.endPadding != 0)
        throw MatroskaFailure::unsupported("discard padding before the end of an audio track");
    if (padding != 0 && track.kind == 1)
        invalid();
    track.endPadding = padding;
    if (flags & 0x08)
        throw MatroskaFailure::unsupported("invisible frames");
    // Both timestamps count in ticks of `scale` seconds. At a scale of 0.001, a cluster at 5000
    // with a relative time of -10 gives 4.99 seconds, less the codec delay.
    const double blockTime =
        (static_cast<double>(timestamp) + static_cast<double>(relative)) * scale - track.codecDelay;
    if (!std::isfinite(blockTime) || blockTime < -2 || blockTime > 259200)
        invalid();

    // Lace sizes in signed 64-bit, so a hostile difference can never wrap.
    std::vector<std::int64_t>& sizes = laceSizes;
    const int lacing = (flags >> 1) & 3;
    std::int64_t whole = 0; // the one frame of an unlaced block
    std::span<const std::int64_t> frames(&whole, 1);
    if (lacing == 0) {
        whole = static_cast<std::int64_t>(end - position);
    } else {
        sizes.clear();
        if (position >= end)
            invalid();
        // The stored count is one less than the number of frames. The last frame's size is not
        // stored but follows from what is left of the block.
        const int count = read(position, 1)[0];
        ++position;
        if (count == 0 || track.kind == 1)
            throw MatroskaFailure::unsupported("laced video");
        // Fixed-size lacing: the frames share the rest of the block equally, so it must divide
        // without remainder. A count of 3 with 400 bytes left makes four frames of 100.
        if (lacing == 2) {
            const auto remaining = static_cast<std::int64_t>(end - position);
            if (remaining % (count + 1) != 0)
                invalid();
            sizes.assign(static_cast<std::size_t>(count + 1), remaining / (count + 1));
        } else {
            std::int64_t previous = 0;
            for (int i = 0; i < count; ++i) {
                std::int64_t laceSize = 0;
                if (lacing == 1) {
                    // Sizes are sums of bytes that end with the first byte below 255: 255, 255, 10
                    // is 520, and a size of exactly 255 is written as 255, 0. The limit is tested
                    // inside the loop so that a long run of 255s stops early.
                    while (true) {
                        if (position >= end)
                            invalid();
                        const std::uint8_t byte = read(position, 1)[0];
                        ++position;
                        laceSize += byte;
                        if (laceSize >= maxFrame + 1)
                            invalid();
                        if (byte != 255)
                            break;
                    }
                } else {
                    const VInt raw = vint(position, end, false);
                    if (raw.unknown)
                        invalid();
                    // The first size is stored as it is and each later one as a difference from
                    // the size before it.
                    if (i == 0) {
                        if (raw.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                            invalid();
                        laceSize = static_cast<std::int64_t>(raw.value);
                    } else {
                        // raw < 2^56, so the difference and the sum stay far inside 64 bits.
                        const std::int64_t bias = (std::int64_t{1} << (7 * raw.length - 1)) - 1;
                        laceSize = previous + (static_cast<std::int64_t>(raw.value) - bias);
                    }
                }
                if (laceSize < 1 || laceSize > maxFrame)
                    invalid();
                sizes.push_back(laceSize);
                previous = laceSize;
            }
            const std::int64_t sum = std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0});
            // May come out negative when the listed sizes exceed the block; the test below refuses
            // that as well as an empty last frame.
            const std::int64_t last = static_cast<std::int64_t>(end - position) - sum;
            if (last < 1)
                invalid();
            sizes.push_back(last);
        }
        frames = sizes;
    }

    double elapsed = 0;
    // A key flag handed in by the caller wins over the block's own flag bit.
    const bool sync = key ? *key : (flags & 0x80) != 0;
    for (const std::int64_t frameSize : frames) {
        if (frameSize < 1 || frameSize > maxFrame || static_cast<std::uint64_t>(frameSize) > end - position)
            invalid();
        // Must run before the push_back: frameDuration() takes an empty sample list as the sign
        // that this is the track's first frame and has to be probed.
        const double frameDurationSeconds = frameDuration(track, timing, position, frameSize, duration);
        if (++sampleCount > maxSamples)
            throw MatroskaFailure::unsupported("an index larger than two million frames");
        track.samples.push_back(MatroskaSample{position, static_cast<std::uint32_t>(frameSize),
                                               blockTime + elapsed, frameDurationSeconds, sync});
        // The block has a single timestamp, so each later frame in a lace starts where the
        // durations before it end.
        elapsed += frameDurationSeconds;
        position += static_cast<std::uint64_t>(frameSize);
    }
    // The frames must fill the block exactly, and the padding must be shorter than the block's own
    // duration, so some sound remains.
    if (position != end || !(elapsed > padding))
        invalid();
}

// Works out once per track what frameDuration() needs for each frame, sparing it the codec string
// comparisons and the decoder lookup. An AAC track matches no branch and keeps the default kind.
const MatroskaParser::TrackTiming& MatroskaParser::newTrackTiming(std::size_t index)
{
    // Tracks are only ever appended, each complete, so the entries made for earlier ones stay right.
    while (timings.size() < tracks.size()) {
        const MatroskaTrack& track = tracks[timings.size()];
        TrackTiming timing;
        if (track.kind == 1) {
            timing.kind = TrackTiming::Video;
        } else if (track.codec.starts_with("A_PCM/")) {
            timing.kind = TrackTiming::PCM;
        } else if (isCompressedAudio(track.codec)) {
            timing.kind = TrackTiming::Compressed;
            timing.ac3 = track.codec == "A_AC3";
            const auto decoder = audioDecoders.find(track.number);
            timing.decoder = decoder == audioDecoders.end() ? nullptr : decoder->second.get();
        }
        timings.push_back(timing);
    }
    return timings[index];
}

// Gives a frame's length in seconds by the cheapest reliable means for its kind: the declared
// duration for video, the byte count for PCM, the header or a decoder for AC-3 and DTS, and a
// fixed 1024 samples for AAC. Only video uses the block's own duration.
double MatroskaParser::frameDuration(MatroskaTrack& track, const TrackTiming& timing, std::uint64_t offset,
                                     std::int64_t size, std::optional<double> blockDuration)
{
    if (timing.kind == TrackTiming::Video)
        return blockDuration ? *blockDuration : track.defaultDuration;
    if (timing.kind == TrackTiming::PCM) {
        // Bytes for one sample of all channels: 2 channels of 24 bits make 6, so 4608 bytes are
        // 768 samples, or 16 ms at 48 kHz. A remainder would mean a sample cut in two.
        const std::int64_t bytesPerFrame = track.channels * track.bitDepth / 8;
        if (bytesPerFrame < 1 || size % bytesPerFrame != 0)
            invalid();
        return static_cast<double>(size / bytesPerFrame) / track.sampleRate;
    }
    if (timing.kind == TrackTiming::Compressed) {
        MatroskaAudioDecoder* const decoder = timing.decoder;
        if (size > 2097152 || !decoder)
            invalid();
        // Once the first frame has been checked by decoding, AC-3 frames are measured from their headers.
        if (timing.ac3 && !track.samples.empty()) {
            const auto count = static_cast<std::uint64_t>(std::min<std::int64_t>(size, 8));
            const std::uint8_t* at = held(offset, count);
            const auto head = at ? std::span<const std::uint8_t>(at, count) : read(offset, count);
            // If the header gives no duration, control falls through to the decoder below.
            if (const auto seconds = matroskaAC3FrameSeconds(head, static_cast<std::uint64_t>(size)))
                return *seconds;
        }
        const auto frame = read(offset, static_cast<std::uint64_t>(size));
        const double seconds = decoder->duration(frame);
        // The first frame settles whether the track entry tells the truth: the decoded rate,
        // channels and length must agree with it, the length to within a microsecond. The channel
        // mask and profile are known only from decoding and are stored for the whole track.
        if (track.samples.empty()) {
            const VMAudioInfo probed = decoder->probe(frame);
            const bool agrees = probed.sampleRate == track.sampleRate && probed.channels == track.channels
                                && probed.channelMask >= 1 && probed.channelMask <= 0x3FFFF
                                && std::abs(static_cast<double>(probed.frames) / probed.sampleRate - seconds)
                                       < 0.000001;
            if (!agrees)
                throw MatroskaFailure::unsupported("audio whose decoded format disagrees with its metadata");
            track.channelMask = probed.channelMask;
            track.audioProfile = probed.profile;
        }
        return seconds;
    }
    return 1024 / track.sampleRate;
}

// Run on a track's finished sample list. It smooths out the rounding of stored timestamps, which
// are whole ticks of `scale`, and changes times and durations in place while the samples keep
// their file order.
void MatroskaParser::normalize(MatroskaTrack& track)
{
    auto& samples = track.samples;
    if (samples.empty())
        invalid();
    if (track.kind == 1) {
        double rate = 1 / track.defaultDuration;
        for (const double common : {24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 48.0, 50.0,
                                    60000.0 / 1001, 60.0, 120.0}) {
            // A duration in whole nanoseconds gives only nearly the true rate: 41708333 ns is
            // about 23.976024, which becomes exactly 24000/1001.
            if (std::abs(rate - common) <= 0.0001) {
                rate = common;
                break;
            }
        }
        if (!(rate >= 1 && rate <= 120) || !samples.front().sync)
            throw MatroskaFailure::unsupported("video without a supported frame rate and initial keyframe");
        const double unit = 1 / rate;
        // Slightly more than one tick, to allow for timestamp rounding. With millisecond ticks
        // that is 1.1 ms: at 24000/1001 the second frame belongs at 41.708 ms and is stored as 42.
        const double tolerance = std::max(1.1 * scale, 0.00001);
        // Indices in 32 bits (the index holds at most maxSamples frames), halving the sort's memory.
        std::vector<std::uint32_t> order(samples.size());
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        // Frames stored in presentation order (no reordered pictures) are already in the order the sort gives.
        const auto earlier = [](const MatroskaSample& a, const MatroskaSample& b) { return a.time < b.time; };
        if (!std::is_sorted(samples.begin(), samples.end(), earlier))
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return samples[a].time < samples[b].time; });
        // The earliest frame shown, which need not be the first one stored.
        const double t0 = samples[order.front()].time;
        bool onGrid = true;
        for (std::size_t j = 0; j < order.size(); ++j) {
            const MatroskaSample& sample = samples[order[j]];
            if (!(sample.duration > 0) || !std::isfinite(sample.duration) || sample.duration > 259200)
                invalid();
            // Equal or nearly equal times would leave a frame without a usable duration, since off
            // the grid a duration is the distance to the next frame.
            if (j > 0 && sample.time - samples[order[j - 1]].time < 1.0 / 90000)
                throw MatroskaFailure::unsupported("duplicate video timestamps");
            // A single frame off the grid makes the whole track keep its stored times, so a track
            // is never partly snapped.
            onGrid = onGrid && std::abs(t0 + static_cast<double>(j) * unit - sample.time) <= tolerance
                     && std::abs(sample.duration - unit) <= 0.000001;
        }
        track.defaultDuration = unit;
        for (std::size_t j = 0; j < order.size(); ++j) {
            MatroskaSample& sample = samples[order[j]];
            if (onGrid) {
                // Computed from the index rather than by adding up, so rounding errors do not
                // build up over a long film.
                sample.time = t0 + static_cast<double>(j) * unit;
                sample.duration = unit;
            } else if (j + 1 < order.size()) {
                // Frames of varying length last until the next one is shown. The last frame has
                // none after it and keeps the duration it came with.
                sample.duration = samples[order[j + 1]].time - sample.time;
            }
        }
        return;
    }
    // Audio frames are joined end to end when they lie within two ticks of the expected time. At
    // 48 kHz an AAC frame lasts 21.333 ms; a second frame stored at 21 ms is moved to 21.333. A
    // later start is a real gap and keeps its stored time, and an earlier one is refused as an
    // overlap.
    const double tolerance = std::max(2 * scale, 0.00001);
    double expected = samples.front().time;
    for (MatroskaSample& sample : samples) {
        const bool gap = sample.time - expected > tolerance;
        if (!gap && sample.time < expected - tolerance)
            throw MatroskaFailure::unsupported("overlapping audio timestamps in track "
                                               + std::to_string(track.number));
        if (!gap)
            sample.time = expected;
        // Continues from the corrected time, so a gap shifts what is expected of the frames after
        // it.
        expected = sample.time + sample.duration;
    }
}
