#pragma once

#include "Controls/NextTurnRefresh.h"

#include <QWidget>

class AppState;
class InspectorMenu;

// The act picker of a show: a menu "Act" of the show's acts in order that switches the active act.
// It shows nothing without a show and is disabled while the show is exported or saved. The compact
// form (small, 20 high) sits in the show toolbar; the regular one (26 high) in the export panel.
class ActSelector final : public QWidget {
    Q_OBJECT
public:
    ActSelector(AppState& state, bool compact, QWidget* parent = nullptr);

    InspectorMenu* menu() const { return menu_; }
    // Reads the acts and the active act again.
    void refresh();

private:
    AppState& state_;
    InspectorMenu* menu_;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
};
