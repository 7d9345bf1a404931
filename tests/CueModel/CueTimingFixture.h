#pragma once

#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A cue at `bpm` in numerator/denominator whose music lasts `quarterNotes` (whole bars).
inline AppState::ParserRef plainCue(double bpm = 120, int numerator = 4, int denominator = 4, double quarterNotes = 16)
{
    return parsedCue(
        plainCueMidi({.quarterNotes = quarterNotes, .bpm = bpm, .numerator = numerator, .denominator = denominator}));
}

// A state that never touches the user's environment.
class CueTimingTest : public ::testing::Test {
protected:
    AppState app{false};
};

} // namespace velmora::test
