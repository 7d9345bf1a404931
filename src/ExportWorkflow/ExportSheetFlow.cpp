/*
 * Opens and closes the export sheet by way of one flag in the state: the flow's methods set or
 * clear it, and followPresented builds or takes down the dialog when it changes. Opening keeps an
 * editing context from which closing restores the state. A review leads from the sheet to a cue or
 * a font while a review object is held, and opening the sheet again restores the delivery from it.
 * The review bar offers that way back while the held review is valid, and the progress overlay
 * covers the window during an export.
 */
#include "ExportWorkflow/ExportSheetFlow.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportSheet.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Ends any text editing in the window that has the keyboard.
void clearKeyWindowFocus()
{
    if (QWidget* window = QApplication::activeWindow())
        if (QWidget* focus = window->focusWidget())
            focus->clearFocus();
}

} // namespace

// ---- ExportSheetFlow ----

ExportSheetFlow::ExportSheetFlow(AppState& state, QWidget* window) : QObject(window), state_(state), window_(window)
{
    connect(&state_, &AppState::exportSheetPresentedChanged, this, &ExportSheetFlow::followPresented);
}

ExportSheetFlow::~ExportSheetFlow()
{
    // The sheet's parent is the window, not the flow, so it would otherwise outlive the flow whose
    // state and callbacks it uses.
    if (sheet_)
        delete sheet_.data();
}

ExportSheet* ExportSheetFlow::sheet() const
{
    return sheet_.data();
}

void ExportSheetFlow::setContext(std::unique_ptr<ExportEditingContext> context)
{
    // The new context is in place before contextHeld is told, so a listener that looks back at the
    // flow finds the current one.
    exportContext_ = std::move(context);
    if (contextHeld)
        contextHeld(exportContext_ != nullptr);
}

void ExportSheetFlow::openExportSheet()
{
    if (state_.isExporting() || state_.isSavingShow() || state_.exportSheetPresented())
        return;
    // A refused commit ends the call before anything has changed: playback goes on, and held
    // reviews stay as they are.
    if (!DocumentEditing::requestCommit())
        return;
    clearKeyWindowFocus();
    state_.setIsPlaying(false);
    state_.captureCurrentCue();
    // Taken after the current cue is captured and before the scope or delivery is changed below,
    // because finishExportSheet later restores the state from it. It stays local until no early
    // return is left, so a failed restore leaves the held context alone.
    auto context = std::make_unique<ExportEditingContext>(state_);

    // A valid start review is preferred to a font review. With neither, the scope follows the
    // playback mode: the show during show playback, otherwise the single cue. A held review that
    // is no longer valid is passed over here and dropped below.
    if (exportStartReview_ && exportStartReview_->isValid(state_)) {
        if (!exportStartReview_->restoreDelivery(state_))
            return; // the review stays held and the sheet stays closed
    } else if (exportFontReview_ && exportFontReview_->isValid(state_)) {
        if (!exportFontReview_->restoreDelivery(state_))
            return;
    } else {
        state_.setExportScope(state_.isShowPlayback() ? ExportScope::show : ExportScope::cue);
    }

    exportStartReview_.reset();
    pendingExportReviewCue_.reset();
    exportFontReview_.reset();
    pendingExportFont_.reset();
    setContext(std::move(context));
    emit reviewsChanged();
    // Set last, because this change makes followPresented build the sheet, which should find the
    // context held and the old reviews gone.
    state_.setExportSheetPresented(true);
}

void ExportSheetFlow::closeExportSheet()
{
    // If the commit is refused, the flag stays set and the sheet stays open with the edit still in
    // it.
    if (!DocumentEditing::requestCommit())
        return;
    clearKeyWindowFocus();
    state_.setExportSheetPresented(false);
}

void ExportSheetFlow::beginExportStartReview(const Uuid& cueID)
{
    if (state_.isExporting() || state_.isSavingShow())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    // The new review is made before the old ones are dropped, so when none can be made for this
    // cue the sheet stays open and nothing held is lost.
    auto review = ExportStartReview::make(state_, cueID);
    if (!review)
        return;
    // Starting one kind of review drops the other, so finishExportSheet finds at most one pending
    // target.
    exportFontReview_.reset();
    pendingExportFont_.reset();
    exportStartReview_ = std::move(review);
    pendingExportReviewCue_ = cueID;
    emit reviewsChanged();
    // The flag is cleared directly instead of through closeExportSheet, since the edit was already
    // committed above. The pending cue must be stored by now, as finishExportSheet reads it once
    // the sheet is taken down.
    state_.setExportSheetPresented(false);
}

