#pragma once

#include "Controls/StateFollowingView.h"

#include <functional>

class AppState;
class ClickEventsSettingsView;

// The inspector of the cue's click track: a heading and "Done", the cue's click defaults (default
// pulse, volume, downbeat accent) and the click event list, of every event or only the selected
// ones. It narrows to the selection whenever a click event is selected or added.
class ClickInspectorView final : public StateFollowingView {
    Q_OBJECT
public:
    ClickInspectorView(AppState& state, std::function<void()> done, QWidget* parent = nullptr);

    bool selectedOnly();
    // "Click", "Click In", "Pulse Change", "2 Pulse Changes", "3 Click Events".
    QString title();
    ClickEventsSettingsView* eventList() const { return list_; }
    // Stores the downbeat accent as one "Change Downbeat Accent" step (none when unchanged).
    void setAccentDownbeat(bool accent);

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;
    void showEvent(QShowEvent* event) override;

private:
    void decideMode();

    AppState& state_;
    std::function<void()> done_;
    bool showAllEvents_ = true;
    ClickEventsSettingsView* list_ = nullptr;
};
