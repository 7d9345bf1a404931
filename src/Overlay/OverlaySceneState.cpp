#include "Overlay/OverlaySceneState.h"

#include "Overlay/RenderingConstants.h"
#include "State/AppState.h"

namespace {

std::shared_ptr<const std::vector<double>> startTimes(const std::vector<PunchConfig>& flashes)
{
    auto times = std::make_shared<std::vector<double>>();
    times->reserve(flashes.size());
    for (const PunchConfig& flash : flashes)
        times->push_back(flash.punchTime);
    return times;
}

} // namespace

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
    auto streamers = std::make_shared<std::vector<OverlayScene::Streamer>>();
    for (const StreamerConfig& streamer : state.activeStreamers())
        streamers->push_back({streamer.punchTime, streamer.duration, streamer.widthProportion, toQColor(streamer.color),
                              streamer.opacity * state.streamerOpacity()});
    scene.streamers = std::move(streamers);
    scene.enablePunches = state.enablePunches();
    scene.enableFlutters = state.enableFlutters();
    scene.punchTimes = startTimes(state.punchFlashes());
    scene.flutterTimes = startTimes(state.flutterFlashes());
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
        auto shown = snapshot->textLayers(showTime(state));
        layers.insert(layers.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
    }
    return layers;
}

} // namespace OverlaySceneState
