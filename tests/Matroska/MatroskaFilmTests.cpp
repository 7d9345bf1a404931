// Films muxed by libavformat index to exactly the frames its demuxer reads back.
#include "Matroska/MatroskaParser.h"
#include "MatroskaTestUtil.h"
#include "Support/DiskFaults.h"
#include "Support/MatroskaMedia.h"
#include "Support/ToolRun.h"

#include <algorithm>
#include <cmath>

using namespace velmora::test;

namespace {

struct FilmCase {
    const char* name;
    FilmSpec spec;
};

class MatroskaFilmTest : public testing::TestWithParam<FilmCase> {};

// Without lacing each demuxed packet is one block: the frame's bytes, and its key flag for a picture.
// Where the demuxer reports a SimpleBlock's position, it is the block's data start, and the frame
// follows the one-byte track number and the three header bytes.
void expectSamplesAreThePackets(const std::filesystem::path& path, const MatroskaIndex& index,
                                const std::vector<DemuxedPacket>& packets, bool blockPositions)
{
    const std::string film = readFile(path);
    for (std::size_t t = 0; t < index.tracks.size(); ++t) {
        const MatroskaTrack& track = index.tracks[t];
        std::vector<DemuxedPacket> expected;
        for (const DemuxedPacket& p : packets)
            if (p.stream == static_cast<int>(t))
                expected.push_back(p);
        ASSERT_EQ(track.samples.size(), expected.size()) << "track " << t;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (blockPositions) {
                EXPECT_EQ(track.samples[i].offset, static_cast<std::uint64_t>(expected[i].pos + 4)) << t << " " << i;
            }
            ASSERT_EQ(track.samples[i].size, static_cast<std::uint32_t>(expected[i].size)) << t << " " << i;
            ASSERT_LE(track.samples[i].offset + track.samples[i].size, film.size());
            const std::string_view bytes(film.data() + track.samples[i].offset, track.samples[i].size);
            EXPECT_EQ(std::hash<std::string_view>{}(bytes), expected[i].hash) << t << " " << i;
            if (track.kind == 1) {
                EXPECT_EQ(track.samples[i].sync, expected[i].key) << t << " " << i;
            }
        }
    }
}

TEST_P(MatroskaFilmTest, SamplesMatchTheDemuxedPackets)
{
    const FilmSpec& spec = GetParam().spec;
    TempDir dir;
    const auto path = dir.file("film.mkv");
    muxFilm(path, spec);
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    const MatroskaIndex index = parser.parse();

    ASSERT_EQ(index.tracks.size(), spec.audio.empty() ? 1u : 2u);
    expectSamplesAreThePackets(path, index, demuxPackets(path), true);
    const MatroskaTrack& video = index.tracks[0];
    EXPECT_EQ(video.kind, 1u);
    EXPECT_EQ(video.width, spec.width);
    EXPECT_DOUBLE_EQ(video.defaultDuration, static_cast<double>(spec.rateDen) / spec.rateNum);
    EXPECT_TRUE(video.samples.front().sync);
    EXPECT_NEAR(index.duration, std::max(spec.frames * double(spec.rateDen) / spec.rateNum, 0.0), 0.1);
    if (!spec.audio.empty()) {
        const MatroskaTrack& audio = index.tracks[1];
        EXPECT_EQ(audio.kind, 2u);
        EXPECT_EQ(audio.sampleRate, spec.sampleRate);
        EXPECT_EQ(audio.channels, spec.channels);
        if (spec.audio == "ac3" || spec.audio == "dca") {
            EXPECT_EQ(std::popcount(audio.channelMask), spec.channels);
        }
        // Audio is continuous after normalisation.
        for (std::size_t i = 1; i < audio.samples.size(); ++i)
            EXPECT_DOUBLE_EQ(audio.samples[i].time, audio.samples[i - 1].time + audio.samples[i - 1].duration);
    }
}

FilmSpec film(std::string video, std::string audio, int channels = 2, int sampleRate = 48000)
{
    FilmSpec spec;
    spec.video = std::move(video);
    spec.audio = std::move(audio);
    spec.channels = channels;
    spec.sampleRate = sampleRate;
    return spec;
}

