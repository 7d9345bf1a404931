#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class AppState;
class ConductorCanvas;
class FilmView;
class PreviewOverlayEditor;
class QLabel;
class VisualizerPreviewView;
class WorkbenchButton;
class WorkspacePresentation;

// The picture area at the top of the main window's centre column: the largest 16:9 rectangle that
// fits with a margin, showing the conductor picture (the reference film inside its length, the
// overlay over it, with the layers the state allows) on the window's surface colour. While the active act of an open show has neither cues nor a film, it
// offers to link one.
class PictureWorkspace : public QWidget {
    Q_OBJECT
public:
    PictureWorkspace(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    // The picture in an area of `size`: a margin of min(half the shorter side, 16) on every side,
    // then the largest centred 16:9 rectangle; 0 x 0 when nothing fits.
    static QRectF pictureRect(QSizeF size);

    ConductorCanvas* canvas() const { return canvas_; }
    FilmView* filmView() const;
    VisualizerPreviewView* preview() const;
    PreviewOverlayEditor* overlayEditor() const { return editor_; }
    // "No Reference Film" with "Link Film…", over the picture.
    QWidget* placeholder() const { return placeholder_; }
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followState();

    AppState& state_;
    QWidget* picture_ = nullptr;
    ConductorCanvas* canvas_ = nullptr;
    WorkspacePresentation& presentation_;
    PreviewOverlayEditor* editor_ = nullptr;
    QWidget* placeholder_ = nullptr;
};
