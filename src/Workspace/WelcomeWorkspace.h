#pragma once

#include "State/AppStateTypes.h"

#include <QScrollArea>
#include <QSet>
#include <QString>

#include <vector>

class AppState;
class QBoxLayout;
class QFrame;
class QVBoxLayout;
class WorkbenchButton;
class WorkbenchListRow;

// The start screen of the main window while no cue or show is open: the three ways to begin and
// the most recent files, each labelled as a show or a cue.
class WelcomeWorkspace final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int shownRecentEntries = 8;

    explicit WelcomeWorkspace(AppState& state, QWidget* parent = nullptr);

    // The identifiers of the recent projects found to be package folders, as of the last showing.
    const QSet<QString>& recentShows() const { return recentShows_; }
    // The recent project entries that resolve to a folder (a show or cue package).
    static QSet<QString> detectShows(const std::vector<AppStateTypes::MergedRecentEntry>& entries);
    // The help text of a recent entry: its name, and on a second line the folder that holds it,
    // so two files of one name can be told apart.
    static QString recentEntryHelp(const AppStateTypes::MergedRecentEntry& entry);

    WorkbenchButton* newShowButton() const { return newShow_; }
    WorkbenchButton* newCueButton() const { return newCue_; }
    WorkbenchButton* openButton() const { return open_; }
    // The rows of the recent column, newest first; empty while the column is hidden.
    const std::vector<WorkbenchListRow*>& recentRows() const { return rows_; }
    bool showsRecentColumn() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRecentRows();
    void fitContent();

    AppState& state_;
    QSet<QString> recentShows_;
    QWidget* content_ = nullptr;
    WorkbenchButton* newShow_ = nullptr;
    WorkbenchButton* newCue_ = nullptr;
    WorkbenchButton* open_ = nullptr;
    QFrame* divider_ = nullptr;
    QWidget* recentColumn_ = nullptr;
    QVBoxLayout* recentLayout_ = nullptr;
    std::vector<WorkbenchListRow*> rows_;
    std::vector<AppStateTypes::MergedRecentEntry> shownEntries_;
};
