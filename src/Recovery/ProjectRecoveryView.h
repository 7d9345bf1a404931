#pragma once

// moc needs none of the value types.
#ifndef Q_MOC_RUN
#include "Recovery/ProjectRecovery.h"
#endif
#include "Platform/Cancellable.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

class AppState;
class BoundedDiagnosticText;
class QLabel;
class QListWidget;
class QVBoxLayout;
class SecondaryWindowHeader;
class WorkbenchButton;

// The sheet in which the user picks a recorded version and opens it: in the abandoned mode the
// projects left by runs that did not finish (and, after a failed restore, the earlier versions of
// that project), in the history mode the versions of the open document. It shows what the state's
// recovery fields hold, keeps only its own selection, and calls the state for every action.
class ProjectRecoveryView final : public QDialog {
    Q_OBJECT
public:
    ProjectRecoveryView(AppState& app, ProjectRecoveryBrowser mode, QWidget* parent = nullptr);
    ~ProjectRecoveryView() override;

    ProjectRecoveryBrowser mode() const { return mode_; }
    const std::optional<Uuid>& selection() const { return selection_; }
    void setSelection(std::optional<Uuid> id);
    // The listed version whose id is selected; none without a selection.
    std::optional<ProjectRecoveryVersion> selected() const;
    // Showing the earlier versions of a project whose restore failed.
    bool isEarlier() const;

    // "Recovery Snapshot", "Opened", "Saved", "Checkpoint".
    static QString reasonLabel(ProjectRecoveryReason reason);
    // The version's date in the user's locale: abbreviated month, day, year, then the time with seconds.
    static QString dateText(double date);

    // Opens the version as an unsaved copy (after the replacement question); the sheet closes when it opened.
    void restore(const ProjectRecoveryVersion& version);
    // Closes the sheet, except while a restore runs.
    void reject() override;

    SecondaryWindowHeader* header() const { return header_; }
    QListWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    BoundedDiagnosticText* message() const { return message_; }
    WorkbenchButton* earlierVersionsButton() const { return earlier_; }
    QLabel* pathLabel() const { return path_; }
    WorkbenchButton* recoverProjectsButton() const { return recoverProjects_; }
    WorkbenchButton* discardButton() const { return discard_; }
    WorkbenchButton* dismissButton() const { return dismiss_; }
    WorkbenchButton* mainButton() const { return main_; }
    // The two lines of every row, in order (the second empty when the row has none).
    std::vector<std::pair<QString, QString>> rowTexts() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void followHeader();
    void followPath();
    void selectionFromList();
    bool allowed() const;

    AppState& app_;
    const ProjectRecoveryBrowser mode_;
    std::optional<Uuid> selection_;
    std::vector<ProjectRecoveryVersion> shownEntries_;
    bool shownOnce_ = false;
    bool shownEarlier_ = false;
    std::optional<std::pair<QString, QString>> shownHeader_;

    QVBoxLayout* layout_ = nullptr;
    SecondaryWindowHeader* header_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* listBox_ = nullptr;
    QLabel* empty_ = nullptr;
    BoundedDiagnosticText* message_ = nullptr;
    QWidget* messageBox_ = nullptr;
    QWidget* earlierRow_ = nullptr;
    WorkbenchButton* earlier_ = nullptr;
    QLabel* path_ = nullptr;
    QWidget* pathBox_ = nullptr;
    WorkbenchButton* recoverProjects_ = nullptr;
    WorkbenchButton* discard_ = nullptr;
    WorkbenchButton* dismiss_ = nullptr;
    WorkbenchButton* main_ = nullptr;
    QTimer pending_; // coalesces a burst of state changes into one refresh
    bool restoring_ = false;
};

// Makes the main window show the recovery sheet while `recoveryBrowser` is set (a new sheet when
// the mode changes), the "Recovery Unavailable" notice when it may, and asks for the start-up
// offer half a second after the window is first shown and whenever the window becomes active.
class ProjectRecoveryPresenter final : public QObject {
    Q_OBJECT
public:
    ProjectRecoveryPresenter(AppState& app, QWidget* host);
    ~ProjectRecoveryPresenter() override;

    ProjectRecoveryView* sheet() const { return sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followBrowser();
    void scheduleNotice();
    void showNotice();
    void scheduleOffer();

    AppState& app_;
    QWidget* host_;
    QPointer<QWidget> window_;
    QPointer<ProjectRecoveryView> sheet_;
    bool firstShown_ = false;
    bool noticeScheduled_ = false;
    bool noticeShowing_ = false;
};
