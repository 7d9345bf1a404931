/*
 * Keeps a typed draft apart from the bound text and writes it back only through commit(). The box
 * reports edits, commits, cancels and focus through callbacks, and a document-wide commit request
 * ends in the same commit(), which answers false to refuse. sync() works the other way: it loads
 * the bound text into both the draft and the committed draft, and clears the error and the edited
 * flag.
 */
#include "Controls/InspectorTextField.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorControlAlignment.h"
#include "Controls/NumericTextInput.h"
#include "State/DocumentEditing.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

InspectorTextField::InspectorTextField(const QString& label, Binding<QString> text, Options options, QWidget* parent)
    : QWidget(parent),
      label_(label),
      text_(std::move(text)),
      options_(options),
      box_(new NumericTextInput(label,
                                {.numeric = false,
                                 .fontSize = options.heading ? 15.0 : 13.0,
                                 .fontWeight = options.heading ? QFont::DemiBold : QFont::Normal},
                                this)),
      message_(ControlLabels::makeValidationMessage(this))
{
    InspectorControlAlignment::setGuide(this, 14);
    setAccessibleName(label);
    box_->setObjectName("text." + label);
    box_->setFixedHeight(options.heading ? 32 : 28);
    box_->setSurface(false, options.heading);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(box_);
    column->addWidget(message_);

    QPointer<InspectorTextField> self(this);
    box_->edited = [self] {
        if (!self)
            return;
        self->draft_ = self->box_->text();
        self->edited_ = true;
    };
    // With the field gone there is nothing left to store, so the answer is true and the commit is
    // not held up.
    box_->commit = [self] { return self ? self->commit() : true; };
    box_->cancel = [self] {
        if (self)
            self->sync();
    };
    box_->focus = [self](bool focused) {
        if (self)
            self->focused_ = focused;
    };
    DocumentEditing::onDocumentCommit(this, [self] {
        // A standing error counts as pending even if the draft is unchanged, so the request cannot
        // pass over a refused entry.
        if (!self || !(self->error_ || self->draft_ != self->committedDraft_))
            return true;
        return self->commit();
    });
    sync();
}

InspectorTextField::~InspectorTextField()
{
    // The box goes after the field's own members: it no longer reaches them.
    box_->detachOwner();
}

void InspectorTextField::setDraftText(const QString& text)
{
    draft_ = text;
    box_->setDraft(text);
}

void InspectorTextField::sync()
{
    setDraftText(mixed_ ? QString() : text_());
    committedDraft_ = draft_;
    setError(std::nullopt);
    edited_ = false;
}

bool InspectorTextField::commit()
{
    // An untouched mixed field stays as it is. Text typed and then erased sets edited_, so that
    // blank goes on to the checks below.
    if (mixed_ && draft_.isEmpty() && !edited_)
        return true;
    // Nothing typed since the field last read its text: the draft may be older than the bound text
    // (another cue chosen earlier in this turn), and writing it back would rename the wrong thing.
    if (!edited_ && !error_ && !mixed_) {
        sync();
        return true;
    }
    // Trimming serves only this test; an accepted draft is written with its spaces. A refused
    // draft stays in the box.
    if (!options_.allowsEmpty && draft_.trimmed().isEmpty()) {
        setError(QStringLiteral("Enter a name."));
        return false;
    }
    // A mixed field writes even a draft equal to what the binding reads.
    if (draft_ != text_() || mixed_)
        text_.set(draft_);
    // The setter may trim or refuse the text: the box shows what stands.
    setDraftText(text_());
    committedDraft_ = draft_;
    setError(std::nullopt);
    edited_ = false;
    return true;
}

void InspectorTextField::setError(std::optional<QString> error)
{
    if (error_ == error)
        return;
    error_ = std::move(error);
    box_->setSurface(error_.has_value(), options_.heading);
    ControlLabels::showValidationMessage(message_, error_);
}

void InspectorTextField::boundTextChanged()
{
    // An unfinished draft or a refused entry must survive a change from outside, so the new text
    // is not loaded over it.
    const bool typing = focused_ && draft_ != committedDraft_;
    if (!error_ && !typing)
        sync();
}

void InspectorTextField::setMixed(bool mixed)
{
    if (mixed_ == mixed)
        return;
    mixed_ = mixed;
    box_->setMixed(mixed);
    if (!focused_)
        sync();
}

void InspectorTextField::showEvent(QShowEvent* event)
{
    sync();
    QWidget::showEvent(event);
}
