/*
 * Settles on one usable frame rate from the film's or the project's, and turns a rate into display
 * text.
 */
#include "Export/ExportFrameRate.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace ExportFrameRate {

double source(std::optional<double> movie, double project)
{
    const double candidate = movie && std::isfinite(*movie) && *movie > 0 ? *movie : project;
    // Each pair holds the rate to compare with and the value to return. The closest two, 23.976
    // and 24, lie 0.024 apart, so their 0.005 windows cannot overlap.
    static constexpr std::array<std::pair<double, double>, 8> nominal{{{24000.0 / 1001, 23.976},
                                                                       {24, 24},
                                                                       {25, 25},
                                                                       {30000.0 / 1001, 29.97},
                                                                       {30, 30},
                                                                       {50, 50},
                                                                       {60000.0 / 1001, 59.94},
                                                                       {60, 60}}};
    for (const auto& [tested, result] : nominal)
        if (std::fabs(candidate - tested) < 0.005)
            return result;
    // NaN fails every comparison above and ends up here, as do zero and infinity.
    return std::isfinite(candidate) && candidate > 0 ? candidate : 24;
}

std::string label(double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string digits = text;
    // Trailing zeros go, and then a bare decimal point.
    if (digits.find('.') != std::string::npos) {
        // The decimal point stops this loop: 30.000 becomes "30." and then 30, never 3, while
        // 23.976 stays whole.
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (!digits.empty() && digits.back() == '.')
            digits.pop_back();
    }
    return digits + " fps";
}

} // namespace ExportFrameRate
