#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <string_view>
#include <utility>

// What kind of file an export makes, in the order every list of outputs shows them.
enum class ExportOutput { film, video, click, framing };

// True for the two movie outputs.
constexpr bool isVideo(ExportOutput output)
{
    return output == ExportOutput::film || output == ExportOutput::video;
}

// How much of a show an export covers.
enum class ExportScope { show, cue };

template <>
struct EnumTexts<ExportOutput> {
    static constexpr std::array cases{std::pair{ExportOutput::film, std::string_view("Film With Overlays")},
                                      std::pair{ExportOutput::video, std::string_view("Overlay Video")},
                                      std::pair{ExportOutput::click, std::string_view("Click Track")},
                                      std::pair{ExportOutput::framing, std::string_view("Black Bars")}};
};

template <>
struct EnumTexts<ExportScope> {
    static constexpr std::array cases{std::pair{ExportScope::show, std::string_view("Show")},
                                      std::pair{ExportScope::cue, std::string_view("Cue")}};
};
