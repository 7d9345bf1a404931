// The DTS/AC-3 decoder module and the decoded PCM regions built on it.
#include "Matroska/AudioDecoder/VMAudioConvert.h"
#include "Matroska/AudioDecoder/VMAudioDecoder.h"
#include "Matroska/MatroskaAudio.h"
#include "MatroskaTestUtil.h"
#include "Platform/Error.h"
#include "Support/MatroskaMedia.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

using namespace velmora::test;
using Bytes = EbmlWriter::Bytes;

namespace {

// Ties vm_decoder_destroy to unique_ptr, so the decoder is released even when a failed ASSERT
// leaves the test early.
struct Destroy {
    void operator()(VMAudioDecoder* d) const { vm_decoder_destroy(d); }
};
using Decoder = std::unique_ptr<VMAudioDecoder, Destroy>;

// Encoded once, on first use, and shared by the tests, so a test that damages a packet works on a
// copy. Each packet holds 1536 samples for each of 6 channels at 48 kHz, which is 0.032 s and,
// decoded to floats, 36864 bytes.
const std::vector<Bytes>& ac3Surround()
{
    static const auto packets = encodeAudioPackets("ac3", 48000, 6, 120);
    return packets;
}

TEST(VMAudioDecoderTest, OnlyDtsAndAc3AreMade)
{
    EXPECT_EQ(vm_decoder_create(0), nullptr);
    EXPECT_EQ(vm_decoder_create(3), nullptr);
    Decoder dts(vm_decoder_create(VM_DECODER_DTS));
    Decoder ac3(vm_decoder_create(VM_DECODER_AC3));
    EXPECT_NE(dts, nullptr);
    EXPECT_NE(ac3, nullptr);
    // Both calls must accept null, so cleanup code needs no check of its own.
    vm_decoder_destroy(nullptr);
    vm_decoder_reset(nullptr);
    EXPECT_NE(std::string(vm_decoder_version()), "");
}

TEST(VMAudioDecoderTest, PacketSizesAreBounded)
{
    Decoder decoder(vm_decoder_create(VM_DECODER_AC3));
    const Bytes& frame = ac3Surround()[0];
    VMAudioInfo info{};
    double seconds = 0;
    // One byte more than 2 MiB (2097152). A valid frame is put at the front so that only the size
    // can be the reason for a refusal.
    Bytes big(2097153, 0);
    std::memcpy(big.data(), frame.data(), frame.size());
    EXPECT_EQ(vm_decoder_duration(decoder.get(), frame.data(), 0, &seconds), -1);
    EXPECT_EQ(vm_decoder_decode(decoder.get(), frame.data(), 0, nullptr, 0, &info), -1);
    EXPECT_EQ(vm_decoder_duration(decoder.get(), big.data(), 2097153, &seconds), -1);
    EXPECT_EQ(vm_decoder_decode(decoder.get(), big.data(), 2097153, nullptr, 0, &info), -1);
    // The largest packet is copied and measured by its leading frame.
    EXPECT_EQ(vm_decoder_duration(decoder.get(), big.data(), 2097152, &seconds), 0);
    // 1536 samples at 48000 per second. The zeros behind the frame add nothing.
    EXPECT_EQ(seconds, 0.032);
    EXPECT_EQ(vm_decoder_duration(decoder.get(), nullptr, 10, &seconds), -1);
    EXPECT_EQ(vm_decoder_duration(decoder.get(), frame.data(), static_cast<int32_t>(frame.size()), nullptr), -1);
    // The info pointer is required, while a null sample pointer is allowed with a capacity of 0,
    // as the next test shows.
    EXPECT_EQ(vm_decoder_decode(decoder.get(), frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0, nullptr), -1);
}

TEST(VMAudioDecoderTest, MeasuresAndDecodesSurroundAc3)
{
    Decoder decoder(vm_decoder_create(VM_DECODER_AC3));
    const Bytes& frame = ac3Surround()[0];
    const auto size = static_cast<int32_t>(frame.size());
    double seconds = 0;
    ASSERT_EQ(vm_decoder_duration(decoder.get(), frame.data(), size, &seconds), 0);
    EXPECT_EQ(seconds, 0.032);
    // Measuring keeps nothing: garbage in between changes nothing.
    const Bytes garbage(300, 0x0B);
    EXPECT_EQ(vm_decoder_duration(decoder.get(), garbage.data(), 300, &seconds), -1);
    ASSERT_EQ(vm_decoder_duration(decoder.get(), frame.data(), size, &seconds), 0);
    EXPECT_EQ(seconds, 0.032);

    VMAudioInfo info{};
    // Without a sample buffer the frame is still decoded and info filled, which tells a caller how
    // large a buffer it needs.
    ASSERT_EQ(vm_decoder_decode(decoder.get(), frame.data(), size, nullptr, 0, &info), 0);
    EXPECT_EQ(info.frames, 1536);
    EXPECT_EQ(info.channels, 6);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(std::popcount(info.channelMask), 6);

    // The capacity is counted in floats over all channels, not in bytes or frames: 1536 * 6 =
    // 9216.
    std::vector<float> samples(1536 * 6);
    VMAudioInfo again{};
    const Bytes& second = ac3Surround()[1];
    EXPECT_EQ(vm_decoder_decode(decoder.get(), second.data(), static_cast<int32_t>(second.size()), samples.data(),
                                static_cast<int32_t>(samples.size()) - 1, &again),
              -1);
    // A buffer one float short is refused, yet info is already filled, so the needed size can
    // still be read.
    EXPECT_EQ(again.frames, 1536);
    const Bytes& third = ac3Surround()[2];
    // The decoder stays usable after the refused call and goes on with the next packet.
    ASSERT_EQ(vm_decoder_decode(decoder.get(), third.data(), static_cast<int32_t>(third.size()), samples.data(),
                                static_cast<int32_t>(samples.size()), &again),
              0);
    float peak = 0;
    for (const float v : samples)
        peak = std::max(peak, std::abs(v));
    // The lower bound rules out silence, the upper one samples that were not scaled to the range
    // of -1 to 1.
    EXPECT_GT(peak, 0.05F);
    EXPECT_LE(peak, 1.0F);
}

TEST(VMAudioDecoderTest, ACorruptFrameFailsWithTheLibraryError)
{
    Decoder decoder(vm_decoder_create(VM_DECODER_AC3));
    Bytes frame = ac3Surround()[0];
    // Damages the middle and leaves the header as it was, so the frame is still recognised and
    // only decoding it fails.
    frame[frame.size() / 2] ^= 0x5A;
    VMAudioInfo info{};
    const int32_t result = vm_decoder_decode(decoder.get(), frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0, &info);
    EXPECT_LT(result, 0);
    // -1 is what the module returns for its own refusals, such as a bad size. A library error must
    // keep its own code to be distinguishable.
    EXPECT_NE(result, -1);
}

TEST(VMAudioDecoderTest, DtsIsMeasuredAndDecoded)
{
    const auto packets = encodeAudioPackets("dca", 48000, 2, 3);
    Decoder decoder(vm_decoder_create(VM_DECODER_DTS));
    double seconds = 0;
    ASSERT_EQ(vm_decoder_duration(decoder.get(), packets[0].data(), static_cast<int32_t>(packets[0].size()), &seconds), 0);
    // 512 samples at 48 kHz, about 10.7 ms.
    EXPECT_DOUBLE_EQ(seconds, 512.0 / 48000);
    VMAudioInfo info{};
    std::vector<float> samples(512 * 2);
    ASSERT_EQ(vm_decoder_decode(decoder.get(), packets[0].data(), static_cast<int32_t>(packets[0].size()), samples.data(),
                                static_cast<int32_t>(samples.size()), &info),
              0);
    EXPECT_EQ(info.frames, 512);
    EXPECT_EQ(info.channels, 2);
    // The two lowest bits are set, one for each of the two channels.
    EXPECT_EQ(info.channelMask, 3u);
}

TEST(VMAudioDecoderTest, SamplesAreConvertedToInterleavedFloats)
{
    // 16-bit samples are divided by 32768, so the lowest value gives exactly -1, while 32767 stays
    // just below 1 and 16384 gives 0.5.
    const std::int16_t s16[]{-32768, 32767, 0, 16384};
    const std::uint8_t* interleaved[]{reinterpret_cast<const std::uint8_t*>(s16)};
    float out[4]{};
    ASSERT_EQ(vm_convert_samples(AV_SAMPLE_FMT_S16, interleaved, 2, 2, out), 0);
    EXPECT_EQ(out[0], -1.0F);
    EXPECT_EQ(out[1], 0.999969482421875F);
    EXPECT_EQ(out[3], 0.5F);

    // Planar input has one array per channel, and the output alternates between them: left 0,
    // right 0, left 1, right 1. The divisor is 2^31, so 1073741824 becomes 0.5.
    const std::int32_t left[]{INT32_MIN, 1073741824};
    const std::int32_t right[]{0, -1073741824};
    const std::uint8_t* planes[]{reinterpret_cast<const std::uint8_t*>(left), reinterpret_cast<const std::uint8_t*>(right)};
    ASSERT_EQ(vm_convert_samples(AV_SAMPLE_FMT_S32P, planes, 2, 2, out), 0);
    EXPECT_EQ(out[0], -1.0F);
    EXPECT_EQ(out[1], 0.0F);
    EXPECT_EQ(out[2], 0.5F);
    EXPECT_EQ(out[3], -0.5F);

    // 1e300 is finite as a double but too large for a float, so the check has to look at the
    // converted value.
    const double dbl[]{0.25, 1e300};
    const std::uint8_t* doubles[]{reinterpret_cast<const std::uint8_t*>(dbl)};
    // A marker value, so that the 0.25 found below can only come from this call.
    out[0] = 9;
    EXPECT_EQ(vm_convert_samples(AV_SAMPLE_FMT_DBL, doubles, 2, 1, out), -1);
    EXPECT_EQ(out[0], 0.25F); // written before the non-finite value
    const float nan[]{NAN};
    const std::uint8_t* floats[]{reinterpret_cast<const std::uint8_t*>(nan)};
    EXPECT_EQ(vm_convert_samples(AV_SAMPLE_FMT_FLTP, floats, 1, 1, out), -1);
    const std::uint8_t u8[]{128};
    const std::uint8_t* bytes[]{u8};
    EXPECT_EQ(vm_convert_samples(AV_SAMPLE_FMT_U8, bytes, 1, 1, out), -1);
    // The array holds a single byte, so this format must be refused before a 64-bit sample is read
    // from it.
    EXPECT_EQ(vm_convert_samples(AV_SAMPLE_FMT_S64, bytes, 1, 1, out), -1);
}

// Reading an AC-3 frame's length from its header gives exactly what the decoder measures, for every rate and
// frame size code and the reduced-rate bitstreams, and declines whatever the decoder would judge otherwise.
TEST(MatroskaAC3HeaderTest, HeaderDurationIsTheDecodersDuration)
{
    MatroskaAudioDecoder decoder("A_AC3");
    int measured = 0;
    for (const int bitstreamId : {6, 8, 9, 10}) {
        for (std::uint8_t rateCode = 0; rateCode < 3; ++rateCode) {
            // The 38 frame size codes run from 0 to 37.
            for (std::uint8_t sizeCode = 0; sizeCode < 38; ++sizeCode) {
                Bytes frame(4000, 0);
                frame[0] = 0x0B;
                frame[1] = 0x77;
                // The sample rate code fills the top two bits of this byte and the frame size code
                // the lower six. Rate code 1 with size code 5 gives 0x45.
                frame[4] = static_cast<std::uint8_t>(rateCode << 6 | sizeCode);
                // The bitstream id sits in the upper five bits: id 8 gives 0x40.
                frame[5] = static_cast<std::uint8_t>(bitstreamId << 3);
                // The one size the header accepts; the decoder measures a frame of that size identically.
                std::optional<std::uint64_t> accepted;
                // Tries each size rather than working out the right one, so the test needs no size
                // table of its own. The 4000-byte buffer covers the largest size tried.
                for (std::uint64_t size = 64; size <= 3840; ++size)
                    if (matroskaAC3FrameSeconds(frame, size)) {
                        // Reports a second accepted size, since a header must fit exactly one.
                        EXPECT_FALSE(accepted) << sizeCode;
                        accepted = size;
                    }
                ASSERT_TRUE(accepted) << int(rateCode) << " " << int(sizeCode);
                // The decoder is given the frame at its accepted size, without the rest of the
                // buffer.
                frame.resize(*accepted);
                EXPECT_EQ(*matroskaAC3FrameSeconds(frame, *accepted), decoder.duration(frame))
                    << bitstreamId << " " << int(rateCode) << " " << int(sizeCode);
                ++measured;
            }
        }
    }
    // 456 combinations. The count shows that none was skipped.
    EXPECT_EQ(measured, 4 * 3 * 38);

    for (const int rate : {48000, 44100, 32000}) {
        for (const Bytes& packet : encodeAudioPackets("ac3", rate, 2, 6)) {
            EXPECT_EQ(matroskaAC3FrameSeconds(packet, packet.size()), decoder.duration(packet)) << rate;
            EXPECT_FALSE(matroskaAC3FrameSeconds(packet, packet.size() + 2)) << "a size the header disagrees with";
            Bytes damaged = packet;
            damaged[4] |= 0xC0; // the reserved sample rate code
            EXPECT_FALSE(matroskaAC3FrameSeconds(damaged, damaged.size()));
        }
    }
    // Enhanced AC-3 begins with the same sync word, so the header reader has to tell it apart by
    // later fields and decline it.
    const Bytes enhanced = encodeAudioPackets("eac3", 48000, 2, 2)[0];
    EXPECT_FALSE(matroskaAC3FrameSeconds(enhanced, enhanced.size()));
    // The bitstream id is in the sixth byte, which these five bytes do not reach.
    EXPECT_FALSE(matroskaAC3FrameSeconds(Bytes{0x0B, 0x77, 0, 0, 0}, 128)) << "too short to hold the header";
}

TEST(MatroskaAudioDecoderTest, FailuresUseTheFilmSentences)
{
    try {
        // An unsupported codec already fails in the constructor, so no decoder object exists for
        // it.
        MatroskaAudioDecoder decoder("A_OPUS");
        FAIL();
    } catch (const MatroskaFailure& failure) {
        EXPECT_EQ(failure.message, "The film audio decoder is unavailable. Reinstall Velmora.");
    }
    MatroskaAudioDecoder decoder("A_AC3");
    const Bytes garbage(200, 0x33);
    EXPECT_THROW(decoder.duration(garbage), MatroskaFailure);
    // The module's own fault, then the library's code for invalid data, in decimal with the sign.
    EXPECT_EQ(failureOf([&] { decoder.probe(Bytes{}); }),
              "The DTS or AC-3 audio could not be decoded (-1). Relink a complete, readable film.");
    EXPECT_EQ(failureOf([&] { decoder.probe(garbage); }),
              "The DTS or AC-3 audio could not be decoded (-1094995529). Relink a complete, readable film.");
}

// An AC-3 or DTS track of raw frames written back to back into a file, as the index would describe it.
struct CompressedTrack {
    // Takes the format from the first packet and the duration of each packet from the decoder,
    // then lists the packets as samples that follow one another in time and in the file. The
    // packets must share one format, because the later ones are not probed.
    CompressedTrack(const std::vector<Bytes>& packets, const std::string& codec)
    {
        Bytes all;
        MatroskaAudioDecoder probe(codec);
        const VMAudioInfo info = probe.probe(packets[0]);
        track.number = 2;
        track.kind = 2;
        track.codec = codec;
        track.sampleRate = info.sampleRate;
        track.channels = info.channels;
        track.channelMask = info.channelMask;
        track.audioProfile = info.profile;
        double time = 0;
        for (const Bytes& p : packets) {
            const double duration = probe.duration(p);
            // The offset is taken before the packet is appended, so it points at its first byte.
            // The 1000 stands for the zero bytes written ahead of the frames: the first packet is
            // at 1000, the second at 1000 plus the size of the first.
            track.samples.push_back(MatroskaSample{1000 + all.size(), static_cast<std::uint32_t>(p.size()), time, duration, true});
            time += duration;
            all.insert(all.end(), p.begin(), p.end());
        }
        EbmlWriter::write(dir.file("audio"), W::cat({Bytes(1000, 0), all}));
        // Opened only after the write, so the descriptor refers to the complete file.
        file = std::make_unique<OpenFile>(dir.file("audio"));
    }
    using W = EbmlWriter;
    // Members are destroyed in reverse order, so the file declared last is released before the
    // directory that contains it.
    TempDir dir;
    MatroskaTrack track;
    std::unique_ptr<OpenFile> file;
};

TEST(MatroskaPCMTrackTest, RegionLayoutFollowsTheFrames)
{
    CompressedTrack source(ac3Surround(), "A_AC3");
    MatroskaPCMTrack pcm(source.track, 5000);
    EXPECT_EQ(pcm.start, 5000u);
    // A block is 1536 samples * 6 channels * 4 bytes = 36864 bytes, so 120 blocks end at 5000 +
    // 4423680 = 4428680.
    EXPECT_EQ(pcm.end, 5000u + 120u * 36864u);
    // The movie track describes the same frames at the same times, but as float PCM at places
    // inside the region instead of compressed bytes in the file.
    const MatroskaTrack movieTrack = pcm.layout->movieTrack(*pcm.original);
    EXPECT_EQ(movieTrack.codec, "A_PCM/FLOAT/IEEE");
    EXPECT_EQ(movieTrack.bitDepth, 32);
    EXPECT_EQ(movieTrack.channelMask, source.track.channelMask);
    for (std::size_t i = 0; i < 120; ++i) {
        EXPECT_EQ(movieTrack.samples[i].offset, 5000 + i * 36864);
        EXPECT_EQ(movieTrack.samples[i].size, 36864u);
        EXPECT_EQ(movieTrack.samples[i].time, source.track.samples[i].time);
    }
    // The original must stay unchanged, because its offsets and sizes are what locate the
    // compressed frames.
    EXPECT_EQ(*pcm.original, source.track);
    MatroskaTrack tooLong = source.track;
    // Half a second at 48 kHz would be 24000 samples in one frame. The constructor refuses this
    // before anything is read.
    tooLong.samples[3].duration = 0.5;
    EXPECT_EQ(failureOf([&] { MatroskaPCMTrack(tooLong, 0); }), invalidData);
    MatroskaTrack opus = source.track;
    opus.codec = "A_OPUS";
    EXPECT_EQ(failureOf([&] { MatroskaPCMTrack(opus, 0); }), MatroskaAudioDecoder::unavailableMessage);
}

// Frames of different lengths (DTS may change its frame length) give blocks of different sizes; each frame is
// found by any offset inside its block, also in a run after a change.
TEST(MatroskaPCMTrackTest, LayoutOfFramesOfDifferentLengths)
{
    MatroskaTrack track;
    track.codec = "A_DTS";
    track.sampleRate = 48000;
    track.channels = 2;
    double time = 0;
    // With 2 channels of 4-byte floats, 512 samples take 4096 bytes, 1024 take 8192 and 256 take
    // 2048. Adding these up from 100 gives the offsets below and the end at 26724.
    for (const int frames : {512, 512, 1024, 512, 512, 256}) {
        track.samples.push_back(MatroskaSample{0, 100, time, frames / 48000.0, true});
        time += frames / 48000.0;
    }
    const MatroskaPCMLayout layout(track, 100);
    const std::vector<std::uint64_t> offsets{100, 4196, 8292, 16484, 20580, 24676};
    EXPECT_EQ(layout.end(), 26724u);
    // Neighbouring frames of equal length form one run: two of 512, one of 1024, two of 512 and
    // one of 256. Equal lengths on either side of a change are not joined.
    EXPECT_EQ(layout.runCount(), 4u);
    const MatroskaTrack movie = layout.movieTrack(track);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        SCOPED_TRACE(i);
        // The last block has no successor, so it ends where the region ends.
        const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : layout.end();
        EXPECT_EQ(layout.offset(i), offsets[i]);
        EXPECT_EQ(layout.size(i), end - offsets[i]);
        EXPECT_EQ(movie.samples[i].offset, offsets[i]);
        EXPECT_EQ(movie.samples[i].size, end - offsets[i]);
        EXPECT_EQ(layout.frameAt(offsets[i]), i);
        // The end is exclusive: end - 1 still belongs to frame i, while end is the first byte of
        // the next block.
        EXPECT_EQ(layout.frameAt(end - 1), i);
    }
}

