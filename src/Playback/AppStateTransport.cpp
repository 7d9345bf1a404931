// The transport members of the state that the document verbs use.

#include "State/AppState.h"

#include <cmath>

void AppState::stopAndRewind()
{
    setIsPlaying(false);
}

void AppState::setPlayheadPosition(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    _playheadPosition = seconds;
    playheadPublisher_.send(seconds);
    playheadTime = seconds;
}
