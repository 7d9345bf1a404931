#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QWidget;

// Keeps the main window's frame between launches under "VelmoraMainWindow" and keeps it sensible
// on the current screen: at least 1100 x 640 (the visible screen when smaller), never larger than
// the visible screen, and moved in just far enough to lie wholly on it, title bar and borders
// included (fitted again once the window manager has framed it). (The minimum size the user
// can drag it to is the workspace's, which depends on what is open.)
class WindowFrameRestorer : public QObject {
    Q_OBJECT

public:
    static constexpr const char* frameKey = "VelmoraMainWindow Frame";

    // Restores the saved frame (when there is one), fits the window and follows its moves from now on.
    explicit WindowFrameRestorer(QWidget& window);

    // The frame to use for `current` on that screen.
    static QRect fittedFrame(const QRect& current, const QRect& visible);

    // Fits the window to its screen now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();

    QPointer<QWidget> window_;
    QMargins fittedMargins_; // the frame's margins when it was last fitted
    QSize fittedSize_;       // the client size it was last fitted to
    QTimer saveTimer_;       // a burst of moves is written once
};
