/*
 * Ties a two-segment control to the show mode of AppState: the binding reads the mode as index 0
 * or 1 and writes the chosen index back. When the mode or the show changes, follow rebuilds the
 * segments and checks again whether a cue can be edited.
 */
#include "Workspace/WorkspaceEditorSelector.h"

#include "Controls/WorkbenchButtons.h"
#include "State/AppState.h"

namespace {

bool cueAvailable(const AppState& state)
{
    const auto& show = state.show();
    const ShowAct* act = show ? show->activeAct() : nullptr;
    return act && !act->cues.empty();
}

} // namespace

WorkspaceEditorSelector::WorkspaceEditorSelector(AppState& state, QWidget* parent)
    : InspectorSegmentedControl(
          Binding<int>{[&state] { return state.isShowPlayback() ? 1 : 0; }, [&state](int index) { state.setFilmMode(index == 1); }},
          {"Cue Editor", "Show Editor"}, cueAvailable(state) ? std::set<int>{} : std::set<int>{0}, parent),
      state_(state)
{
    setObjectName("workspace.mode");
    setAccessibleName("Editor");
    setFixedSize(220, 28);
    for (int i = 0; i < segmentCount(); ++i)
        segment(i)->setFixedHeight(28);
    connect(&state_, &AppState::isShowPlaybackChanged, this, [this] { follow(); });
    connect(&state_, &AppState::showChanged, this, [this] { follow(); });
}

void WorkspaceEditorSelector::follow()
{
    // The set holds the segments that cannot be chosen: {0} blocks "Cue Editor".
    update({"Cue Editor", "Show Editor"}, cueAvailable(state_) ? std::set<int>{} : std::set<int>{0});
}
