/*
 * Lists the groups of overlapping cues in a sheet and leads from a cue to the editing of its
 * start. refresh() flattens the groups into lines, with parallel tables for texts, buttons and
 * heading positions. LinesInView then gets callbacks for each line's height, gap and widget, the
 * last through buildLine(). The tables are indexed by group and place in shown_, so they must be
 * refilled together. Closing runs through AppState: dismiss() clears a flag, and the presenter
 * that follows this flag hides and deletes the sheet.
 */
#include "ShowEditor/CueOverlapReview.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/LinesInView.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/Icons.h"
#include "Platform/MainQueue.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The default interface faces draw every digit at one width, so timecodes line up as they are.
QLabel* text(const QString& content, const QColor& color, QWidget* parent)
{
    return ControlLabels::makeLabel(content, DS::systemFont(13), color, parent);
}

// How seconds are written as a timecode; the defaults serve when there is no active act.
struct Numbering {
    double fps = 24;
    bool dropFrame = false;
};

Numbering numbering(const AppState& state)
{
    const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr;
    if (!act)
        return {};
    // A semicolon in the act's origin selects drop-frame numbering: 01:00:00;00 gives true,
    // 01:00:00:00 gives false.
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
    content_ = new LinesInView(list_, QMargins(24, 24, 24, 24));
    content_->setObjectName("cueOverlaps.content");
    // eventFilter() compares against content_, so the filter is installed only after that member
    // is set.
    content_->installEventFilter(this);
    list_->setWidget(content_);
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
    // The overlap runs from the later start to whichever end comes first. A cue from 10 to 30 s
    // and one from 25 to 35 s give 30 - 25 = 5 s; if the later one ends at 28 s, it is 3 s.
    const double earlierEnd = overlap.earlier.start + overlap.earlier.duration;
    const double laterEnd = overlap.later.start + overlap.later.duration;
    return overlapText(std::min(earlierEnd, laterEnd) - overlap.later.start, fps, dropFrame);
}

QString CueOverlapReview::overlapText(double length, double fps, bool dropFrame)
{
    // The bound sits just under 1 so that rounding doesn't report a length of exactly one frame as
    // less. At a rate of 24, 0.03 s is 0.72 frame and gets the words, while 1/24 s goes on to the
    // timecode. Zero also goes on to the timecode.
    if (length > 0 && length * ShowTimecode::rate(fps) < 0.999999999)
        return QStringLiteral("Less Than 1 Frame");
    return timecode(length, {fps, dropFrame});
}

int CueOverlapReview::listHeight(std::size_t count, std::optional<double> measured)
{
    // Without a measurement, two entries give 2 * 154 = 308 and three give 462, which is cut to
    // 390. An empty list counts as one entry, leaving room for its message.
    const double height = measured ? *measured : double(entryHeightEstimate) * double(std::max<std::size_t>(count, 1));
    return int(std::min(height, double(largestListHeight)));
}

std::vector<ShowCueOverlapGroup> CueOverlapReview::overlaps() const
{
    return ShowSchedule::overlapGroups(state_.showTimings());
}

WorkbenchButton* CueOverlapReview::editButton(std::size_t index, std::size_t which)
{
    if (index >= editButtons_.size() || which >= editButtons_[index].size())
        return nullptr;
    content_->line(firstLines_[index] + 1 + which);
    return editButtons_[index][which];
}

std::vector<std::vector<QString>> CueOverlapReview::entries() const
{
    return entries_;
}

