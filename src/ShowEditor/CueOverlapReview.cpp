#include "ShowEditor/CueOverlapReview.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/StateFollowingView.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The default interface faces draw every digit at one width, so timecodes line up as they are.
QLabel* text(const QString& content, const QColor& color, QWidget* parent)
{
    return ControlLabels::makeLabel(content, DS::systemFont(13), color, parent);
}

struct Numbering {
    double fps = 24;
    bool dropFrame = false;
};

Numbering numbering(const AppState& state)
{
    const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr;
    if (!act)
        return {};
    return {act->frameRate, act->origin.find(';') != std::string::npos};
}

QString timecode(double seconds, const Numbering& n)
{
    return QString::fromStdString(ShowTimecode::string(seconds, n.fps, n.dropFrame));
}

} // namespace

CueOverlapReview::CueOverlapReview(AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    QVBoxLayout* column = setUpSecondarySheet(*this, QStringLiteral("cueOverlaps"), QStringLiteral("Cue Overlaps"), 620,
                                              act ? std::optional<QString>(QString::fromStdString(act->name))
                                                  : std::nullopt);
    list_ = new QScrollArea(this);
    list_->setObjectName("cueOverlaps.list");
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(list_);

    auto* footer = new SecondaryWindowFooter(this);
    footer->actionsLayout()->addStretch(1);
    close_ = footer->addButton(QStringLiteral("Close"));
    close_->setObjectName("cueOverlaps.close");
    connect(close_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    setSheetButtons(*this, close_);
    column->addWidget(footer);

    connect(&state_, &AppState::objectWillChange, this, [this] { refresher_.schedule(); });
    refresh();
}

QString CueOverlapReview::overlapText(const ShowCueOverlap& overlap, double fps, bool dropFrame)
{
    const double earlierEnd = overlap.earlier.start + overlap.earlier.duration;
    const double laterEnd = overlap.later.start + overlap.later.duration;
    const double length = std::min(earlierEnd, laterEnd) - overlap.later.start;
    if (length > 0 && length * ShowTimecode::rate(fps) < 0.999999999)
        return QStringLiteral("Less Than 1 Frame");
    return timecode(length, {fps, dropFrame});
}

int CueOverlapReview::listHeight(std::size_t count, std::optional<double> measured)
{
    const double height = measured ? *measured : double(entryHeightEstimate) * double(std::max<std::size_t>(count, 1));
    return int(std::min(height, double(largestListHeight)));
}

std::vector<ShowCueOverlap> CueOverlapReview::overlaps() const
{
    return ShowSchedule::overlaps(state_.showTimings());
}

WorkbenchButton* CueOverlapReview::editButton(std::size_t index, int which) const
{
    if (index >= editButtons_.size())
        return nullptr;
    return which == 0 ? editButtons_[index].first : editButtons_[index].second;
}

std::vector<std::vector<QString>> CueOverlapReview::entries() const
{
    return entries_;
}

void CueOverlapReview::refresh()
{
    const std::vector<ShowCueOverlap> now = overlaps();
    const bool exporting = state_.isExporting();
    if (shownOnce_ && now == shown_) {
        for (const auto& [earlier, later] : editButtons_) {
            earlier->setEnabled(!exporting);
            later->setEnabled(!exporting);
        }
        return;
    }
    shownOnce_ = true;
    shown_ = now;
    // The old list may still be delivering an event: it goes once that is done.
    if (content_)
        StateFollowingView::retireLater(list_->takeWidget());
    editButtons_.clear();
    entries_.clear();

    content_ = new QWidget;
    content_->setObjectName("cueOverlaps.content");
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(24, 24, 24, 24);
    contentLayout_->setSpacing(20);
    const Numbering n = numbering(state_);

    if (now.empty()) {
        contentLayout_->addSpacing(24);
        contentLayout_->addWidget(text(QStringLiteral("No Overlapping Cues"), DS::textTertiary, content_));
    }
    for (const ShowCueOverlap& overlap : now) {
        auto* entry = new QWidget(content_);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        std::vector<QString> texts;

        auto* heading = new QHBoxLayout;
        const QString length = QStringLiteral("Overlap: ") + overlapText(overlap, n.fps, n.dropFrame);
        heading->addWidget(text(length, DS::warning, entry));
        heading->addStretch(1);
        heading->addWidget(text(QStringLiteral("Start Timecode"), DS::textTertiary, entry));
        heading->addSpacing(42);
        lines->addLayout(heading);
        texts.push_back(length);

        std::pair<WorkbenchButton*, WorkbenchButton*> buttons;
        for (const ShowCueTiming* timing : {&overlap.earlier, &overlap.later}) {
            auto* row = new QWidget(entry);
            row->setMinimumHeight(36);
            auto* items = new QHBoxLayout(row);
            items->setContentsMargins(0, 0, 0, 0);
            items->setSpacing(12);
            const QString name = QString::fromStdString(timing->name);
            auto* nameLabel = text(name, DS::textSecondary, row);
            nameLabel->setWordWrap(true);
            nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2);
            nameLabel->setToolTip(name);
            items->addWidget(nameLabel, 1, Qt::AlignVCenter);
            const QString start = timecode(state_.showOriginSeconds() + timing->start, n);
            auto* startLabel = text(start, DS::textTertiary, row);
            startLabel->setFixedWidth(110);
            startLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items->addWidget(startLabel, 0, Qt::AlignVCenter);
            auto* button = new WorkbenchButton(QString(), false, true, row);
            button->setIcon(Icons::symbol(QStringLiteral("square.and.pencil")));
            button->setToolTip(QStringLiteral("Edit Start Timecode"));
            button->setAccessibleName(QStringLiteral("Edit start timecode for ") + name);
            button->setEnabled(!exporting);
            const Uuid id = timing->id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { edit(id); });
            items->addWidget(button, 0, Qt::AlignVCenter);
            lines->addWidget(row);
            (timing == &overlap.earlier ? buttons.first : buttons.second) = button;
            texts.push_back(name);
            texts.push_back(start);
        }
        editButtons_.push_back(buttons);

        const QString note = QStringLiteral("\u201C") + QString::fromStdString(overlap.later.name) +
                             QStringLiteral("\u201D takes priority.");
        auto* priority = text(note, DS::textSecondary, entry);
        priority->setWordWrap(true);
        priority->setToolTip(QStringLiteral(
            "Click and overlays follow this cue during the overlap. The earlier cue resumes if its music is still running."));
        lines->addWidget(priority);
        texts.push_back(note);
        entries_.push_back(std::move(texts));

        contentLayout_->addWidget(entry);
        auto* divider = new QFrame(content_);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        contentLayout_->addWidget(divider);
    }
    contentLayout_->addStretch(1);
    content_->installEventFilter(this);
    list_->setWidget(content_);
    resizeList();
}

