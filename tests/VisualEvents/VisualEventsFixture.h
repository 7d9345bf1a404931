#pragma once

#include "CueModel/CueTimingFixture.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {

// A state outside the user's environment with a cue at 120 bpm in 4/4 (beats every 0.5 s, bars
// every 2 s, 16 s of music) loaded, snapping on in bars-and-beats display.
class VisualEventsTest : public ::testing::Test {
protected:
    VisualEventsTest()
    {
        app.setMidiParser(plainCue(120, 4, 4, 32));
        app.setMidiFileURL(AppState::Path("/cues/cue.mid"));
    }

    std::vector<std::string> undoNames() const { return undoStepNames(app); }

    AppState app{false};
};

} // namespace velmora::test
