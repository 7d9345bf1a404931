#pragma once

#include "Platform/Cancellable.h"

#include <QPointer>
#include <QWidget>

class AppState;
class FilmView;
class ReferenceVideo;
class VisualizerPreviewView;

// The picture of an output: black, the film while the film position lies inside the film, and
// (conductor only) the overlay over it, fitted 16:9 into the widget. It follows the playhead and
// film-time subjects, so the film appears and goes as the position enters and leaves the film.
class OutputCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Picture { main, conductor, audience };

    OutputCanvas(AppState& state, ReferenceVideo& video, Picture picture, bool overlay, QWidget* parent = nullptr);

    // The last time either subject delivered.
    double time() const { return time_; }
    // The film position the picture follows: the show position in show playback, else the cue's film time.
    double filmPosition() const;
    FilmView* filmView() const { return film_; }
    // Null for the audience picture.
    VisualizerPreviewView* overlay() const { return overlay_; }
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    AppState& state_;
    QPointer<ReferenceVideo> video_;
    Picture picture_;
    FilmView* film_;
    VisualizerPreviewView* overlay_ = nullptr;
    double time_ = 0;
    bool refreshPending_ = false;
    Cancellable playheadSubscription_;
    Cancellable filmTimeSubscription_;
};

// The conductor window's picture (or, with `conductorOutput` false, the main window's).
class ConductorCanvas : public OutputCanvas {
    Q_OBJECT
public:
    ConductorCanvas(AppState& state, ReferenceVideo& video, bool conductorOutput, QWidget* parent = nullptr)
        : OutputCanvas(state, video, conductorOutput ? Picture::conductor : Picture::main, true, parent)
    {
    }
};

// The audience window's picture: the film alone.
class AudienceCanvas : public OutputCanvas {
    Q_OBJECT
public:
    AudienceCanvas(AppState& state, ReferenceVideo& video, QWidget* parent = nullptr)
        : OutputCanvas(state, video, Picture::audience, false, parent)
    {
    }
};
