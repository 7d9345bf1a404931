#pragma once

#include <optional>
#include <string>

class AppState;

// Steps shared by loading a MIDI file, applying a project and closing.
namespace ProjectDocument {

// The first space-separated word of a MIDI file's SMPTE start text; "01:00:00:00" without one.
std::string smpteStartText(const std::optional<std::string>& parserText);

// Where the playhead starts: the earlier of the count-in start and the first content, rounded
// down to a whole second when before 0; otherwise 0.
double cueStartPlayhead(double countInStart, double earliestContent);

// Sets the playhead and its copy to the cue start of the open cue.
void placePlayheadAtCueStart(AppState& app);

} // namespace ProjectDocument
