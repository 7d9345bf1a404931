#pragma once

#include "Overlay/OverlayScene.h"
#include "Platform/Cancellable.h"

#include <QWidget>

#include <optional>

class AppState;

// The on-screen overlay canvas: what the conductor sees at the playhead, kept at 16:9 inside
// whatever it is given. It follows the playhead subject and redraws on every state change; the
// mouse passes through it to whatever lies above or below.
class VisualizerPreviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr double aspectRatio = 16.0 / 9.0;

    VisualizerPreviewView(AppState& state, bool transparentBackground, bool showCueLayers, QWidget* parent = nullptr);

    bool transparentBackground() const { return transparentBackground_; }
    void setTransparentBackground(bool transparent);
    bool showCueLayers() const { return showCueLayers_; }
    void setShowCueLayers(bool show);
    // The last time the playhead subject delivered.
    double playheadTime() const { return playheadTime_; }
    // The 16:9 rectangle the canvas occupies, centred in the view.
    QRectF canvasRect() const;
    // What the canvas draws now, as the renderer takes it.
    OverlayScene scene();
    std::vector<OverlayTextLayer> texts();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    bool transparentBackground_;
    bool showCueLayers_;
    double playheadTime_ = 0;
    std::optional<OverlayScene> scene_; // rebuilt on the first paint after a state change
    Cancellable playheadSubscription_;
};
