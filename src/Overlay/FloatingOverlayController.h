#pragma once

#ifndef Q_MOC_RUN
#include "Overlay/FloatingOverlayPlacement.h"
#include "Platform/Uuid.h"
#endif
#include "Show/LiveDisplay.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class AppState;
class QKeyEvent;
class FloatingOverlayCanvas;
class UserDefaults;

// The frameless panel the floating overlay is drawn in: a stay-on-top tool window that never takes
// the keyboard focus and is transparent around the canvas.
class FloatingOverlayPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingOverlayPanel(QWidget* content);
};

// Everything behind the floating overlay: the panel, its placement per display, the lock, the
// mouse drag, the placement editor window and a notice for the user. Main thread only; `changed`
// is sent after every change the views show.
class FloatingOverlayController : public QObject {
    Q_OBJECT
public:
    using DisplaySource = std::function<std::vector<LiveDisplay>()>;
    // The whole frame of a display's screen in global coordinates.
    using FrameSource = std::function<QRectF(const LiveDisplay&)>;

    // `preferences` is where placements are kept; without one the standard user defaults are used
    // when the state has its user environment, and nothing is stored otherwise.
    explicit FloatingOverlayController(AppState& app, UserDefaults* preferences = nullptr,
                                       DisplaySource connectedDisplays = {}, FrameSource screenFrame = {});
    ~FloatingOverlayController() override;

    static constexpr const char* noticeDisplayLost = "Overlay hidden: display disconnected.";
    static constexpr const char* noticeNoDisplay = "Connect a display to show the overlay.";
    static constexpr int controlsWidth = 420;

    bool isVisible() const { return isVisible_; }
    bool isLocked() const { return isLocked_; }
    const FloatingOverlayPlacement& placement() const { return placement_; }
    const std::vector<LiveDisplay>& displays() const { return displays_; }
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    const std::map<std::string, std::string>& placementErrors() const { return placementErrors_; }
    // A field's validation message under "X", "Y" or "Width"; none removes it.
    void setPlacementError(const std::string& key, std::optional<std::string> message);
    const Uuid& draftGeneration() const { return draftGeneration_; }
    const FloatingOverlayPlacements& remembered() const { return remembered_; }
    QWidget* window() const { return window_.data(); }
    QWidget* controlsWindow() const { return controlsWindow_.data(); }
    bool isDragging() const { return dragOrigin_.has_value(); }

    // There is something to show: the state lives, no export runs, and a show or a cue is open.
    bool available() const;
    // The display of the placement, else the first connected one.
    std::optional<LiveDisplay> display() const;
    QRectF frameOf(const LiveDisplay& display) const;

    void refreshDisplays();
    void show();
    void hide();
    // Hides it, or shows it locked.
    void toggleVisibility();
    void setLocked(bool locked);

    // The placement surface's drag: deltas in global points measured from the drag start.
    bool beginDrag();
    void moveDrag(QPointF delta, bool resizing, const std::optional<LiveDisplay>& target);
    // The mouse went up: the drag's placement is kept.
    void endDrag();
    void finishDrag(bool cancelled);

    // Fits `frame` onto the display (the current one without `display`) and takes it as the placement.
    void setFrame(const QRectF& frame, const std::optional<LiveDisplay>& display, bool persist);
    void savePlacement();
    void selectDisplay(const std::string& displayID);
    void center();
    void fitDisplay();
    // Moves by one point (ten when coarse) for the arrow keys.
    void nudge(int key, bool coarse);
    void showControls();
    void closeAll();
    // Every open field commits and no field error stands; a refusal beeps.
    bool commitPlacement();
    // Escape with field errors: drops them and the fields' pending entries.
    void discardFieldEntries();
    // The editor's height: 400, 44 more with a field error, 54 more with a notice.
    int controlsHeight() const;
    // The editor's own keys: Escape during a drag or with field errors, arrows to nudge. True when used.
    bool handleControlsKey(const QKeyEvent& key);

signals:
    void changed();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateControlsSize();
    void controlsClosed();
    static bool controlOwnsKeys(const QWidget* focused);
    void applyLock();
    void watchScreens();
    void followAvailability();
    QRectF currentDisplayFrame() const;
    void setPlacement(const FloatingOverlayPlacement& placement);

    QPointer<AppState> app_;
    UserDefaults* preferences_ = nullptr;
    DisplaySource connectedDisplays_;
    FrameSource screenFrame_;

    bool isVisible_ = false;
    bool isLocked_ = false;
    FloatingOverlayPlacement placement_;
    std::vector<LiveDisplay> displays_;
    std::optional<std::string> notice_;
    std::map<std::string, std::string> placementErrors_;
    Uuid draftGeneration_ = Uuid::random();
    FloatingOverlayPlacements remembered_;
    QPointer<QWidget> window_;
    QPointer<QWidget> controlsWindow_;
    std::optional<FloatingOverlayPlacement> dragOrigin_;
    std::optional<QRectF> dragFrame_;
    bool wasAvailable_ = false;
};
