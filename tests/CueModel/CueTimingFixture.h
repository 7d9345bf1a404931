#pragma once

#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A cue at `bpm` in numerator/denominator whose music lasts `quarterNotes` (whole bars).
inline AppState::ParserRef plainCue(double bpm = 120, int numerator = 4, int denominator = 4, double quarterNotes = 16)
{
    return parsedCue(
        plainCueMidi({.quarterNotes = quarterNotes, .bpm = bpm, .numerator = numerator, .denominator = denominator}));
}

// The names of the state's undo steps, oldest first.
inline std::vector<std::string> undoStepNames(const AppState& state)
{
    std::vector<std::string> names;
    for (const auto& step : state.undoStack())
        names.push_back(step.name());
    return names;
}

// A state that never touches the user's environment.
class CueTimingTest : public ::testing::Test {
protected:
    AppState app{false};
};

} // namespace velmora::test
