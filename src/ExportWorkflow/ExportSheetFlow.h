#pragma once

// moc needs none of the value types.
#ifndef Q_MOC_RUN
#include "ExportWorkflow/CueStartReview.h"
#include "ExportWorkflow/FontReview.h"
#endif
#include "Controls/StateFollowingView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class ExportSheet;
class QLabel;
class QProgressBar;
class QPushButton;

// The main window's side of exporting: it opens the export sheet over the window with a snapshot
// of where the user was editing and puts that back when the sheet goes, pauses the export for a
// review of estimated cue starts or of a missing font, and resumes it at the next opening.
class ExportSheetFlow final : public QObject {
    Q_OBJECT
public:
    // `window` is the main window's content: the sheet and the progress overlay go over it.
    ExportSheetFlow(AppState& state, QWidget* window);
    ~ExportSheetFlow() override;

    // Opens the sheet, resuming a paused export when one is held. Nothing while busy or open.
    void openExportSheet();
    // The sheet's close: commits the editors (a refusal beeps and keeps it open), then it goes.
    void closeExportSheet();
    // The sheet's hand-overs to a review; nothing changes when there is nothing to review.
    void beginExportStartReview(const Uuid& cueID);
    void beginExportFontReview(AppearanceElement element);
    // After the sheet went: the snapshot comes back, then the pending review is brought up.
    void finishExportSheet();
    // The next-start button of the review bar.
    void reviewNextStart();
    // Another document was opened: the paused export and the review waiting to start are dropped.
    void dropReviews();

    ExportSheet* sheet() const;
    const std::optional<ExportStartReview>& exportStartReview() const { return exportStartReview_; }
    const std::optional<ExportFontReview>& exportFontReview() const { return exportFontReview_; }
    bool holdsContext() const { return exportContext_ != nullptr; }
    AppState& state() const { return state_; }

    // A held review or the snapshot changed.
    Q_SIGNAL void reviewsChanged();
    // Hooks for the host: `contextHeld` follows the snapshot (selection changes then leave the
    // inspector alone).
    std::function<void(bool)> contextHeld;

private:
    void followPresented();
    void setContext(std::unique_ptr<ExportEditingContext> context);

    AppState& state_;
    QPointer<QWidget> window_;
    QPointer<ExportSheet> sheet_;
    std::unique_ptr<ExportEditingContext> exportContext_;
    std::optional<ExportStartReview> exportStartReview_;
    std::optional<Uuid> pendingExportReviewCue_;
    std::optional<ExportFontReview> exportFontReview_;
    std::optional<AppearanceElement> pendingExportFont_;
};

// The bar at the top of the inspector while an export waits for a review: "Return to Export" and,
// for estimated starts, the step to the next one. Hidden while no review applies.
class ExportReviewBar final : public StateFollowingView {
    Q_OBJECT
public:
    ExportReviewBar(ExportSheetFlow& flow, QWidget* parent = nullptr);

    enum class Kind { none, startReview, fontReview };
    Kind kind() const;

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;

private:
    ExportSheetFlow& flow_;
};

// Covers the whole window while an export runs: the progress, the item being written and the
// cancel button; nothing beneath can be used meanwhile.
class ExportProgressOverlay final : public QWidget {
    Q_OBJECT
public:
    ExportProgressOverlay(AppState& state, QWidget* window);

    // "0%" … "100%": the progress rounded to whole percent, halves away from zero.
    static QString percentText(double progress);
    QLabel* titleLabel() const { return title_; }
    QLabel* itemLabel() const { return item_; }
    QLabel* percentLabel() const { return percent_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();

    AppState& state_;
    QWidget* card_;
    QLabel* title_;
    QLabel* item_;
    QLabel* percent_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};
