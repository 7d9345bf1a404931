#pragma once

// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Show/ShowCueTiming.h"
#endif

#include "Controls/NextTurnRefresh.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class AppState;
class QLabel;
class QScrollArea;
class LinesInView;
class WorkbenchButton;

// The "Cue Overlaps" sheet: every run of included cues of the active act that play into each other,
// with how long they overlap, each cue's start timecode and a button per cue that leads to its start
// timecode, so the user can move one of them. A run of two is one overlapping pair; a longer run
// stands for every pair within it, so the sheet grows with the cues, not with their pairs. The list
// follows the state while open.
class CueOverlapReview final : public QDialog {
    Q_OBJECT
public:
    static constexpr int largestListHeight = 390;
    static constexpr int entryHeightEstimate = 154;

    explicit CueOverlapReview(AppState& state, QWidget* parent = nullptr);

    // "Less Than 1 Frame" for a sliver of a frame, else the length as a timecode at the act's rate.
    static QString overlapText(const ShowCueOverlap& overlap, double fps, bool dropFrame);
    static QString overlapText(double length, double fps, bool dropFrame);
    // Height of the scrolling list for `count` entries and the measured content height, if any.
    static int listHeight(std::size_t count, std::optional<double> measured);

    std::vector<ShowCueOverlapGroup> overlaps() const;
    QScrollArea* list() const { return list_; }
    LinesInView* listContent() const { return content_; }
    WorkbenchButton* closeButton() const { return close_; }
    // The edit button of the cue at place `which` (in time order) in the entry at `index`.
    // The row is built now if it has not come into view yet.
    WorkbenchButton* editButton(std::size_t index, std::size_t which);
    // The texts of every entry, in order: the overlap line, then each row's name and timecode, then the note.
    std::vector<std::vector<QString>> entries() const;

    // Closes the sheet: the state stops asking for it.
    void dismiss();
    void reject() override;

    // Reads the overlaps again.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line of the list: an entry's heading, one of its cues, its note or the divider under it, or
    // the line that says there are no overlaps.
    struct Line {
        enum Kind { heading, cue, note, divider, none } kind;
        std::size_t group;
        std::size_t place; // of a cue line, the cue's place in its entry
    };
    QWidget* buildLine(std::size_t index, QWidget* parent);
    void edit(const Uuid& cueID);
    void resizeList();

    AppState& state_;
    QScrollArea* list_;
    LinesInView* content_ = nullptr;
    WorkbenchButton* close_;
    std::vector<std::vector<WorkbenchButton*>> editButtons_;
    std::vector<std::vector<QString>> entries_;
    std::vector<Line> lines_;
    std::vector<std::size_t> firstLines_; // each entry's heading line
    std::vector<ShowCueOverlapGroup> shown_;
    bool shownOnce_ = false;
    std::optional<double> measuredContentHeight_;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
};

// Shows the sheet over `host`'s window while `AppState::showOverlapReview` is true and closes it
// when the flag clears.
class CueOverlapReviewPresenter final : public QObject {
    Q_OBJECT
public:
    CueOverlapReviewPresenter(AppState& state, QWidget* host);
    CueOverlapReview* sheet() const { return sheet_; }

private:
    void follow();

    AppState& state_;
    QWidget* host_;
    QPointer<CueOverlapReview> sheet_;
};
