#pragma once

#include "Overlay/OverlayScene.h"

class AppState;

// The overlay as the state describes it now, for the on-screen canvases. Main thread.
namespace OverlaySceneState {

// The settings and the cue's events; the flash length from the project rate.
OverlayScene scene(AppState& state, bool transparentBackground, bool showCueLayers);
// The cue's texts (when its layers apply), then the show's texts at the show time.
std::vector<OverlayTextLayer> texts(AppState& state, bool showCueLayers);
// Where the show texts are evaluated: the show position in show playback, else the film time of the playhead.
double showTime(const AppState& state);

} // namespace OverlaySceneState