void ExportSheetFlow::beginExportFontReview(AppearanceElement element)
{
    if (state_.isExporting() || state_.isSavingShow())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    const auto issues = state_.deliveryFontIssues(state_.exportOutput());
    const OverlayFontTarget target = OverlayFontTarget::overlay(element);
    // Only an element with a font issue in the current output can be reviewed. For any other the
    // call returns with the sheet open and the held reviews unchanged.
    if (std::none_of(issues.begin(), issues.end(), [&](const OverlayFontIssue& issue) { return issue.target == target; }))
        return;
    exportStartReview_.reset();
    pendingExportReviewCue_.reset();
    exportFontReview_.emplace(state_);
    pendingExportFont_ = element;
    emit reviewsChanged();
    state_.setExportSheetPresented(false);
}

void ExportSheetFlow::finishExportSheet()
{
    // The state is restored at once, but the context is released and the review begun only in the
    // delivered block, so the review's changes come after the restore and are not undone by it.
    if (exportContext_)
        exportContext_->restore(state_);
    // Exchanging empties the members, so a later close without a review cannot act on an old
    // target.
    const std::optional<Uuid> cue = std::exchange(pendingExportReviewCue_, std::nullopt);
    const std::optional<AppearanceElement> font = std::exchange(pendingExportFont_, std::nullopt);
    MainQueue::deliver(QPointer<ExportSheetFlow>(this), [cue, font](ExportSheetFlow& flow) {
        flow.setContext(nullptr);
        AppState& state = flow.state_;
        if (font && flow.exportFontReview_ && flow.exportFontReview_->isValid(state)) {
            state.reviewOverlayFont(*font); // the review stays held, so its bar shows
            emit flow.reviewsChanged();
            return;
        }
        // A plain close has no target, so releasing the context and telling the listeners is all
        // that is left to do.
        if (!cue) {
            emit flow.reviewsChanged();
            return;
        }
        if (flow.exportStartReview_) {
            // The step is tried on a copy, and the held review is replaced only when it succeeds.
            // On failure the review is dropped below, so no bar is shown for a cue that was not
            // reached.
            ExportStartReview copy = *flow.exportStartReview_;
            if (copy.review(*cue, state)) {
                clearKeyWindowFocus();
                flow.exportStartReview_ = std::move(copy);
                emit flow.reviewsChanged();
                return;
            }
        }
        flow.exportStartReview_.reset();
        emit flow.reviewsChanged();
    });
}

void ExportSheetFlow::reviewNextStart()
{
    if (!exportStartReview_)
        return;
    const auto next = exportStartReview_->nextCue(state_);
    if (!next)
        return;
    // Unlike the first step after closing, a failed step here keeps the held review as it was, so
    // the bar and its way back to the export remain.
    ExportStartReview copy = *exportStartReview_;
    if (copy.review(next->id, state_)) {
        clearKeyWindowFocus();
        exportStartReview_ = std::move(copy);
        emit reviewsChanged();
    }
}

void ExportSheetFlow::followPresented()
{
    if (state_.exportSheetPresented()) {
        // A repeated signal must not stack a second sheet on the first.
        if (sheet_ || !window_)
            return;
        // The callbacks hold a guarded pointer because the window owns the sheet; once the flow is
        // gone they do nothing.
        QPointer<ExportSheetFlow> self(this);
        sheet_ = new ExportSheet(
            state_, [self] { if (self) self->closeExportSheet(); },
            [self](const Uuid& cue) { if (self) self->beginExportStartReview(cue); },
            [self](AppearanceElement element) { if (self) self->beginExportFontReview(element); }, window_->window());
        sheet_->open();
        return;
    }
    if (!sheet_)
        return;
    // The member is cleared before hiding, so code that runs during the hide already sees no
    // sheet. Deletion is deferred because the close may have come from a click on one of the
    // sheet's own buttons, whose handler is still on the stack.
    ExportSheet* closing = sheet_;
    sheet_ = nullptr;
    closing->hide();
    closing->deleteLater();
    finishExportSheet();
}

void ExportSheetFlow::dropReviews()
{
    // Noted before the resets, so that listeners are told only when something was really dropped.
    const bool held = exportStartReview_ || pendingExportReviewCue_ || exportFontReview_ || pendingExportFont_;
    exportStartReview_.reset();
    pendingExportReviewCue_.reset();
    exportFontReview_.reset();
    pendingExportFont_.reset();
    if (held)
        emit reviewsChanged();
}

// ---- ExportReviewBar ----

ExportReviewBar::ExportReviewBar(ExportSheetFlow& flow, QWidget* parent) : StateFollowingView(parent), flow_(flow)
{
    setObjectName("export.reviewBar");
    connect(&flow_.state(), &AppState::objectWillChange, this, &StateFollowingView::scheduleUpdate);
    connect(&flow_, &ExportSheetFlow::reviewsChanged, this, &StateFollowingView::scheduleUpdate);
    updateNow();
}

