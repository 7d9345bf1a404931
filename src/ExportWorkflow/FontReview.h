#pragma once

#include "ExportWorkflow/CueStartReview.h"
#include "ExportWorkflow/FontReviewAudit.h"

class AppState;

// An export paused so the user can give an overlay text an installed font; the main window holds
// it until the export is opened again.
struct ExportFontReview {
    PausedExport paused;

    explicit ExportFontReview(const AppState& state) : paused(PausedExport::capture(state)) {}
    // The document is the same, and the act and cue (or, without a show, the loaded cue) still exist.
    bool isValid(const AppState& state) const { return paused.actAndCueExist(state); }
    // Puts the paused export's act, cue, selection and choices back.
    bool restoreDelivery(AppState& state) const;
};