TEST(MatroskaPCMTrackTest, ReadsAnyRangeAsTheSequentialDecodeGivesIt)
{
    CompressedTrack source(ac3Surround(), "A_AC3");
    const std::uint64_t start = 7777;
    const std::uint64_t block = 36864;
    MatroskaPCMTrack sequential(source.track, start);
    Bytes all;
    // The step of 65536 is not a multiple of the 36864-byte block, so the reads start and stop
    // inside blocks.
    for (std::uint64_t at = start; at < sequential.end; at += 65536) {
        // The last read is cut to what remains, here 32768 bytes, because a range that passes the
        // end is refused rather than shortened.
        const Bytes part = sequential.read(at, static_cast<std::int64_t>(std::min<std::uint64_t>(65536, sequential.end - at)),
                                           source.file->fd);
        all.insert(all.end(), part.begin(), part.end());
    }
    ASSERT_EQ(all.size(), 120 * block);
    EXPECT_EQ(sequential.decodedFrames, 120); // front to back decodes every frame once

    // A fresh track with an empty cache, so the counts below start at 0 and the bytes are compared
    // with an independent decode.
    MatroskaPCMTrack pcm(source.track, start);
    // Turns an offset in the region into the matching part of the sequential bytes, which begin at
    // 0 rather than at start.
    const auto slice = [&](std::uint64_t at, std::uint64_t count) {
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at - start),
                     all.begin() + static_cast<std::ptrdiff_t>(at - start + count));
    };
    // Block 20 first decodes frames 0 to 20.
    EXPECT_EQ(pcm.read(start + 20 * block, 100, source.file->fd), slice(start + 20 * block, 100));
    EXPECT_EQ(pcm.decodedFrames, 21);
    // Block 100 after it resets and decodes frames 68 to 100, with the same samples as in sequence.
    EXPECT_EQ(pcm.read(start + 100 * block, 64, source.file->fd), slice(start + 100 * block, 64));
    // Frames 68 to 100 are 33 frames: the 32 before the target bring the decoder into the state it
    // has in sequence, and then comes the target itself.
    EXPECT_EQ(pcm.decodedFrames, 21 + 33);
    // Block 101 next decodes only frame 101; one byte before block 101 comes from the cached block 100.
    EXPECT_EQ(pcm.read(start + 101 * block - 1, 10, source.file->fd), slice(start + 101 * block - 1, 10));
    EXPECT_EQ(pcm.decodedFrames, 21 + 33 + 1);
    // A range over three blocks.
    EXPECT_EQ(pcm.read(start + 102 * block + 5, 2 * block, source.file->fd), slice(start + 102 * block + 5, 2 * block));
    // The end of the region.
    EXPECT_EQ(pcm.read(pcm.end - 3, 3, source.file->fd), slice(pcm.end - 3, 3));

    // A range must be non-empty and lie wholly between start and end. The four cases are a start
    // at the end, a count of 0, one byte too many at the back and one byte too early at the front.
    EXPECT_EQ(failureOf([&] { pcm.read(pcm.end, 1, source.file->fd); }), invalidData);
    EXPECT_EQ(failureOf([&] { pcm.read(start, 0, source.file->fd); }), invalidData);
    EXPECT_EQ(failureOf([&] { pcm.read(pcm.end - 3, 4, source.file->fd); }), invalidData);
    EXPECT_EQ(failureOf([&] { pcm.read(start - 1, 4, source.file->fd); }), invalidData);
}

