// Every change of a click setting ends here: the timing caches are invalidated and a running cue
// hears the new clicks at once.

#include "Playback/AudioPlaybackEngine.h"
#include "State/AppState.h"

void AppState::refreshClickOut()
{
    ++clickRevision; // wraps to 0 after the largest value
    if (!isPlaying() || installingShowCue)
        return;
    if (isShowPlayback()) {
        rebuildShowClicks();
        audioEngine().replaceClicks(showClickMap, showDuration());
        return;
    }
    if (!showCueLayers())
        return;
    const auto& beats = clickMap();
    scheduledClickMapKey = cachedClickMapKey;
    audioEngine().replaceClicks(beats, totalVideoDuration());
}