void CueOverlapReview::refresh()
{
    std::vector<ShowCueOverlapGroup> now = overlaps();
    const bool exporting = state_.isExporting();
    // Equal groups keep the existing rows, and only the buttons follow the export state.
    // shownOnce_ is needed for the first call: with no overlaps both lists are empty and equal,
    // and the line saying so would never be made.
    if (shownOnce_ && now == shown_) {
        // Rows that have not been built yet have a null button; buildLine() reads the export state
        // itself when it makes them.
        for (const auto& buttons : editButtons_)
            for (WorkbenchButton* button : buttons)
                if (button)
                    button->setEnabled(!exporting);
        return;
    }
    shownOnce_ = true;
    shown_ = std::move(now);
    editButtons_.clear();
    entries_.clear();
    lines_.clear();
    firstLines_.clear();

    const Numbering n = numbering(state_);
    for (std::size_t g = 0; g < shown_.size(); ++g) {
        const ShowCueOverlapGroup& group = shown_[g];
        std::vector<QString> texts;
        // A heading, two texts per cue and a note: 8 texts for a group of three cues.
        texts.reserve(2 + 2 * group.cues.size());
        texts.push_back(QStringLiteral("Overlap: ") + overlapText(group.overlapLength, n.fps, n.dropFrame));
        firstLines_.push_back(lines_.size());
        lines_.push_back({Line::heading, g, 0});
        for (std::size_t c = 0; c < group.cues.size(); ++c) {
            texts.push_back(QString::fromStdString(group.cues[c].name));
            // Cue starts count from the show's origin, so the origin is added to get the timecode
            // shown.
            texts.push_back(timecode(state_.showOriginSeconds() + group.cues[c].start, n));
            lines_.push_back({Line::cue, g, c});
        }
        // Of cues playing at once the later one leads: in a longer run each cue leads those above it.
        texts.push_back(group.cues.size() == 2 ? QStringLiteral("\u201C") + QString::fromStdString(group.cues.back().name) +
                                                     QStringLiteral("\u201D takes priority.")
                                               : QStringLiteral("Each cue takes priority over the cues above it."));
        lines_.push_back({Line::note, g, 0});
        lines_.push_back({Line::divider, g, 0});
        entries_.push_back(std::move(texts));
        // One empty slot per cue, filled when its row is built.
        editButtons_.emplace_back(group.cues.size(), nullptr);
    }
    if (shown_.empty())
        lines_.push_back({Line::none, 0, 0});

    const QFont font = DS::systemFont(13);
    const QFontMetrics metrics(font);
    // Measured on a throwaway label, so that the line heights below match what the real labels ask
    // for.
    const int textHeight = std::unique_ptr<QLabel>(text(QStringLiteral("Overlap: 00:00:00:00"), DS::warning, nullptr))->sizeHint().height();
    // Room for two lines of a name, the same limit buildLine() sets on the name label.
    const int rowHeight = std::max(36, metrics.lineSpacing() * 2);
    // Gives heights without building widgets, so it must agree with what buildLine() makes. The
    // metrics and sizes are captured by value because the callback is used after refresh() has
    // returned.
    const auto height = [this, metrics, textHeight, rowHeight](std::size_t index, int width) {
        switch (lines_[index].kind) {
        case Line::heading:
            return textHeight;
        case Line::cue:
            return rowHeight;
        case Line::note: {
            const QString& note = entries_[lines_[index].group].back();
            // The note wraps, so its height depends on the width. A width of zero is raised to 1,
            // and the very tall rectangle leaves the wrapped text room to grow.
            return std::max(textHeight, metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, note).height());
        }
        case Line::divider:
            return 1;
        case Line::none:
            // The 24 is the top margin buildLine() gives the empty message.
            return 24 + textHeight;
        }
        return 0;
    };
    // The entry's lines 8 apart, the entries and their dividers 20.
    const auto gap = [this](std::size_t index) { return lines_[index].kind == Line::heading || lines_[index].kind == Line::cue ? 8 : 20; };
    // Comes after the tables are complete, since the callbacks read them by line index.
    content_->setLines(lines_.size(), height, gap, [this](std::size_t index, QWidget* parent) { return buildLine(index, parent); });
    measuredContentHeight_ = content_->contentHeight();
    resizeList();
}

