#pragma once

#include "Controls/StateFollowingView.h"

class AppState;
class InspectorMenu;
class InspectorObjectHeader;
class InspectorSegmentedControl;
class InspectorTextField;
class InspectorVolumeControl;
class QLabel;
class ShowTimecodeField;

// The inspector pane of the show and its active act: the show's name, the acts, the act's timing
// (start timecode, frame rate with Match Film, numbering), its reference film and the entry to the
// overlap review. Every change goes through an operation of the state. The act-dependent part is
// built again when the act, the act count or the film's facts change, so an uncommitted entry of
// another act never carries over.
class ShowSettingsView final : public StateFollowingView {
    Q_OBJECT
public:
    explicit ShowSettingsView(AppState& state, QWidget* parent = nullptr);

    ShowTimecodeField* startField() const { return start_; }
    InspectorMenu* frameRateMenu() const { return rate_; }
    QLabel* warningLabel() const { return warning_; }
    // The film's controls; null while the act has no film.
    InspectorSegmentedControl* storagePicker() const { return storage_; }
    InspectorMenu* audioMenu() const { return audio_; }
    InspectorVolumeControl* volumeControl() const { return volume_; }

protected:
    QString shape() override;
    void build(QVBoxLayout* column) override;
    void updated() override;

private:
    AppState& state_;
    InspectorObjectHeader* header_ = nullptr;
    InspectorTextField* actName_ = nullptr;
    ShowTimecodeField* start_ = nullptr;
    InspectorMenu* rate_ = nullptr;
    InspectorSegmentedControl* storage_ = nullptr;
    InspectorMenu* audio_ = nullptr;
    InspectorVolumeControl* volume_ = nullptr;
    QLabel* warning_ = nullptr;
};
