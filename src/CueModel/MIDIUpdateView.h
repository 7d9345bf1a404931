#pragma once

#include "CueModel/MIDIUpdatePlan.h"

#include <QDialog>
#include <QPointer>

class AppState;
class QLabel;
class QScrollArea;
class WorkbenchButton;

// The "Update Cue MIDI" sheet: names the file that replaces the cue's MIDI file and lists every
// visual event the update moves, from its current to its updated time, before the user applies
// the plan or cancels it.
class MIDIUpdateView final : public QDialog {
    Q_OBJECT
public:
    // The height of the list of changes: 28 per change, at most 260.
    static int listHeight(std::size_t changes);

    MIDIUpdateView(AppState& app, MIDIUpdatePlan plan, QWidget* parent = nullptr);

    const Uuid& planID() const { return plan_.id; }
    QLabel* fileLabel() const { return file_; }
    // The list of changes; none when nothing moves.
    QScrollArea* changesList() const { return list_; }
    QLabel* nothingMovesLabel() const { return nothingMoves_; }
    WorkbenchButton* updateButton() const { return update_; }
    // Name, current and updated texts of every listed row, in order.
    std::vector<std::vector<QString>> rows() const;

    void apply();
    void reject() override;

protected:

private:
    AppState& app_;
    const MIDIUpdatePlan plan_;
    QLabel* file_;
    QScrollArea* list_ = nullptr;
    QWidget* listRows_ = nullptr;
    QLabel* nothingMoves_ = nullptr;
    WorkbenchButton* update_;
};

// Makes `host`'s window show the review sheet while `app.pendingMIDIUpdate` holds a plan, one
// sheet per plan identity, and close it when the plan clears.
class MIDIUpdatePresenter final : public QObject {
    Q_OBJECT
public:
    MIDIUpdatePresenter(AppState& app, QWidget* host);
    MIDIUpdateView* sheet() const { return sheet_; }

private:
    void follow();

    AppState& app_;
    QWidget* host_;
    QPointer<MIDIUpdateView> sheet_;
};
