// The export scope of the state and the export choices that govern it.

#include "State/AppState.h"

// Needs an open show as well as the show scope, so without a show the choice counts for nothing.
bool AppState::isShowExport() const { return show().has_value() && exportScope() == ExportScope::show; }

// Show scope wins over the all-cues choice, so the two tests cannot both hold.
bool AppState::isBatchCueExport() const { return show().has_value() && !isShowExport() && exportAllCues(); }

// A cue batch whose act has no stored record falls through to the live choices, just as a single
// cue does.
ShowExportSettings AppState::deliverySettings() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (isShowExport())
        return (act ? act->exportSettings : std::nullopt).value_or(ShowExportSettings{});
    if (isBatchCueExport() && act && act->cueBatchExportSettings)
        return *act->cueBatchExportSettings;
    ShowExportSettings cue;
    cue.matchSource = exportMatchSource();
    cue.frameRate = AppStateTypes::rawValue(selectedFrameRate());
    cue.resolution = toString(selectedResolution());
    cue.codec = toString(selectedExportCodec());
    cue.clickPreset = toString(selectedClickTrackPreset());
    return cue;
}