void CueOverlapReview::resizeList()
{
    list_->setFixedHeight(listHeight(shown_.size(), measuredContentHeight_));
}

bool CueOverlapReview::eventFilter(QObject* watched, QEvent* event)
{
    // The list grows with its content (up to its largest height) once that content is laid out.
    if (watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        const double height = content_->sizeHint().height();
        if (height > 0 && measuredContentHeight_ != height) {
            measuredContentHeight_ = height;
            resizeList();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CueOverlapReview::edit(const Uuid& cueID)
{
    if (!DocumentEditing::requestCommit())
        return;
    dismiss();
    AppState* state = &state_;
    // After the sheet has been asked to close.
    MainQueue::async([state, cueID] { state->reviewCueStart(cueID); });
}

void CueOverlapReview::dismiss()
{
    state_.setShowOverlapReview(false);
}

void CueOverlapReview::reject()
{
    dismiss();
    QDialog::reject();
}

CueOverlapReviewPresenter::CueOverlapReviewPresenter(AppState& state, QWidget* host)
    : QObject(host), state_(state), host_(host)
{
    connect(&state_, &AppState::showOverlapReviewChanged, this, [this] { follow(); });
    follow();
}

void CueOverlapReviewPresenter::follow()
{
    const bool wanted = state_.showOverlapReview();
    if (sheet_ && !wanted) {
        CueOverlapReview* closing = sheet_;
        sheet_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (wanted && !sheet_) {
        sheet_ = new CueOverlapReview(state_, host_->window());
        sheet_->open();
    }
}
