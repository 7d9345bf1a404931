// The parts of the export reviews that read and write the delivery choices: which cues wait for
// their start review, and putting a paused export's choices back.

#include "ExportWorkflow/CueStartReview.h"

#include "Show/ShowTimecode.h"
#include "State/AppState.h"

#include <algorithm>

void PausedExport::restoreSettings(AppState& state) const
{
    state.setExportScope(scope);
    state.setExportOutput(output);
    state.setExportAllCues(allCues); // its observer may store the act's batch settings
    state.setExportAllActs(allActs);
    // Last, so the remembered choices win over whatever the scope's own settings brought in.
    if (state.deliverySettings() != settings)
        state.setDeliverySettings(settings);
}

std::optional<ExportStartReview> ExportStartReview::make(AppState& state, const Uuid& firstCueID)
{
    if (!state.show() || !state.show()->activeAct())
        return std::nullopt;
    const std::vector<ShowCue> needing = state.deliveryCuesNeedingStartReview();
    const auto listed = [&](const Uuid& id) {
        return std::any_of(needing.begin(), needing.end(), [&](const ShowCue& cue) { return cue.id == id; });
    };
    if (!listed(firstCueID))
        return std::nullopt;

    ExportStartReview review;
    review.paused = PausedExport::capture(state);
    for (const ShowAct& act : state.show()->acts) {
        std::vector<std::pair<double, const ShowCue*>> flagged;
        for (const ShowCue& cue : act.cues)
            if (listed(cue.id))
                flagged.emplace_back(ShowTimecode::seconds(cue.project.smpteTimecode, act.frameRate).value_or(0), &cue);
        std::stable_sort(flagged.begin(), flagged.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second->id.toString() < b.second->id.toString();
        });
        for (const auto& [start, cue] : flagged)
            review.cueIDs.push_back(cue->id);
    }
    review.currentCueID = firstCueID;
    return review;
}

bool PausedExport::restore(AppState& state) const
{
    if (!mayChangeDocument(state) || !cueIsLoaded(state) || !restoreActAndCue(state))
        return false;
    restoreSettings(state);
    return true;
}

bool ExportStartReview::restoreDelivery(AppState& state) const
{
    return isValid(state) && paused.restore(state);
}