// Validity is tested against the state on each call, so a review that is still held but no longer
// valid shows no bar. A start review is preferred to a font review, the same order as in
// openExportSheet.
ExportReviewBar::Kind ExportReviewBar::kind() const
{
    const AppState& state = flow_.state();
    if (flow_.exportStartReview() && flow_.exportStartReview()->isValid(state))
        return Kind::startReview;
    if (flow_.exportFontReview() && flow_.exportFontReview()->isValid(state))
        return Kind::fontReview;
    return Kind::none;
}

// Puts into one text what build() depends on: the kind and, for a start review, the id and name of
// the next cue. With no next cue the kind's number is followed by "-", so gaining, losing or
// renaming that cue changes the text.
QString ExportReviewBar::shape()
{
    const Kind shown = kind();
    QString text = QString::number(int(shown));
    if (shown == Kind::startReview) {
        const auto next = flow_.exportStartReview()->nextCue(flow_.state());
        text += next ? QString::fromStdString(next->id.toString() + next->name) : QStringLiteral("-");
    }
    return text;
}

void ExportReviewBar::build(QVBoxLayout* layout)
{
    layout->setSpacing(0);
    const Kind shown = kind();
    if (shown == Kind::none)
        return;
    QWidget* body = content();
    auto* row = new QWidget(body);
    auto* items = new QHBoxLayout(row);
    auto* back = new WorkbenchButton(QStringLiteral("Return to Export"), false, true, row);
    // The flow is the connection's context object, so Qt drops the connection when the flow is
    // destroyed and the raw pointer is not used after that.
    connect(back, &QAbstractButton::clicked, &flow_, [flow = &flow_] { flow->openExportSheet(); });
    items->addWidget(back);
    items->addStretch(1);
    if (shown == Kind::startReview) {
        row->setObjectName("export.startReviewBar");
        row->setFixedHeight(46);
        items->setContentsMargins(16, 0, 16, 0);
        items->setSpacing(8);
        back->setObjectName("export.returnFromReview");
        const auto next = flow_.exportStartReview()->nextCue(flow_.state());
        auto* step = new WorkbenchButton(QStringLiteral("Next Start"), false, true, row);
        step->setIcon(Icons::symbol(QStringLiteral("chevron.right")));
        step->setObjectName("export.nextEstimatedStart");
        step->setAccessibleName(QStringLiteral("Review Next Estimated Start"));
        step->setEnabled(next.has_value());
        step->setToolTip(next ? QStringLiteral("Review Estimated Start: ") + QString::fromStdString(next->name)
                              : QStringLiteral("No other estimated starts to review."));
        connect(step, &QAbstractButton::clicked, &flow_, [flow = &flow_] { flow->reviewNextStart(); });
        items->addWidget(step);
        AppState& state = flow_.state();
        ExportSheetFlow* flow = &flow_;
        // Whether navigation is possible is not part of shape(), so it is read anew at each
        // refresh. The review is tested again because it may have been dropped since the row was
        // built.
        onRefresh([row, flow, &state] {
            row->setEnabled(flow->exportStartReview() && flow->exportStartReview()->canNavigate(state));
        });
    } else {
        row->setObjectName("export.fontReviewBar");
        items->setContentsMargins(12, 12, 12, 12);
        items->setSpacing(0);
        back->setObjectName("export.returnFromFontReview");
    }
    back->setAccessibleName(QStringLiteral("Return to Export"));
    layout->addWidget(row);
    auto* line = new QWidget(body);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, DS::divider);
    line->setPalette(palette);
    layout->addWidget(line);
}

void ExportReviewBar::updated()
{
    setVisible(kind() != Kind::none);
}

// ---- ExportProgressOverlay ----

