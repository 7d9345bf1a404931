#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <string_view>
#include <utility>

// How a show keeps a reference film: where it is, or copied into the show package.
enum class VideoStorage { linked, embedded };

template <>
struct EnumTexts<VideoStorage> {
    using E = VideoStorage;
    static constexpr std::array cases{std::pair{E::linked, std::string_view("linked")},
                                      std::pair{E::embedded, std::string_view("embedded")}};
};