TEST(MatroskaPCMTrackTest, CacheHoldsTwoMebibytesFirstInFirstOut)
{
    CompressedTrack source(ac3Surround(), "A_AC3");
    MatroskaPCMTrack pcm(source.track, 0);
    // 56 blocks take 2064384 bytes and fit in 2097152, but 57 take 2101248, so the last read of
    // this loop pushes out one block.
    for (std::uint64_t i = 0; i < 57; ++i)
        pcm.read(i * 36864, 1, source.file->fd);
    EXPECT_EQ(pcm.decodedFrames, 57);
    pcm.read(56 * 36864, 1, source.file->fd);
    pcm.read(1 * 36864, 1, source.file->fd);
    EXPECT_EQ(pcm.decodedFrames, 57); // still cached
    // Only one more frame is decoded, since frame 0 has no earlier frames to run through first.
    pcm.read(0, 1, source.file->fd);
    EXPECT_EQ(pcm.decodedFrames, 58); // the 57th block evicted the first
}

TEST(MatroskaPCMTrackTest, ShortFileAndFormatChangesFail)
{
    CompressedTrack source(ac3Surround(), "A_AC3");
    MatroskaTrack beyond = source.track;
    // Far beyond the end of the file, so the read gets no bytes without the system reporting an
    // error. This is treated as invalid film data.
    beyond.samples[0].offset = 1'000'000'000;
    MatroskaPCMTrack pcm(beyond, 0);
    EXPECT_EQ(failureOf([&] { pcm.read(0, 1, source.file->fd); }), invalidData);
    // An invalid descriptor makes the system call itself fail, which must stay distinguishable
    // from a film that is too short.
    EXPECT_THROW(pcm.read(0, 1, -1), Error); // a read error passes through

    const auto dts = encodeAudioPackets("dca", 48000, 2, 4);
    CompressedTrack dtsSource(dts, "A_DTS");
    MatroskaTrack otherRate = dtsSource.track;
    // The constructor accepts the wrong rate, because it only has the track's description. The
    // mismatch shows when the first frame is decoded.
    otherRate.sampleRate = 44100;
    MatroskaPCMTrack changed(otherRate, 0);
    EXPECT_EQ(failureOf([&] { changed.read(0, 1, dtsSource.file->fd); }),
              "The film audio format changes during playback. Use a film with a consistent audio format.");
    MatroskaTrack otherMask = dtsSource.track;
    // Rate and channel count still match the stream, so this shows that the channel mask is
    // compared as well.
    otherMask.channelMask = 7;
    MatroskaPCMTrack masked(otherMask, 0);
    EXPECT_EQ(failureOf([&] { masked.read(0, 1, dtsSource.file->fd); }), MatroskaAudioDecoder::formatChangeMessage);
    // The control case: the same track without changes reads in full, 4 frames of 512 samples, 2
    // channels and 4 bytes, 16384 bytes in all.
    MatroskaPCMTrack fine(dtsSource.track, 0);
    EXPECT_EQ(fine.read(0, 512 * 2 * 4 * 4, dtsSource.file->fd).size(), 512u * 2 * 4 * 4);
}

} // namespace
