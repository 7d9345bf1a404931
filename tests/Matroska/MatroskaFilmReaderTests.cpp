// An export reading a Matroska film from a cue start gets the picture shown there first, also when the key
// frame before it is shown after it (an open group of pictures).
#include "Matroska/FilmMediaAsset.h"
#include "Matroska/MatroskaParser.h"
#include "MatroskaTestUtil.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmReader.h"
#include "Support/MatroskaMedia.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora::test;

TEST(MatroskaFilmReader, ASeekStartsAtThePictureShownAtTheTarget)
{
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    FilmSpec spec;
    spec.video = "libx265";
    spec.maxBFrames = 3;
    spec.frames = 30;
    muxFilm(path, spec);
    const auto asset = FilmMediaAsset::open(path);

    std::vector<double> times;
    FilmDecoder decoder(*asset, -1);
    for (auto output = decoder.next(); output.kind == FilmDecoder::Kind::video; output = decoder.next())
        times.push_back(output.time);
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 30u);

    FilmReader reader(asset);
    for (std::size_t index = 0; index + 1 < times.size(); ++index) {
        SCOPED_TRACE(index);
        reader.seek((times[index] + times[index + 1]) / 2);
        const auto first = reader.nextFrame();
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->time, times[index], 1e-6);
        const auto second = reader.nextFrame();
        ASSERT_TRUE(second);
        EXPECT_NEAR(second->time, times[index + 1], 1e-6);
    }
}

TEST(MatroskaFilmReader, APictureAskedForBeforeTheFirstIsTheFirstWithoutDecodingTheRest)
{
    // Films with B-frames often start their pictures a little after 0 (a muxer keeps the decoding times
    // from going negative); the player's first seek asks for 0.
    quietFFmpeg();
    TempDir dir;
    const auto path = dir.file("film.mkv");
    FilmSpec spec;
    spec.maxBFrames = 2;
    spec.frames = 240;
    spec.videoStart = 0.005;
    muxFilm(path, spec);
    const auto asset = FilmMediaAsset::open(path);

    double first = 1e9;
    {
        FilmDecoder decoder(*asset, -1);
        for (auto output = decoder.next(); output.kind == FilmDecoder::Kind::video; output = decoder.next())
            first = std::min(first, output.time);
    }
    ASSERT_GT(first, 0.0) << "the fixture no longer starts late";

    FilmDecoder decoder(*asset, -1);
    int polls = 0;
    const auto output = decoder.decodePictureAt(0, [&] { return ++polls > 1000; });
    ASSERT_EQ(output.kind, FilmDecoder::Kind::video);
    EXPECT_NEAR(output.time, first, 1e-6);
    EXPECT_LT(polls, 60) << "read on past the first group of pictures";
}

// GStreamer's muxer pads its strings with zero bytes ("matroska" and a 0x00) and, streaming, writes a
// Segment of unknown size without Cues or SeekHead: such films index to the packets libavformat reads
// and play every picture.
TEST(MatroskaFilmReader, FilmsFromGStreamersMuxerIndexAsDemuxedAndPlay)
{
    if (!haveTool("gst-launch-1.0"))
        GTEST_SKIP() << "GStreamer is not installed";
    quietFFmpeg();
    for (const bool streamable : {false, true}) {
        SCOPED_TRACE(streamable ? "streamable" : "seekable");
        TempDir dir;
        const auto path = dir.file("film.mkv");
        const std::string command
            = "gst-launch-1.0 -q videotestsrc num-buffers=48 ! video/x-raw,width=64,height=48,framerate=24/1 "
              "! x264enc ! video/x-h264,profile=high ! mux. audiotestsrc num-buffers=20 samplesperbuffer=2400 "
              "! audio/x-raw,format=S16LE,rate=48000,channels=2 ! mux. matroskamux name=mux streamable="
              + std::string(streamable ? "true" : "false") + " ! filesink location=" + shellQuoted(path);
        ASSERT_TRUE(runTool(command)) << command;

        OpenFile file(path);
        const MatroskaIndex index = MatroskaParser(file.fd, {}).parse();
        const auto packets = demuxPackets(path);
        ASSERT_EQ(index.tracks.size(), 2u);
        for (std::size_t t = 0; t < index.tracks.size(); ++t) {
            std::vector<DemuxedPacket> expected;
            for (const DemuxedPacket& p : packets)
                if (p.stream == static_cast<int>(t))
                    expected.push_back(p);
            const MatroskaTrack& track = index.tracks[t];
            ASSERT_EQ(track.samples.size(), expected.size()) << "track " << t;
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(track.samples[i].size, static_cast<std::uint32_t>(expected[i].size)) << t << " " << i;
        }
        EXPECT_EQ(index.tracks[0].codec, "V_MPEG4/ISO/AVC");
        EXPECT_NEAR(index.duration, 2.0, 0.05);

        const auto asset = FilmMediaAsset::open(path);
        ASSERT_TRUE(asset);
        FilmDecoder decoder(*asset, -1);
        int pictures = 0;
        for (auto output = decoder.next(); output.kind == FilmDecoder::Kind::video || output.kind == FilmDecoder::Kind::audio;
             output = decoder.next())
            pictures += output.kind == FilmDecoder::Kind::video ? 1 : 0;
        EXPECT_EQ(pictures, 48);
    }
}
