/*
 * Reads the application state into plain values that the overlay renderer can draw from. The
 * settings and event lists go into one scene, while the texts are gathered separately for the
 * current show time. Each call reads the state afresh, so a change shows once the caller asks
 * again.
 */
#include "Overlay/OverlaySceneState.h"

#include "Overlay/RenderingConstants.h"
#include "State/AppState.h"

namespace OverlaySceneState {

OverlayScene scene(AppState& state, bool transparentBackground, bool showCueLayers)
{
    OverlayScene scene;
    scene.transparentBackground = transparentBackground;
    scene.showCueLayers = showCueLayers;
    scene.previewBackgroundColor = state.previewBackgroundColor();
    scene.showBlackBars = state.showBlackBars();
    scene.letterboxRatio = AppStateTypes::aspectRatio(state.letterboxAspectRatio());
    scene.showHitZone = state.showHitZone();
    scene.hitZoneWidth = state.hitZoneWidth();
    scene.hitZoneColor = state.hitZoneColor();
    scene.hitZoneOpacity = state.hitZoneOpacity();
    scene.enableStreamers = state.enableStreamers();
    // Streamers and colours are paired by position, so both lists must describe the same cue in
    // the same order.
    scene.streamers = OverlayScene::streamersOf(state.activeStreamers(), state.streamerColors(), state.streamerOpacity());
    scene.enablePunches = state.enablePunches();
    scene.enableFlutters = state.enableFlutters();
    scene.punchTimes = OverlayScene::startTimes(state.punchFlashes());
    scene.flutterTimes = OverlayScene::startTimes(state.flutterFlashes());
    scene.flashLength = RenderingConstants::flashLength(state.punchDurationMS(),
                                                        AppStateTypes::rawValue(state.projectFrameRate()));
    scene.punchSize = state.punchSize();
    scene.punchColor = state.punchColor();
    scene.punchOpacity = state.punchOpacity();
    return scene;
}

double showTime(const AppState& state)
{
    return state.isShowPlayback() ? state.showPosition : state.selectedCueFilmStart() + state.playheadPosition();
}

std::vector<OverlayTextLayer> texts(AppState& state, bool showCueLayers)
{
    std::vector<OverlayTextLayer> layers;
    if (showCueLayers)
        layers = state.cueTextLayers();
    if (const auto snapshot = state.showOverlaySnapshot()) {
        // The layers are a local result, so they can be moved out. They go after the cue's texts
        // and are therefore drawn over them.
        auto shown = snapshot->textLayers(showTime(state));
        layers.insert(layers.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
    }
    return layers;
}

} // namespace OverlaySceneState
