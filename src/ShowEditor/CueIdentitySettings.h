#pragma once

#include "Controls/StateFollowingView.h"

class AppState;
class InspectorMenu;
class InspectorObjectHeader;
class QLabel;
class ShowTimecodeField;

// The inspector block that names the open cue and fixes where it starts: its name, its start
// timecode (confirming an estimated start) and, without a show, the cue's own frame rate and
// numbering. Built again when another cue is opened, so an uncommitted entry never carries over.
class CueIdentitySettings final : public StateFollowingView {
    Q_OBJECT
public:
    explicit CueIdentitySettings(AppState& state, QWidget* parent = nullptr);

    ShowTimecodeField* startField() const { return start_; }
    InspectorMenu* frameRateMenu() const { return rate_; }
    QLabel* placementNote() const { return note_; }

protected:
    QString shape() override;
    void build(QVBoxLayout* column) override;
    void updated() override;

private:
    AppState& state_;
    InspectorObjectHeader* header_ = nullptr;
    ShowTimecodeField* start_ = nullptr;
    InspectorMenu* rate_ = nullptr;
    QLabel* note_ = nullptr;
};