FilmSpec bFrames()
{
    FilmSpec spec = film("libx264", "aac", 2, 44100);
    spec.maxBFrames = 2;
    spec.rateNum = 24000;
    spec.rateDen = 1001;
    spec.frames = 30;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(Films, MatroskaFilmTest,
                         testing::Values(FilmCase{"H264Alone", film("libx264", "")},
                                         FilmCase{"H264AAC", film("libx264", "aac")},
                                         FilmCase{"H264BFramesAAC", bFrames()},
                                         FilmCase{"HEVCAC3", film("libx265", "ac3", 6)},
                                         FilmCase{"H264AC3Stereo", film("libx264", "ac3", 2)},
                                         FilmCase{"H264DTS", film("libx264", "dca", 2)},
                                         FilmCase{"H264PCM16", film("libx264", "pcm_s16le", 2)},
                                         FilmCase{"HEVCPCM24", film("libx265", "pcm_s24le", 1, 44100)}),
                         [](const testing::TestParamInfo<FilmCase>& info) { return std::string(info.param.name); });

// mkvmerge told to write no SimpleBlock puts every frame in a BlockGroup, whose ReferenceBlock marks a
// frame that is not a key frame: such a film indexes as the demuxer reads it.
TEST(MatroskaBlockGroupFilmTest, FramesInBlockGroupsMatchTheDemuxedPacketsAndTheirKeyFrames)
{
    if (!haveTool("mkvmerge"))
        GTEST_SKIP() << "mkvtoolnix is not installed";
    TempDir dir;
    FilmSpec spec = film("libx264", "aac");
    spec.frames = 48; // key frames every 12
    muxFilm(dir.file("simple.mkv"), spec);
    const auto path = dir.file("groups.mkv");
    const std::string command = "mkvmerge -q --engage no_simpleblocks -o " + shellQuoted(path) + " "
        + shellQuoted(dir.file("simple.mkv"));
    ASSERT_TRUE(runTool(command)) << command;

    OpenFile file(path);
    const MatroskaIndex index = MatroskaParser(file.fd, {}).parse();
    ASSERT_EQ(index.tracks.size(), 2u);
    const auto& pictures = index.tracks[0].samples;
    ASSERT_EQ(pictures.size(), 48u);
    EXPECT_EQ(std::count_if(pictures.begin(), pictures.end(), [](const MatroskaSample& s) { return s.sync; }), 4);
    // The demuxer names no block's own position inside a BlockGroup: the frames are compared by their bytes.
    expectSamplesAreThePackets(path, index, demuxPackets(path), false);
}

// A laced block is one demuxed packet per frame, each reporting the block's position.
TEST(MatroskaLacedFilmTest, LacedFramesMatchTheDemuxedPackets)
{
    using W = EbmlWriter;
    using F = MatroskaFixture;
    const W::Bytes xiph = W::cat({{2, 255, 255, 10, 255, 45}, W::Bytes(1020, 0)});
    const W::Bytes ebml = W::cat({{2, 0x41, 0x90, 0x5F, 0x9B}, W::Bytes(1020, 0)});
    const W::Bytes fixed = W::cat({{2}, W::Bytes(1020, 0)});
    TempDir dir;
    const auto path = dir.file("laced.mkv");
    W::write(path, F::film(W::cat({F::info(), F::tracks({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT", 8000, 1, 16)}),
                                   F::cluster(0, F::videoBlocks(4)),
                                   F::cluster(0, {F::simpleBlock(2, 0, 0x82, xiph), F::simpleBlock(2, 64, 0x86, ebml),
                                                  F::simpleBlock(2, 128, 0x84, fixed)})})));
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    const auto samples = parser.parse().tracks[1].samples;
    std::vector<DemuxedPacket> audio;
    for (const DemuxedPacket& p : demuxPackets(path))
        if (p.stream == 1)
            audio.push_back(p);
    ASSERT_EQ(audio.size(), samples.size());
    // Lace headers: Xiph 6 bytes, EBML 5, fixed 1, after the track number and the three header bytes.
    const std::vector<std::uint64_t> headers{4 + 6, 4 + 5, 4 + 1};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].size, static_cast<std::uint32_t>(audio[i].size)) << i;
        const std::size_t first = i / 3 * 3;
        EXPECT_EQ(samples[first].offset, static_cast<std::uint64_t>(audio[i].pos) + headers[i / 3]) << i;
    }
}

// A cluster with more children than the header walk remembers is indexed by walking its headers again, with the
// same result: the blocks after sixty-six thousand padding elements are where the demuxer finds them.
TEST(MatroskaLargeClusterTest, BlocksAfterManyChildrenMatchTheDemuxedPackets)
{
    using W = EbmlWriter;
    using F = MatroskaFixture;
    std::vector<W::Bytes> children(MatroskaParser::maxRememberedChildren + 500, W::element(0xEC, {}));
    const auto blocks = F::videoBlocks(12);
    children.insert(children.end(), blocks.begin(), blocks.end());
    TempDir dir;
    const auto path = dir.file("crowded.mkv");
    W::write(path, F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), F::cluster(0, F::videoBlocks(12)),
                                   F::cluster(1000, children)})));
    OpenFile file(path);
    MatroskaParser parser(file.fd, {});
    const MatroskaIndex index = parser.parse();
    const auto packets = demuxPackets(path);
    ASSERT_EQ(index.tracks[0].samples.size(), 24u);
    ASSERT_EQ(packets.size(), 24u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(index.tracks[0].samples[i].offset, static_cast<std::uint64_t>(packets[i].pos + 4)) << i;
        EXPECT_EQ(index.tracks[0].samples[i].size, static_cast<std::uint32_t>(packets[i].size)) << i;
    }
}

} // namespace
