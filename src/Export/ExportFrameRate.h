#pragma once

#include <optional>
#include <string>

// The frame rate of an export that follows its source film, and the text the panel and file names show.
namespace ExportFrameRate {

// The film's measured rate when usable, else the project's, snapped to the nominal rate it lies
// within 0.005 of (24000/1001 gives 23.976); any other usable rate stands, anything else gives 24.
double source(std::optional<double> movie, double project);

// "24 fps", "23.976 fps", "29.97 fps": three decimals without trailing zeros.
std::string label(double rate);

} // namespace ExportFrameRate
