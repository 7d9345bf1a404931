#pragma once

#include "Support/ToolRun.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace velmora::test {

// What ffprobe reports of a movie: its streams (with counted frames) and its format, as JSON.
inline nlohmann::json probe(const std::filesystem::path& movie)
{
    const auto text = runTool("ffprobe -v error -count_frames -show_streams -show_format -of json " + shellQuoted(movie));
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

// The first stream of a kind ("video", "audio", "data"); null when there is none.
inline nlohmann::json stream(const nlohmann::json& probed, const std::string& kind)
{
    for (const auto& s : probed.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == kind)
            return s;
    return nullptr;
}

// Whether mediainfo reads the movie as a QuickTime movie without an error.
inline bool mediainfoReads(const std::filesystem::path& movie, const std::string& videoFormat)
{
    const auto text = runTool("mediainfo --Output=JSON " + shellQuoted(movie) + " 2>&1");
    if (!text)
        return false;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded())
        return false;
    bool container = false, video = false;
    for (const auto& track : json["media"]["track"]) {
        if (track.value("@type", "") == "General" && track.value("Format", "") == "MPEG-4")
            container = true;
        if (track.value("@type", "") == "Video" && track.value("Format", "") == videoFormat)
            video = true;
    }
    return container && video;
}

// Frame `index` of the movie decoded to straight RGBA bytes (width × height × 4).
inline std::string rgbaFrame(const std::filesystem::path& movie, int index)
{
    return runTool("ffmpeg -v error -i " + shellQuoted(movie) + " -vf 'select=eq(n\\," + std::to_string(index)
                   + ")' -frames:v 1 -f rawvideo -pix_fmt rgba -")
        .value_or("");
}

} // namespace velmora::test
