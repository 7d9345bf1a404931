/*
 * Lists the film codecs and pairs each with a text through an EnumTexts specialization.
 */
#pragma once

#include "CueModel/StoredFormat.h"

#include <array>
#include <string_view>
#include <utility>

// The codec of a film with burnt-in overlays.
enum class FilmExportCodec { h264, hevc, proRes422 };

template <>
struct EnumTexts<FilmExportCodec> {
    // The array does not follow the enum by itself: a new codec needs its pair here.
    static constexpr std::array cases{std::pair{FilmExportCodec::h264, std::string_view("h264")},
                                      std::pair{FilmExportCodec::hevc, std::string_view("hevc")},
                                      std::pair{FilmExportCodec::proRes422, std::string_view("proRes422")}};
};
