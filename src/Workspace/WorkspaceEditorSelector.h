#pragma once

#include "Controls/InspectorSegmentedControl.h"

class AppState;

// The "Cue Editor" / "Show Editor" switch of the show toolbar, 220 x 28. Segment 1 is the show
// editor mode; choosing a segment asks open editors to commit first and then sets the mode, and the
// switch shows the mode the state holds afterwards. "Cue Editor" can be chosen only while the
// active act has a cue. A mouse click never leaves the keyboard on the switch; Left and Right
// choose while it has the keyboard.
class WorkspaceEditorSelector final : public InspectorSegmentedControl {
    Q_OBJECT

public:
    explicit WorkspaceEditorSelector(AppState& state, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {220, 28}; }

private:
    void follow();

    AppState& state_;
};
