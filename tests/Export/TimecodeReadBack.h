#pragma once

#include "Matroska/FilmMediaAsset.h"
#include "Platform/QuickTimeTimecode.h"
#include "Show/ShowTimecode.h"
#include "State/AppStateTypes.h"

#include "Support/ToolRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// A timecode numbering: the eight rates counted without drops, and drop frame at 29.97 and 59.94.
struct TimecodeNumbering {
    double rate;
    bool dropFrame;
};

inline std::vector<TimecodeNumbering> allNumberings()
{
    std::vector<TimecodeNumbering> numberings;
    for (const auto rate : AppStateTypes::allFrameRates)
        numberings.push_back({AppStateTypes::rawValue(rate), false});
    numberings.push_back({29.97, true});
    numberings.push_back({59.94, true});
    return numberings;
}

inline std::vector<double> allExportRates()
{
    std::vector<double> rates;
    for (const auto rate : AppStateTypes::allFrameRates)
        rates.push_back(AppStateTypes::rawValue(rate));
    return rates;
}

// "23_976", "24", ... for the names of tests run at each export rate.
inline std::string rateName(const testing::TestParamInfo<double>& info)
{
    std::string name = std::to_string(info.param);
    name.erase(name.find_last_not_of('0') + 1);
    if (name.back() == '.')
        name.pop_back();
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name;
}

// The last frame of a second one hour in, "01:00:00:23" ... "01:00:00;59": a label that only reads
// back when the track counts the frames of the numbering.
inline std::string lastFrameOfASecond(const TimecodeNumbering& numbering)
{
    return std::string("01:00:00") + (numbering.dropFrame ? ";" : ":")
        + std::to_string(ShowTimecode::nominalRate(numbering.rate) - 1);
}

inline MediaTimeReference reference(const std::string& label, const TimecodeNumbering& numbering)
{
    return {ShowTimecode::seconds(label, numbering.rate).value_or(-1), ShowTimecode::rate(numbering.rate),
            numbering.dropFrame};
}

// The movie states `label` for its first frame, counted in `numbering`: to the app's own timecode reader
// (the label, the rate and the drops of the numbering, and the instant) and to ffprobe, on its timecode
// track and on the video track tied to it.
inline void expectTimecode(const std::filesystem::path& movie, const std::string& label, const TimecodeNumbering& numbering)
{
    const auto asset = FilmMediaAsset::open(movie);
    const auto read = QuickTimeTimecode::readStart(*asset->source());
    ASSERT_TRUE(read.has_value()) << label;
    EXPECT_EQ(ShowTimecode::string(read->seconds, read->frameRate, read->dropFrame), label);
    EXPECT_NEAR(read->frameRate, ShowTimecode::rate(numbering.rate), 1e-9) << label;
    EXPECT_EQ(read->dropFrame, numbering.dropFrame) << label;
    EXPECT_NEAR(read->seconds, reference(label, numbering).seconds, 1e-6) << label;

    const auto text = runTool("ffprobe -v error -show_entries stream=codec_type:stream_tags=timecode -of json "
                              + shellQuoted(movie));
    ASSERT_TRUE(text.has_value()) << label;
    const auto probed = nlohmann::json::parse(*text);
    int video = 0, data = 0;
    for (const auto& stream : probed["streams"]) {
        const std::string kind = stream.value("codec_type", "");
        if (kind != "video" && kind != "data")
            continue;
        (kind == "video" ? video : data) += 1;
        EXPECT_EQ(stream["tags"].value("timecode", ""), label) << kind;
    }
    EXPECT_EQ(video, 1) << label;
    EXPECT_EQ(data, 1) << label;
}

} // namespace velmora::test
