// The reference-film members of the state.

#include "Playback/ReferenceVideo.h"
#include "State/AppState.h"

double AppState::filmTime() const
{
    return isShowPlayback() ? showPosition : selectedCueFilmStart() + playheadPosition();
}
