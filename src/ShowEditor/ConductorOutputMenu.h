#pragma once

#include <QToolButton>

class AppState;
class FloatingOverlayActions;
class QAction;

// "Display Output": the pull-down that opens the conductor and audience windows, keeps the
// conductor window on top and carries the floating overlay's two commands.
class ConductorOutputMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit ConductorOutputMenu(AppState& state, QWidget* parent = nullptr);

    QAction* conductorAction() const { return conductor_; }
    QAction* audienceAction() const { return audience_; }
    QAction* keepOnTopAction() const { return keepOnTop_; }
    FloatingOverlayActions* floatingOverlayActions() const { return floating_; }

private:
    AppState& state_;
    QAction* conductor_;
    QAction* audience_;
    QAction* keepOnTop_;
    FloatingOverlayActions* floating_;
};
