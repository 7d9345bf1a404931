#pragma once

#include <QWidget>

class AppState;
class InspectorMenu;

// The drop-frame choice of the act (or of the open cue without a show); present only at the two
// rates that have drop-frame numbering.
class TimecodeNumberingControl final : public QWidget {
    Q_OBJECT
public:
    explicit TimecodeNumberingControl(AppState& state, QWidget* parent = nullptr);
    InspectorMenu* menu() const { return menu_; }

private:
    void refresh();

    AppState& state_;
    InspectorMenu* menu_ = nullptr;
};
