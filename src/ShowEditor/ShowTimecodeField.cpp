/*
 * Combines a titled text input, a button and a validation message around one timecode entry.
 * Typing fills draft_, and refresh derives the button and the message from draft_,
 * committedDraft_, fps_ and requiresConfirmation_, so each change to one of these ends in a
 * refresh. The input's callbacks and the button meet in commit, which hands the trimmed draft to
 * apply_ and adopts it only when apply_ returns true. setValue brings values in from outside and
 * gives way to typing in progress.
 */
#include "ShowEditor/ShowTimecodeField.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorRows.h"
#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "Show/ShowTimecode.h"
#include "Workspace/ReadoutSegments.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

bool parses(const QString& text, double fps) { return ShowTimecode::seconds(text.toStdString(), fps).has_value(); }

} // namespace

ShowTimecodeField::ShowTimecodeField(const QString& title, Apply apply, std::optional<int> horizontalLabelWidth,
                                     QWidget* parent)
    : QWidget(parent), title_(title), apply_(std::move(apply))
{
    auto* contents = new QWidget(this);
    auto* column = new QVBoxLayout(contents);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    NumericTextInput::Options options;
    options.tabular = true;
    input_ = new NumericTextInput(title, options, contents);
    input_->setObjectName("timecode." + title);
    input_->setPlaceholder(QStringLiteral("HH:MM:SS:FF"));
    // 18 + 2 * 5 gives 28, the height of the side label below, so label and input stay level when
    // both are aligned to the top.
    input_->setFixedHeight(18 + 2 * 5);
    input_->setTextMargins(8, 0, 8, 0);
    input_->edited = [this] {
        draft_ = input_->text();
        refresh();
    };
    // Passing false means that an unchanged estimate is not confirmed by this route; submit and
    // the button pass true and do confirm it.
    input_->commit = [this] { return commit(false); };
    input_->submit = [this] { return commit(true); };
    // Goes back to value_, not to committedDraft_: a value that arrived while the user was typing
    // is held only in value_, and cancelling shows it.
    input_->cancel = [this] {
        draft_ = committedDraft_ = value_;
        input_->setDraft(draft_);
        refresh();
    };
    input_->focus = [this](bool focused) {
        focused_ = focused;
        refresh();
    };
    row->addWidget(input_, 1);
    button_ = new WorkbenchButton(QString(), false, true, contents);
    connect(button_, &QAbstractButton::clicked, this, [this] { commit(true); });
    row->addWidget(button_);
    column->addLayout(row);
    message_ = new QLabel(contents);
    message_->setObjectName("timecode.validation");
    message_->setWordWrap(true);
    ControlLabels::setTextColour(message_, DS::warning);
    column->addWidget(message_);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (horizontalLabelWidth) {
        auto* label = new QLabel(title, this);
        ControlLabels::setTextColour(label, DS::textSecondary);
        label->setFixedSize(*horizontalLabelWidth, 28);
        outer->setSpacing(16);
        outer->addWidget(label, 0, Qt::AlignTop);
        outer->addWidget(contents, 1, Qt::AlignTop);
    } else {
        outer->addWidget(new InspectorField(title, contents, this));
    }
    refresh();
}

void ShowTimecodeField::setValue(const QString& value)
{
    // Stored before the early return, so the newest value is there for cancel even when the draft
    // is kept.
    value_ = value;
    // The user's typing in the focused input wins over a change from elsewhere.
    if (focused_ && draft_ != committedDraft_)
        return;
    draft_ = committedDraft_ = value;
    input_->setDraft(value);
    refresh();
}

void ShowTimecodeField::setFps(double fps)
{
    // The draft stays as typed but is judged again, since a frame number that is valid at 30 fps
    // can be out of range at 24.
    fps_ = fps;
    refresh();
}

void ShowTimecodeField::setRequiresConfirmation(bool required)
{
    requiresConfirmation_ = required;
    refresh();
}

bool ShowTimecodeField::showsValidationError() const
{
    // An empty, untouched field shows no error until it gets the focus; text that does not parse
    // shows one even without it.
    return !parses(draft_, fps_) && (focused_ || !draft_.isEmpty() || draft_ != committedDraft_);
}

bool ShowTimecodeField::canCommit() const
{
    // While confirmation is required, an unchanged valid draft can be committed too, which keeps
    // "Confirm" enabled for an estimate.
    return parses(draft_, fps_) && (requiresConfirmation_ || draft_.trimmed() != committedDraft_);
}

bool ShowTimecodeField::commit(bool confirmEstimate)
{
    if (!parses(draft_, fps_))
        return false;
    const QString entry = draft_.trimmed();
    // An unchanged entry counts as success without calling apply_, unless this call is to confirm
    // an estimate.
    if (entry == committedDraft_ && (!confirmEstimate || !requiresConfirmation_))
        return true;
    // On refusal the draft and committedDraft_ stay as they are, so the entry still counts as
    // uncommitted.
    if (!apply_ || !apply_(entry.toStdString()))
        return false;
    draft_ = committedDraft_ = entry;
    // The texts differ when trimming removed spaces; otherwise the input is left alone.
    if (input_->text() != entry)
        input_->setDraft(entry);
    refresh();
    return true;
}

void ShowTimecodeField::refresh()
{
    const QString buttonTitle = requiresConfirmation_ ? QStringLiteral("Confirm") : QStringLiteral("Apply");
    button_->setText(buttonTitle);
    button_->setAccessibleName(buttonTitle + ' ' + title_.toLower());
    // With confirmation required the button stays in place and is merely disabled while the draft
    // is invalid.
    button_->setVisible(canCommit() || requiresConfirmation_);
    button_->setEnabled(canCommit());
    const bool invalid = showsValidationError();
    input_->setSurface(invalid, false);
    if (invalid) {
        // The most specific message wins: help for a skipped drop-frame label first, then a
        // general drop-frame hint if the draft has a semicolon, then the plain format.
        const auto skipped = ShowTimecode::supportsDropFrame(fps_)
                                 ? ReadoutSegments::droppedLabelHelp(draft_.toStdString(),
                                                                     int(ShowTimecode::nominalRate(fps_)))
                                 : std::nullopt;
        message_->setText(skipped ? QString::fromStdString(*skipped)
                          : draft_.contains(';')
                              ? QStringLiteral("Use a valid drop-frame address; skipped frame numbers are not valid.")
                              : QStringLiteral("Use HH:MM:SS:FF (%1 fps).").arg(ShowTimecode::nominalRate(fps_)));
    }
    message_->setVisible(invalid);
}