// Makes the widget for one line from the tables refresh() filled. Within an entry's texts the
// heading is first and the note last, with name and timecode pairs between them.
QWidget* CueOverlapReview::buildLine(std::size_t index, QWidget* parent)
{
    const Line line = lines_[index];
    if (line.kind == Line::none) {
        auto* empty = new QWidget(parent);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 24, 0, 0);
        column->addWidget(text(QStringLiteral("No Overlapping Cues"), DS::textTertiary, empty));
        return empty;
    }
    const std::vector<QString>& texts = entries_[line.group];
    switch (line.kind) {
    case Line::none:
        break;
    case Line::heading: {
        auto* heading = new QWidget(parent);
        auto* items = new QHBoxLayout(heading);
        items->setContentsMargins(0, 0, 0, 0);
        items->addWidget(text(texts.front(), DS::warning, heading));
        items->addStretch(1);
        items->addWidget(text(QStringLiteral("Start Timecode"), DS::textTertiary, heading));
        items->addSpacing(42);
        return heading;
    }
    case Line::cue: {
        const ShowCueTiming& timing = shown_[line.group].cues[line.place];
        auto* row = new QWidget(parent);
        auto* items = new QHBoxLayout(row);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(12);
        // Place 0 reads texts 1 and 2, place 1 reads texts 3 and 4.
        const QString& name = texts[1 + 2 * line.place];
        auto* nameLabel = text(name, DS::textSecondary, row);
        nameLabel->setWordWrap(true);
        // A longer name is cut after two lines, which is the row's height; the tooltip carries it
        // in full.
        nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2);
        nameLabel->setToolTip(name);
        items->addWidget(nameLabel, 1, Qt::AlignVCenter);
        auto* startLabel = text(texts[2 + 2 * line.place], DS::textTertiary, row);
        startLabel->setFixedWidth(110);
        startLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items->addWidget(startLabel, 0, Qt::AlignVCenter);
        auto* button = new WorkbenchButton(QString(), false, true, row);
        button->setIcon(Icons::symbol(QStringLiteral("square.and.pencil")));
        button->setToolTip(QStringLiteral("Edit Start Timecode"));
        button->setAccessibleName(QStringLiteral("Edit start timecode for ") + name);
        button->setEnabled(!state_.isExporting());
        // Copied for the click handler, because timing refers into shown_, which a later refresh()
        // replaces.
        const Uuid id = timing.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { edit(id); });
        items->addWidget(button, 0, Qt::AlignVCenter);
        // Lets editButton() find the button and refresh() switch it with the export state.
        editButtons_[line.group][line.place] = button;
        return row;
    }
    case Line::note: {
        auto* priority = text(texts.back(), DS::textSecondary, parent);
        priority->setWordWrap(true);
        priority->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        priority->setToolTip(QStringLiteral(
            "Click and overlays follow this cue during the overlap. The earlier cue resumes if its music is still running."));
        return priority;
    }
    case Line::divider: {
        auto* divider = new QFrame(parent);
        divider->setFrameShape(QFrame::HLine);
        return divider;
    }
    }
    return new QWidget(parent);
}

void CueOverlapReview::resizeList()
{
    list_->setFixedHeight(listHeight(shown_.size(), measuredContentHeight_));
}

bool CueOverlapReview::eventFilter(QObject* watched, QEvent* event)
{
    // The list grows with its content (up to its largest height), whose height follows its width.
    if (watched == content_ && event->type() == QEvent::Resize) {
        const double height = content_->contentHeight();
        // A height of zero is ignored, and an unchanged one skips the work, since fixing the
        // list's height can itself bring another resize.
        if (height > 0 && measuredContentHeight_ != height) {
            measuredContentHeight_ = height;
            resizeList();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CueOverlapReview::edit(const Uuid& cueID)
{
    // If the pending edit can't be committed, the sheet stays open and the cue is not changed.
    if (!DocumentEditing::requestCommit())
        return;
    dismiss();
    // The queued call holds the state and a copy of the id, not this sheet, which may be deleted
    // before the call runs.
    AppState* state = &state_;
    // After the sheet has been asked to close.
    MainQueue::async([state, cueID] { state->reviewCueStart(cueID); });
}

void CueOverlapReview::dismiss()
{
    // Only clears the flag; hiding and deleting are left to the presenter.
    state_.setShowOverlapReview(false);
}

void CueOverlapReview::reject()
{
    // Escape and the window's close control arrive here. Without clearing the flag, the presenter
    // would keep its hidden sheet and follow() would see nothing to do at the next request.
    dismiss();
    QDialog::reject();
}

CueOverlapReviewPresenter::CueOverlapReviewPresenter(AppState& state, QWidget* host)
    : QObject(host), state_(state), host_(host)
{
    connect(&state_, &AppState::showOverlapReviewChanged, this, [this] { follow(); });
    // Shows the sheet at once if the flag was already set before the presenter was made.
    follow();
}

// Compares the flag with the sheet that exists, so a repeated signal neither opens a second sheet
// nor closes one twice.
void CueOverlapReviewPresenter::follow()
{
    const bool wanted = state_.showOverlapReview();
    if (sheet_ && !wanted) {
        CueOverlapReview* closing = sheet_;
        // Cleared before hiding, so sheet() no longer returns a sheet on its way out. Deletion is
        // deferred because this can run inside the sheet's own click handler or reject().
        sheet_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
    if (wanted && !sheet_) {
        sheet_ = new CueOverlapReview(state_, host_->window());
        // open() makes the sheet modal to the host's window and returns at once, so follow()
        // doesn't wait for it to close.
        sheet_->open();
    }
}