ExportProgressOverlay::ExportProgressOverlay(AppState& state, QWidget* window) : QWidget(window), state_(state)
{
    setObjectName("export.progressOverlay");
    // Qt must not fill the background first, since paintEvent lays only a translucent shade over
    // the window's content.
    setAttribute(Qt::WA_NoSystemBackground);
    card_ = new QWidget(this);
    card_->setObjectName("export.progressCard");
    card_->setAccessibleName(QStringLiteral("Export in progress"));
    card_->setFixedWidth(390);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto* icon = new QLabel(card_);
    icon->setPixmap(Icons::symbol(QStringLiteral("film.stack")).pixmap(18, 18));
    icon->setFixedWidth(28);
    heading->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new QLabel(card_);
    title_->setFont(DS::systemFont(15, QFont::DemiBold));
    ControlLabels::setTextColour(title_, DS::textPrimary);
    texts->addWidget(title_);
    item_ = new QLabel(card_);
    item_->setFont(DS::systemFont(13));
    item_->setWordWrap(true);
    // Room for two wrapped lines: a line spacing of 16 gives 34 pixels. A longer label is cut off
    // instead of stretching the card.
    item_->setMaximumHeight(2 * item_->fontMetrics().lineSpacing() + 2);
    ControlLabels::setTextColour(item_, DS::textSecondary);
    texts->addWidget(item_);
    heading->addLayout(texts);
    heading->addStretch(1);
    percent_ = new QLabel(card_);
    QFont digits = DS::systemFont(13, QFont::DemiBold);
    digits.setStyleHint(QFont::Monospace);
    percent_->setFont(digits);
    ControlLabels::setTextColour(percent_, DS::textSecondary);
    heading->addWidget(percent_);
    column->addLayout(heading);

    bar_ = new QProgressBar(card_);
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percents of
    // the text.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, DS::accentIndicator);
    bar_->setPalette(barPalette);
    column->addWidget(bar_);

    cancel_ = new QPushButton(QStringLiteral("Cancel Export"), card_);
    cancel_->setObjectName("export.cancel");
    cancel_->setFont(DS::systemFont(13, QFont::DemiBold));
    cancel_->setFixedHeight(34);
    QPalette cancelPalette = cancel_->palette();
    cancelPalette.setColor(QPalette::ButtonText, DS::destructive);
    cancel_->setPalette(cancelPalette);
    connect(cancel_, &QPushButton::clicked, this, [this] { state_.cancelExport(); });
    column->addWidget(cancel_);

    hide();
    // The overlay is not placed by a layout, so it watches the window's resize events to keep
    // covering it.
    window->installEventFilter(this);
    connect(&state_, &AppState::isExportingChanged, this, &ExportProgressOverlay::follow);
    connect(&state_, &AppState::exportProgressChanged, this, &ExportProgressOverlay::follow);
    connect(&state_, &AppState::exportItemLabelChanged, this, &ExportProgressOverlay::follow);
    connect(&state_, &AppState::exportCancelledChanged, this, &ExportProgressOverlay::follow);
    // Brings the overlay up at once if an export is already running when it is made.
    follow();
}

QString ExportProgressOverlay::percentText(double progress)
{
    // 0.456 reads "46%" and 1.2 reads "100%". NaN and infinity read "0%", because lround gives no
    // defined result for them.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100 : 0;
    return QString::number(std::lround(percent)) + QLatin1Char('%');
}

void ExportProgressOverlay::follow()
{
    const bool cancelling = state_.exportCancelled();
    title_->setText(cancelling ? QString::fromUtf8("Cancelling Export\u2026") : QString::fromUtf8("Exporting\u2026"));
    const auto& label = state_.exportItemLabel();
    item_->setVisible(label.has_value());
    item_->setText(label ? QString::fromStdString(*label) : QString());
    const double progress = state_.exportProgress();
    percent_->setText(percentText(progress));
    bar_->setValue(std::isfinite(progress) ? int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000)) : 0);
    cancel_->setEnabled(!cancelling);
    // isHidden() tells whether this widget itself was hidden, whatever its window does. While the
    // window is not on screen, isVisible() would be false, and each progress signal would show and
    // raise the overlay again.
    if (state_.isExporting() && isHidden()) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
    } else if (!state_.isExporting() && !isHidden()) {
        hide();
    }
    // The item label may appear, vanish or wrap to a second line, so the card is measured and
    // centred again after each change.
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

bool ExportProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    }
    // The resize is only observed; passing it on lets the window handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void ExportProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An opacity of 0.42 comes to an alpha of 107 out of 255.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.42 * 255))));
    // Moved in by half a pixel so that the outline, one pixel wide, falls on whole pixels and
    // stays sharp.
    const QRectF card = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow below the card.
    for (int step = 12; step > 0; --step) {
        // Each of the twelve layers has an alpha of 11, from 11.69 cut to a whole number. They run
        // from 12 pixels outside the card to 1 and overlap, so the shade deepens towards the card
        // and fades outwards.
        QColor shade(0, 0, 0, int(0.55 * 255 / 12));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.translated(0, 12).adjusted(-step, -step, step, step), 12 + step, 12 + step);
    }
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, DS::surfaceRaised);
    painter.setPen(QPen(DS::controlOutline, 1));
    painter.drawPath(path);
}

void ExportProgressOverlay::mousePressEvent(QMouseEvent* event)
{
    // An ignored press would pass on to the parent window, where it could change the document
    // during the export.
    event->accept(); // the backdrop takes every click
}
