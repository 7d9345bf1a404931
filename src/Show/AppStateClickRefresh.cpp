// Every change of a click setting ends here: the timing caches are invalidated and a running cue
// hears the new clicks at once.

#include "Playback/AudioPlaybackEngine.h"
#include "State/AppState.h"

void AppState::refreshClickOut()
{
    ++clickRevision; // wraps to 0 after the largest value
    if (!isPlaying() || installingShowCue)
        return;
    // Show playback hands over the act's own schedule from the show code.
    if (isShowPlayback())
        return;
    // The cue's layers are shown: a cue is loaded and, with a show open, the playhead is before its end.
    if (!midiParser() || (show() && playheadPosition() >= totalVideoDuration()))
        return;
    const auto& beats = clickMap();
    scheduledClickMapKey = cachedClickMapKey;
    audioEngine().replaceClicks(beats, totalVideoDuration());
}
