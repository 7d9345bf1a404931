/*
 * Shows the pending MIDI plan as a sheet over the host window and passes the user's choice back to
 * AppState. The presenter listens for changes of the pending plan and opens, replaces or closes
 * the sheet by comparing plan identifiers. The sheet works on its own copy of the plan and does
 * not close itself: its buttons act on AppState, and the resulting change of the pending plan
 * makes the presenter take the sheet away.
 */
#include "CueModel/MIDIUpdateView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorRows.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "State/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int timeColumnWidth = 125;
constexpr int rowHeightPerChange = 28;
constexpr int maximumListHeight = 260;

// A label of one line that shortens its text in the middle to fit and shows the whole as its tooltip.
class MiddleElidedLabel final : public QLabel {
public:
    // The Ignored width policy keeps a long text from widening the sheet; the layout decides the
    // width and the text adapts to it.
    explicit MiddleElidedLabel(const QString& text) : full_(text)
    {
        setToolTip(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    // Use this for the whole name, because `text()` may return the shortened form.
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Shortening starts from `full_` each time, not from the text on display, so widening the
        // label brings the hidden characters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

// Lays out one line of the list, used for the header and for each change so that both have the
// same column widths. The labels become children of the row in the order name, before, after,
// which `rows()` relies on.
QWidget* columnsRow(QLabel* name, QLabel* before, QLabel* after)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A long name is cut off rather than pushing the two fixed time columns aside.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QLabel* time : {before, after}) {
        time->setFixedWidth(timeColumnWidth);
        time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    layout->addWidget(name, 1);
    layout->addWidget(before);
    layout->addWidget(after);
    return row;
}

} // namespace

int MIDIUpdateView::listHeight(std::size_t changes)
{
    // Nine changes give 252 and ten would give 280, so from ten on the height stays at 260 and the
    // list scrolls. The limit is applied before the narrowing to int.
    return static_cast<int>(std::min<std::size_t>(changes * rowHeightPerChange, maximumListHeight));
}

MIDIUpdateView::MIDIUpdateView(AppState& app, MIDIUpdatePlan plan, QWidget* parent)
    : QDialog(parent), app_(app), plan_(std::move(plan))
{
    auto* layout = setUpSecondarySheet(*this, "midiUpdateSheet", "Update Cue MIDI", 570, QString::fromStdString(app_.cueName()));

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    contentLayout->setSpacing(16);
    file_ = new MiddleElidedLabel(QString::fromStdString(plan_.url.filename().string()));
    contentLayout->addWidget(new SetupFormRow("MIDI File", file_));

    // Just one of `nothingMoves_` and `list_` is created; the other stays null, and so does
    // `listRows_` when nothing moves.
    if (plan_.changes.empty()) {
        nothingMoves_ = new QLabel("No Visual Events Move");
        nothingMoves_->setFont(DS::systemFont(13, QFont::Medium));
        contentLayout->addWidget(nothingMoves_);
    } else {
        const QFont heading = DS::systemFont(13, QFont::Medium);
        QWidget* header = columnsRow(ControlLabels::makeLabel("Event", heading, DS::textSecondary),
                                     ControlLabels::makeLabel("Current", heading, DS::textSecondary),
                                     ControlLabels::makeLabel("Updated", heading, DS::textSecondary));
        header->setToolTip("Music-locked events follow the new tempo map. Picture-locked events and cue placement stay fixed.");
        contentLayout->addWidget(header);

        QFont digits = DS::systemFont(13);
        // Equal digit widths keep the current and updated times lined up from row to row.
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily("monospace");
        listRows_ = new QWidget;
        auto* rowsLayout = new QVBoxLayout(listRows_);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(10);
        for (const MIDIUpdatePlan::Change& change : plan_.changes) {
            QLabel* name = ControlLabels::makeLabel(QString::fromStdString(change.name), DS::systemFont(13), DS::textPrimary);
            // The name column can cut the text off, so the tooltip carries it in full.
            name->setToolTip(name->text());
            rowsLayout->addWidget(columnsRow(
                name, ControlLabels::makeLabel(QString::fromStdString(app_.smpteString(change.before)), digits, DS::textPrimary),
                ControlLabels::makeLabel(QString::fromStdString(app_.smpteString(change.after)), digits, DS::textPrimary)));
        }
        // Takes up spare height, so a short list stays at the top instead of spreading out.
        rowsLayout->addStretch(1);
        list_ = new QScrollArea;
        list_->setFrameShape(QFrame::NoFrame);
        list_->setWidgetResizable(true);
        // A permanent scroll bar keeps the column positions the same whether or not the list
        // overflows.
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list_->setFixedHeight(listHeight(plan_.changes.size()));
        list_->setWidget(listRows_);
        contentLayout->addWidget(list_);
    }
    layout->addWidget(content);

    auto* footer = new SecondaryWindowFooter;
    footer->actionsLayout()->addStretch(1);
    WorkbenchButton* cancel = footer->addButton("Cancel");
    update_ = footer->addButton("Update MIDI", true);
    // Cancel takes the same path as the Escape key, which Qt also routes through `reject()`.
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(update_, &QAbstractButton::clicked, this, [this] { apply(); });
    setSheetButtons(*this, cancel, update_);
    layout->addWidget(footer);
}

// Reads the texts back from the widgets, so it reports what is displayed. Searching direct
// children only keeps the labels inside a row from being taken for rows; with no changes the
// result is empty.
std::vector<std::vector<QString>> MIDIUpdateView::rows() const
{
    std::vector<std::vector<QString>> result;
    if (!listRows_)
        return result;
    for (QWidget* row : listRows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        std::vector<QString> texts;
        for (QLabel* label : row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            texts.push_back(label->text());
        result.push_back(std::move(texts));
    }
    return result;
}

void MIDIUpdateView::apply()
{
    app_.applyMIDIUpdate(plan_); // clears the pending plan, and so closes the sheet, only when applied
}

// Replaces QDialog's own handling without calling it: only the pending plan is cleared, and hiding
// the sheet is left to `follow()`.
void MIDIUpdateView::reject()
{
    app_.setPendingMIDIUpdate(std::nullopt);
}

MIDIUpdatePresenter::MIDIUpdatePresenter(AppState& app, QWidget* host) : QObject(host), app_(app), host_(host)
{
    connect(&app_, &AppState::pendingMIDIUpdateChanged, this, [this] { follow(); });
    // Picks up a plan that was already pending before the connection was made.
    follow();
}

// Brings the sheet in line with the pending plan and may be called repeatedly: the same identifier
// changes nothing. When plan B replaces plan A, the first block closes A's sheet and the second
// opens B's in the same call.
void MIDIUpdatePresenter::follow()
{
    const std::optional<MIDIUpdatePlan>& plan = app_.pendingMIDIUpdate();
    if (sheet_ && (!plan || plan->id != sheet_->planID())) {
        MIDIUpdateView* closing = sheet_;
        // Cleared before the second block tests it, so that a replacement plan gets its sheet.
        sheet_ = nullptr;
        // Hiding does not go through `reject()`, whereas closing a visible QDialog does, and that
        // would clear a plan that has just replaced this one.
        closing->hide();
        // Deletion waits for the event loop because this call can come from a click handler of the
        // very sheet being closed.
        closing->deleteLater();
    }
    if (plan && !sheet_) {
        sheet_ = new MIDIUpdateView(app_, *plan, host_->window());
        sheet_->open();
    }
}
