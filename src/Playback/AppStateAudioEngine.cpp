// The state's click engine, made on first use.

#include "Playback/AudioPlaybackEngine.h"
#include "State/AppState.h"

AudioPlaybackEngine& AppState::audioEngine()
{
    if (!audioEngineStorage)
        audioEngineStorage = std::make_shared<AudioPlaybackEngine>(usesUserEnvironment);
    return *audioEngineStorage;
}

void AppState::prewarmAudioEngineIfNeeded()
{
    if (hasPrewarmedAudioEngine)
        return;
    // Set once and not cleared here, so a second call leaves the engine alone; later volume and
    // accent changes reach it another way, for example in startPlayback.
    hasPrewarmedAudioEngine = true;
    auto& engine = audioEngine();
    engine.setVolume(clickVolume());
    engine.setAccentDownbeat(accentDownbeat());
}
