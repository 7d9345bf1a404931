#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class AppState;
class FilmView;

// The picture area at the top of the main window's centre column: the largest 16:9 rectangle that
// fits with a margin, showing the reference film with the overlay preview laid over it, on the
// window's surface colour.
class PictureWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit PictureWorkspace(AppState& state, QWidget* parent = nullptr);

    // The picture in an area of `size`: a margin of min(half the shorter side, 16) on every side,
    // then the largest centred 16:9 rectangle; 0 x 0 when nothing fits.
    static QRectF pictureRect(QSizeF size);

    FilmView* filmView() const { return film_; }
    // The layer over the film that holds the overlay preview, clipped with it to the picture.
    QWidget* overlayHost() const { return overlay_; }
    // Puts a view over the film, filling the picture rectangle (the overlay preview).
    void setOverlayView(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPlayers();

    AppState& state_;
    QWidget* picture_ = nullptr;
    FilmView* film_ = nullptr;
    QWidget* overlay_ = nullptr;
};
