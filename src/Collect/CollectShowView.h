#pragma once

#ifndef Q_MOC_RUN
#include "Collect/ShowCollection.h"
#endif

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CollectShowModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class WorkbenchButton;

// The content of the Collect Show window: the include options and the check of the show's files,
// the progress of a running collection, or the collected package. Everything is drawn from the
// model; the view keeps no state of its own but the widgets.
class CollectShowView final : public QWidget {
    Q_OBJECT

public:
    CollectShowView(CollectShowModel& model, std::function<QWidget*()> window, std::function<void()> close,
                    QWidget* parent = nullptr);

    // "2 Files · 1.2 MB": how many assets of the category the plan holds and their size.
    static QString fileSummary(ShowCollectionPlan::Category category, const ShowCollectionPlan& plan);
    // A byte count as a file size ("Zero KB", "512 bytes", "345 KB", "1.2 MB", "4.38 GB").
    static QString byteCountText(std::int64_t bytes);

    // The widgets tests drive and read.
    QCheckBox* includeToggle(ShowCollectionPlan::Category category) const;
    QLabel* includeSummary(ShowCollectionPlan::Category category) const;
    WorkbenchButton* cancelButton() const { return cancel_; }
    WorkbenchButton* closeButton() const { return close_; }
    WorkbenchButton* collectButton() const { return collect_; }
    WorkbenchButton* revealButton() const { return reveal_; }
    QLabel* errorLabel() const { return errorText_; }
    QLabel* statusLabel() const { return status_; }
    QProgressBar* progressBar() const { return progress_; }
    QWidget* includeSection() const { return include_; }
    QWidget* checkingRow() const { return checking_; }
    QWidget* summarySection() const { return summary_; }
    QWidget* resultSection() const { return result_; }
    QWidget* progressSection() const { return progressBox_; }
    QLabel* artworkNote() const { return artworkNote_; }
    // The summary's rows shown now, as "title: value".
    QStringList summaryRows() const;
    // The issue texts listed under "Unavailable Files".
    QStringList issueTexts() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct IncludeRow {
        ShowCollectionPlan::Category category;
        QWidget* row = nullptr;
        QCheckBox* toggle = nullptr;
        QLabel* summary = nullptr;
    };
    struct SummaryRow {
        QWidget* row = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
    };

    QWidget* includeRow(const QString& title, ShowCollectionPlan::Category category);
    SummaryRow summaryRow(const QString& title, bool warning);
    void refresh();
    void rebuildIssues();
    void optionToggled(ShowCollectionPlan::Category category, bool on);

    CollectShowModel& model_;
    std::function<QWidget*()> window_;
    std::function<void()> closeWindow_;

    QWidget* result_ = nullptr;
    QLabel* collectedName_ = nullptr;
    WorkbenchButton* reveal_ = nullptr;
    QWidget* progressBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* include_ = nullptr;
    std::vector<IncludeRow> includeRows_;
    QLabel* artworkNote_ = nullptr;
    QWidget* includeDivider_ = nullptr;
    QWidget* checking_ = nullptr;
    QWidget* summary_ = nullptr;
    SummaryRow midiRow_;
    SummaryRow sizeRow_;
    SummaryRow linkedRow_;
    QWidget* issues_ = nullptr;
    QVBoxLayout* issueList_ = nullptr;
    std::vector<ShowCollectionIssue> shownIssues_;
    QLabel* errorText_ = nullptr;
    WorkbenchButton* cancel_ = nullptr;
    WorkbenchButton* close_ = nullptr;
    WorkbenchButton* collect_ = nullptr;
};
