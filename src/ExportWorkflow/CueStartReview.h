#pragma once

#include "Export/ExportOutput.h"
#include "Export/ShowExportSettings.h"
#include "Platform/Uuid.h"
#include "State/AppStateTypes.h"
#include "State/OrderedSelection.h"

#include <optional>
#include <set>
#include <vector>

class AppState;
struct ShowCue;

// The export the user left for a review: the document, act and cue it was made on, the cue-list
// selection and every export choice. Both reviews hold one and put it back the same way.
struct PausedExport {
    Uuid generation;            // documentGeneration when the export was paused
    std::optional<Uuid> actID;  // the active act; none without a show
    std::optional<Uuid> cueID;  // that act's selected cue
    OrderedSelection<Uuid> cueSelection;
    ExportScope scope = ExportScope::cue;
    ExportOutput output = ExportOutput::video;
    bool allCues = false;
    bool allActs = false;
    ShowExportSettings settings;

    static PausedExport capture(const AppState& state);
    // The document is still the one paused, and its act and remembered cue still exist.
    bool actAndCueExist(const AppState& state) const;
    // Not while playing, exporting or saving a show; asks the editors to commit (a refusal beeps).
    static bool mayChangeDocument(const AppState& state);
    // The remembered cue's MIDI file is still loaded and known (true without a remembered cue).
    bool cueIsLoaded(const AppState& state) const;
    // Brings back the act and the cue that was open, then the selection.
    bool restoreActAndCue(AppState& state) const;
    // Writes the settings only when they differ, so an equal record marks nothing changed.
    void restoreSettings(AppState& state) const;
    // Puts the paused export back (act, cue, selection, settings) when the document may change and
    // the cue is still loaded; false, with nothing changed, otherwise.
    bool restore(AppState& state) const;
};

// An export paused to review the estimated start times of the cues it contains, one cue at a time.
struct ExportStartReview {
    PausedExport paused;
    std::vector<Uuid> cueIDs; // in review order: act by act, each act's cues by start
    Uuid currentCueID;

    // None without a show, or when `firstCueID` is not among the cues needing a start review.
    static std::optional<ExportStartReview> make(AppState& state, const Uuid& firstCueID);
    bool isValid(const AppState& state) const;
    bool canNavigate(const AppState& state) const;
    // The next cue still waiting for its start after the current one, wrapping once; never the current cue.
    std::optional<ShowCue> nextCue(const AppState& state) const;
    // Opens the cue's start review in the editor and makes it the current cue.
    bool review(const Uuid& cueID, AppState& state);
    // Puts the paused export's act, cue, selection and choices back.
    bool restoreDelivery(AppState& state) const;
};

// Where the user was editing when the export sheet opened; put back once when it closes, so that
// whatever exporting or reviewing did to the editor is undone from the user's point of view.
class ExportEditingContext {
public:
    explicit ExportEditingContext(AppState& state);
    // At most once, and only in the same document.
    void restore(AppState& state);
    bool restored() const { return restored_; }

private:
    Uuid generation_;
    std::optional<Uuid> cueID_;
    OrderedSelection<Uuid> cueSelection_;
    std::optional<Uuid> actID_;
    bool showMode_ = false;
    double position_ = 0;
    double filmPosition_ = 0;
    std::set<Uuid> streamers_;
    std::set<Uuid> punches_;
    std::set<Uuid> flutters_;
    OrderedSelection<Uuid> click_;
    std::vector<AppStateTypes::UndoAction> undo_;
    std::vector<AppStateTypes::UndoAction> redo_;
    bool restored_ = false;
};
