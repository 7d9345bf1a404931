#pragma once

#include "Playback/ReferenceVideo.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class QScreen;

// Owns one output window: the conductor's (the film with the overlay) or the audience's (the film
// alone). Closing the window disables its output on the film owner; the window object survives
// closing, so a later open request finds it hidden and builds a new controller.
class ConductorWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 960;
    static constexpr int defaultHeight = 540;

    // Builds, places and shows the window: centred on `screen`'s available area (on its own screen
    // without one), above normal windows when `floating`, then full screen when asked. The caller
    // enables the output and synchronises the film.
    ConductorWindowController(AppState& state, QScreen* screen, bool floating, bool fullscreen,
                              ReferenceVideo::Output output, QObject* parent = nullptr);
    ~ConductorWindowController() override;

    ReferenceVideo::Output output() const { return output_; }
    // The platform window; none once it has gone.
    QWidget* window() const { return window_.data(); }

    // "Velmora — Conductor" / "Velmora — Audience"; "display.conductor" / "display.audience".
    static QString title(ReferenceVideo::Output output);
    static QString identifier(ReferenceVideo::Output output);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    ReferenceVideo::Output output_;
    QPointer<ReferenceVideo> referenceVideo_;
    QPointer<QWidget> window_;
};
