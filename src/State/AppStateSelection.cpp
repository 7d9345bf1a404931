// Selection operations of the state shared by the timeline and the document verbs.

#include "State/AppState.h"

void AppState::clearTimelineSelection()
{
    // An empty click selection is what clearing the selected click event means.
    setClickSelection(OrderedSelection<Uuid>{});
    setSelectedStreamerIDs({});
    setSelectedPunchIDs({});
    setSelectedFlutterIDs({});
}
