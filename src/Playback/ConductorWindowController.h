#pragma once

#include "Playback/ReferenceVideo.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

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
    // without one), or beside the other output window `beside` on that window's screen; above
    // normal windows when `floating`, then full screen when asked. The caller enables the output
    // and synchronises the film.
    ConductorWindowController(AppState& state, QScreen* screen, bool floating, bool fullscreen,
                              ReferenceVideo::Output output, QWidget* beside = nullptr, QObject* parent = nullptr);
    ~ConductorWindowController() override;

    ReferenceVideo::Output output() const { return output_; }
    // The platform window; none once it has gone.
    QWidget* window() const { return window_.data(); }

    // "Velmora — Conductor" / "Velmora — Audience"; "display.conductor" / "display.audience".
    static QString title(ReferenceVideo::Output output);
    static QString identifier(ReferenceVideo::Output output);

    // Where a window of `size` goes beside the window framed by `other` inside `area`: to its
    // right, else to its left; where neither side has room but the two fit side by side, the pair
    // is centred and `other` moves too; where they cannot fit, the window takes the side with
    // more room, overlapping as little as the area allows.
    struct Placement {
        QPoint window;
        std::optional<QPoint> other;
    };
    static Placement besidePlacement(const QRect& area, const QRect& other, const QSize& size);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    ReferenceVideo::Output output_;
    QPointer<ReferenceVideo> referenceVideo_;
    QPointer<QWidget> window_;
};
