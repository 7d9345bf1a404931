#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Controls/KeyedRows.h"
#include "Platform/Uuid.h"
#endif

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AppState;
class ListFocusHandle;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class WorkbenchInlineButton;
class WorkbenchListRow;
class WorkspacePresentation;
struct ShowAct;
struct ShowCue;

// The window's browsing state of the navigator, kept for the window's life so the search text and
// the scroll position survive tab switches.
struct WorkspaceNavigatorState {
    QString search;
    std::optional<double> scrollOffset;
    std::optional<Uuid> revealedCueID;
};

// The sidebar at the leading edge of the main window: the "Cue" / "Cue List" and "Appearance"
// tabs over the open cue's row, or, with a show open, the cue browser of the active act. The
// browser's rows select like a list (Shift extends, Ctrl toggles, a plain click opens the cue),
// offer each cue's commands, and scroll the selected cue into view; coming back to the list with
// the same cue open keeps the earlier scroll position.
class WorkspaceNavigator final : public QWidget {
    Q_OBJECT

public:
    WorkspaceNavigator(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    // The listed cues of the active act, filtered by the search and sorted; empty with no show.
    std::vector<Uuid> listedCueIDs() const;
    // Opens a cue (the cue editor) or moves the show editor's film to where its lead-in begins.
    void activate(const Uuid& cueID);
    // A click on a cue row with these modifiers (Shift and Ctrl count).
    void selectRow(const Uuid& cueID, Qt::KeyboardModifiers modifiers);

    QLineEdit* searchField() const { return search_; }
    const std::optional<Uuid>& keyboardCue() const { return keyboardCue_; }
    // The rows of the cue browser in listed order.
    const std::vector<WorkbenchListRow*>& cueRows() const { return rows_; }
    QLabel* emptyLabel() const { return empty_; }
    WorkbenchInlineButton* tabButton(int index) const { return tabs_[index]; }
    WorkbenchListRow* singleCueRow() const { return singleCue_; }
    // The list's key view, which takes the keyboard when a row is clicked.
    QWidget* listKeyView() const;
    QScrollArea* cueList() const { return scroll_; }
    // Each row's ellipsis menu button, in listed order.
    const std::vector<QToolButton*>& cueActionButtons() const { return actionButtons_; }
    // Whether a row shows the keyboard cursor's ring.
    bool rowShowsCursor(std::size_t index) const;
    const WorkspaceNavigatorState& browsing() const { return browsing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void rebuildRows();
    void chooseTab(int index);
    void setKeyboardCue(std::optional<Uuid> cue);
    void searchChanged();
    void scrollToCue(const Uuid& cueID);
    bool listKey(QKeyEvent& key);
    void followRings();
    std::optional<Uuid> selectedCue() const;
    // The browser came into view: reveal the selected cue, or go back to where the list was.
    void browserAppeared();
    void revealSelectedCue();
    QWidget* buildEntry(const ShowAct& act, const ShowCue& cue);

    AppState& state_;
    WorkspacePresentation& presentation_;
    WorkspaceNavigatorState browsing_;
    std::optional<Uuid> keyboardCue_;
    // The selected cue as last followed; unset before the first follow.
    std::optional<std::optional<Uuid>> followedSelectedCue_;
    std::optional<Uuid> followedFocus_;
    std::optional<Uuid> followedActID_;
    bool browserCurrent_ = false;
    bool followPending_ = false;
    ListFocusHandle* listFocus_ = nullptr;
    WorkbenchInlineButton* tabs_[2] = {nullptr, nullptr};
    QStackedWidget* pages_ = nullptr;
    WorkbenchListRow* singleCue_ = nullptr;
    QLabel* singleCueName_ = nullptr;
    QWidget* browser_ = nullptr;
    QWidget* appearance_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* clear_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    KeyedRows entries_{nullptr, 0};
    std::vector<WorkbenchListRow*> rows_;
    std::vector<QWidget*> rings_;
    std::vector<QToolButton*> actionButtons_;
    std::vector<Uuid> rowIDs_;
};
