#pragma once

#include <QWidget>

#include <functional>

class QSlider;
class WorkbenchInlineButton;

// The compact bar of timeline navigation: Follow Playhead, Zoom Out, the zoom slider, Zoom In,
// Zoom to Selection and Zoom to Fit. It keeps no state: the owner says what to show and answers
// the actions. The slider runs from 0 (the widest view) to 1 (the closest).
class TimelineNavigationControls : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> toggleFollow;
        std::function<void(double)> setZoom;
        std::function<void()> fit;
        std::function<void()> focusSelection;
        std::function<void()> zoomOut;
        std::function<void()> zoomIn;
    };
    struct Shown {
        bool follow = true;
        double zoom = 0;
        bool showsSlider = true;
        bool canFocusSelection = false;
        QString zoomValue;
    };

    explicit TimelineNavigationControls(Actions actions, QWidget* parent = nullptr);
    void show(const Shown& shown);

    WorkbenchInlineButton* followButton() const { return follow_; }
    WorkbenchInlineButton* zoomOutButton() const { return zoomOut_; }
    WorkbenchInlineButton* zoomInButton() const { return zoomIn_; }
    WorkbenchInlineButton* selectionButton() const { return selection_; }
    WorkbenchInlineButton* fitButton() const { return fit_; }
    QSlider* slider() const { return slider_; }

private:
    Actions actions_;
    WorkbenchInlineButton* follow_;
    WorkbenchInlineButton* zoomOut_;
    QSlider* slider_;
    WorkbenchInlineButton* zoomIn_;
    WorkbenchInlineButton* selection_;
    WorkbenchInlineButton* fit_;
};
