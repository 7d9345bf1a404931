#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppState;
class InspectorMenu;
class InspectorObjectHeader;
class QLabel;
class ShowTimecodeField;

// The inspector block that names the open cue and fixes where it starts: its name, its start
// timecode (confirming an estimated start) and, without a show, the cue's own frame rate and
// numbering. Built again when another cue is opened, so an uncommitted entry never carries over.
class CueIdentitySettings final : public QWidget {
    Q_OBJECT
public:
    explicit CueIdentitySettings(AppState& state, QWidget* parent = nullptr);

    ShowTimecodeField* startField() const { return start_; }
    InspectorMenu* frameRateMenu() const { return rate_; }
    QLabel* placementNote() const { return note_; }
    void updateNow();

private:
    QString structure() const;
    void rebuild();
    void refreshValues();

    AppState& state_;
    QPointer<QWidget> body_;
    QString builtStructure_;
    bool pending_ = false;
    InspectorObjectHeader* header_ = nullptr;
    ShowTimecodeField* start_ = nullptr;
    InspectorMenu* rate_ = nullptr;
    QLabel* note_ = nullptr;
};
