#pragma once

#ifndef Q_MOC_RUN
#include "CueModel/StreamerConfig.h"
#endif
#include "Overlay/OverlayTextRenderer.h"

#include <QColor>

#include <memory>
#include <vector>

// Everything the overlay draws apart from the time and the texts: settings, colours and the cue's
// events. A plain value whose event lists are shared and never changed, so a copy is cheap and an
// export thread may draw from it while the state moves on.
struct OverlayScene {
    struct Streamer {
        double punchTime = 0;
        double duration = 0;
        double widthProportion = 0;
        QColor color;   // opaque
        double opacity = 1; // the streamer's own times the overall streamer opacity
    };

    // The drawn streamers of a cue's streamers, each opacity times `overallOpacity`.
    static std::shared_ptr<const std::vector<Streamer>> streamersOf(const std::vector<StreamerConfig>& streamers,
                                                                    double overallOpacity);
    // The same with each streamer's colour already read (`colors` in list order).
    static std::shared_ptr<const std::vector<Streamer>> streamersOf(const std::vector<StreamerConfig>& streamers,
                                                                    const std::vector<QColor>& colors,
                                                                    double overallOpacity);
    // The start times of a list of flashes.
    static std::shared_ptr<const std::vector<double>> startTimes(const std::vector<PunchConfig>& flashes);

    bool transparentBackground = false; // no view background and no picture colour
    bool showCueLayers = true;          // strike zone, streamers and flashes (the cue texts are the caller's)
    QColor previewBackgroundColor = QColor(89, 89, 89);
    bool showBlackBars = true;
    double letterboxRatio = 2.39;
    bool showHitZone = true;
    double hitZoneWidth = 0.015;
    QColor hitZoneColor = Qt::white;
    double hitZoneOpacity = 1;
    bool enableStreamers = true;
    std::shared_ptr<const std::vector<Streamer>> streamers = std::make_shared<std::vector<Streamer>>();
    bool enablePunches = true;
    bool enableFlutters = true;
    std::shared_ptr<const std::vector<double>> punchTimes = std::make_shared<std::vector<double>>();
    std::shared_ptr<const std::vector<double>> flutterTimes = std::make_shared<std::vector<double>>();
    double flashLength = 1.0 / 24; // seconds
    double punchSize = 0.35;
    QColor punchColor = Qt::white;
    double punchOpacity = 1;
};

// The one overlay renderer: the preview, the conductor and floating windows and every export
// frame draw through it. Pure function of its inputs; callable on any thread.
namespace OverlayRenderer {

// Draws the overlay at `time` into a view of `viewSize` (the whole view is 16:9 by contract):
// background, letterbox bars, strike zone, streamers, flashes, then the text layers in order.
void draw(QPainter& painter, const QSizeF& viewSize, const OverlayScene& scene, double time,
          const std::vector<OverlayTextLayer>& texts);
// The same into a new premultiplied ARGB32 image, transparent where nothing is drawn.
QImage image(const QSize& size, const OverlayScene& scene, double time, const std::vector<OverlayTextLayer>& texts);

} // namespace OverlayRenderer
