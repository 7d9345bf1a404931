#pragma once

#include <functional>

// The stages of opening a film that a cancel stops. Each works in bounded units (one read from the disk, one
// hint to the kernel, one step of building the movie's tables or of decoding a kept index) and asks for the cancel before every unit, so a
// cancelled opening ends within one unit of each of its threads.
enum class OpeningStage {
    walk,         // the index's own walk over the film
    firstPicture, // the walk over the film's opening for its first picture
    readAhead,    // the readers walking clusters ahead of the index
    hints,        // the hints that fetch the pages of the clusters the Cues name
    fetchAhead,   // the large reads that fetch a dense film ahead of the walk
    header,       // building the synthesized movie's header
    input,        // FFmpeg opening an input of the film
    storedIndex,  // reading and decoding the index kept from an earlier run
};

namespace OpeningStages {

// Tests: when set, runs on the stage's thread at the start of every unit of work, once the stage has found its
// opening not cancelled. Set it only while no film is being opened.
inline std::function<void(OpeningStage)> unitHook;

inline void unit(OpeningStage stage)
{
    if (unitHook)
        unitHook(stage);
}

} // namespace OpeningStages
