#pragma once

#include <vector>

// The one click waveform: a 7 ms pulse in the manner of a hardware click-track generator.
namespace UREIClickSynthesis {

// Mono samples within -1...1; the plain beat is the downbeat scaled by 0.82. Same arguments, same samples.
std::vector<float> generateClick(double sampleRate, bool isDownbeat, double amplitude);

} // namespace UREIClickSynthesis
