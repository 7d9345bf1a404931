// The export scope of the state and the export choices that govern it.

#include "State/AppState.h"

namespace {

// An act's remembered choices; a record that does not read counts as none.
std::optional<ShowExportSettings> settingsOf(const std::optional<KeptRecord>& record)
{
    if (!record)
        return std::nullopt;
    try {
        return ShowExportSettings::fromJSON(record->value);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

bool AppState::isShowExport() const { return show().has_value() && exportScope() == ExportScope::show; }

bool AppState::isBatchCueExport() const { return show().has_value() && !isShowExport() && exportAllCues(); }

ShowExportSettings AppState::deliverySettings() const
{
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (isShowExport())
        return (act ? settingsOf(act->exportSettings) : std::nullopt).value_or(ShowExportSettings{});
    if (isBatchCueExport() && act)
        if (auto batch = settingsOf(act->cueBatchExportSettings))
            return *batch;
    ShowExportSettings cue;
    cue.matchSource = exportMatchSource();
    cue.frameRate = AppStateTypes::rawValue(selectedFrameRate());
    cue.resolution = toString(selectedResolution());
    cue.codec = toString(selectedExportCodec());
    cue.clickPreset = toString(selectedClickTrackPreset());
    return cue;
}
