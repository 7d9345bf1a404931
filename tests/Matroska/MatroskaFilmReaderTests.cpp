// An export reading a Matroska film from a cue start gets the picture shown there first, also when the key
// frame before it is shown after it (an open group of pictures).
#include "Matroska/FilmMediaAsset.h"
#include "Platform/FilmDecoder.h"
#include "Platform/FilmReader.h"
#include "Support/MatroskaMedia.h"
#include "Support/TempDir.h"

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
