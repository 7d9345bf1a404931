// The one path by which edits store a cue's click events: a named undo step, the new list, fresh clicks.

#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <algorithm>

namespace {

// The undo step's name, from how the new list differs from the one in use.
std::string stepName(const std::vector<ClickEvent>& updated, const std::vector<ClickEvent>& resolved)
{
    if (updated.size() > resolved.size()) {
        for (const auto& event : updated) {
            const bool known = std::any_of(resolved.begin(), resolved.end(),
                                           [&](const ClickEvent& old) { return old.id == event.id; });
            if (!known)
                return event.kind == ClickEvent::Kind::pulse ? "Add Pulse Change" : "Add " + std::string(title(event.kind));
        }
        return "Add " + std::string(title(updated.front().kind));
    }
    if (updated.size() < resolved.size())
        return "Delete Click Events";
    for (std::size_t i = 0; i < updated.size(); ++i)
        if (updated[i].bar != resolved[i].bar || updated[i].beat != resolved[i].beat)
            return "Move Click Events";
    return "Change Click Events";
}

} // namespace

void AppState::replaceClickEvents(const std::vector<ClickEvent>& events, const std::optional<Uuid>& selected)
{
    if (isExporting())
        return;
    auto updated = ClickAutomation::normalized(events);
    if (clickEvents() && *clickEvents() == updated)
        return;
    const auto previous = clickEvents();
    // Each store of clickEvents refreshes the clicks through its observer.
    pushGeneralUndo(
        stepName(updated, resolvedClickEvents()),
        [this, previous] {
            setClickEvents(previous);
            setSelectedClickEventID(std::nullopt);
        },
        [this, updated, selected] {
            setClickEvents(updated);
            setSelectedClickEventID(selected);
        });
    setClickEvents(std::move(updated));
    clearTimelineSelection();
    setSelectedClickEventID(selected);
}

void AppState::removeClickEvents(const IDSet& ids)
{
    if (!DocumentEditing::requestCommit())
        return;
    auto remaining = resolvedClickEvents();
    std::erase_if(remaining, [&ids](const ClickEvent& event) { return ids.contains(event.id); });
    replaceClickEvents(remaining, std::nullopt);
}
