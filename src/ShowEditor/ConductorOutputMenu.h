#pragma once

#include <QObject>
#include <QToolButton>

class AppState;
class FloatingOverlayActions;
class QAction;
class QMenu;

// The items of "Display Output", added to a menu: open (or, while it is open, close) the conductor
// window, the same for the audience window, keep the conductor window on top, then the floating
// overlay's two commands. Titles follow the windows each time the menu opens. Each item's id is
// `idPrefix` + ".conductor", ".audience", ".keepConductorOnTop" and the overlay's own ids.
class ConductorOutputActions final : public QObject {
    Q_OBJECT
public:
    ConductorOutputActions(AppState& state, QMenu& menu, const QString& idPrefix);

    QAction* conductorAction() const { return conductor_; }
    QAction* audienceAction() const { return audience_; }
    QAction* keepOnTopAction() const { return keepOnTop_; }
    FloatingOverlayActions* floatingOverlayActions() const { return floating_; }
    void refresh();

private:
    AppState& state_;
    QAction* conductor_;
    QAction* audience_;
    QAction* keepOnTop_;
    FloatingOverlayActions* floating_;
};

// "Display Output": the show toolbar's pull-down with those items.
class ConductorOutputMenu final : public QToolButton {
    Q_OBJECT
public:
    explicit ConductorOutputMenu(AppState& state, QWidget* parent = nullptr);

    QAction* conductorAction() const { return actions_->conductorAction(); }
    QAction* audienceAction() const { return actions_->audienceAction(); }
    QAction* keepOnTopAction() const { return actions_->keepOnTopAction(); }
    FloatingOverlayActions* floatingOverlayActions() const { return actions_->floatingOverlayActions(); }

private:
    ConductorOutputActions* actions_;
};
