#pragma once

#include "Controls/StateFollowingView.h"

class AppState;
class WorkspacePresentation;

// The document page of the inspector while a cue is open: the cue's name, start and frame rate,
// its timing numbers (its first bar, count-in clicks and post-roll), each change one named undo
// step, and the way to the click page.
class ProjectSettingsView final : public StateFollowingView {
    Q_OBJECT
public:
    ProjectSettingsView(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    // The stored forms of a typed or stepped value: bars round halves away from zero, count-in
    // clicks round the same way and stay within 0 to 64.
    static int startingBarFrom(double value);
    static int countInBeatsFrom(double value);

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;

private:
    AppState& state_;
    WorkspacePresentation& presentation_;
};
