/*
 * Edits a bound number through a text draft that stays apart from the value until it is committed.
 * Typing changes only draft_; commit() checks it and passes the number to apply(), which writes
 * the binding, rewrites the box and publishes a fresh scrub target. Steps and drags commit the
 * typed entry first, then go through apply() too, and a drag reports its undo change once, at its
 * end. An entry is pending while draft_ differs from committedDraft_ or error_ is set.
 */
#include "Controls/InspectorNumberField.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorControlAlignment.h"
#include "Controls/InspectorNumber.h"
#include "Controls/InspectorStepper.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericStepping.h"
#include "Controls/NumericTextInput.h"
#include "State/DocumentEditing.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

InspectorNumberField::InspectorNumberField(const QString& label, Binding<double> value, Options options, QWidget* parent)
    : QWidget(parent),
      label_(label),
      value_(std::move(value)),
      options_(std::move(options)),
      box_(new NumericTextInput(label, {.numeric = true}, this)),
      message_(ControlLabels::makeValidationMessage(this)),
      publisher_(new NumericScrubPublisher(this))
{
    setFont(DS::systemFont(13));
    InspectorControlAlignment::setGuide(this, 14);
    setAccessibleName(label);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);
    column->addWidget(message_);

    box_->setFixedSize(options_.fieldWidth, 28);
    row->addWidget(box_);

    // The callbacks are held by child widgets and the document commit hook, so they go through a
    // guarded pointer that reads null once the field is destroyed.
    QPointer<InspectorNumberField> self(this);
    box_->edited = [self] {
        if (self)
            self->draft_ = self->box_->text();
    };
    box_->commit = [self] { return self ? self->commit() : true; };
    // Cancelling reloads the bound value, which drops the draft and clears its error.
    box_->cancel = [self] {
        if (self)
            self->sync();
    };
    box_->step = [self](int delta, Qt::KeyboardModifiers modifiers) {
        if (self)
            self->adjust(delta, modifiers);
    };
    // focused_ is set before onFocus runs, because boundValueChanged() and setMixed() read it if
    // the owner calls back into the field.
    box_->focus = [self](bool focused) {
        if (!self)
            return;
        self->focused_ = focused;
        if (focused && self->onFocus)
            self->onFocus();
    };
    connect(box_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_ = text; });

    // With reserveSuffixSpace an empty suffix still gets its cell, at least 16 wide, and a scrub
    // surface in it.
    if (!options_.suffix.isEmpty() || options_.reserveSuffixSpace) {
        auto* unit = new QWidget(this);
        auto* stack = new QGridLayout(unit);
        stack->setContentsMargins(0, 0, 0, 0);
        suffix_ = new QLabel(options_.suffix.trimmed(), unit);
        ControlLabels::setTextColour(suffix_, DS::textTertiary);
        suffix_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        suffixSurface_ = new NumericScrubSurface(unit);
        suffixSurface_->setAccessibleName(label);
        // Label and surface share one grid cell; the surface is created later, so it lies on top
        // and receives the drag.
        stack->addWidget(suffix_, 0, 0);
        stack->addWidget(suffixSurface_, 0, 0);
        unit->setMinimumSize(16, 28);
        row->addWidget(unit);
    }
    if (options_.showsStepper) {
        stepper_ = new InspectorStepper(label, this);
        stepper_->step = [self](int delta, Qt::KeyboardModifiers modifiers) {
            if (self)
                self->adjust(delta, modifiers);
        };
        row->addWidget(stepper_);
    }
    row->addStretch(1);

    // A pending or invalid entry is committed before any document action; an invalid one refuses it.
    // (While the box edits, the box itself commits on the request.)
    DocumentEditing::onDocumentCommit(this, [self] {
        // An untouched field is skipped, not rewritten: with precision 0 a bound 2.4 shows as "2",
        // and committing that text would change the value to 2.
        if (!self || !(self->error_ || self->draft_ != self->committedDraft_))
            return true;
        return self->commit();
    });
    sync();
    publish();
}

InspectorNumberField::~InspectorNumberField()
{
    // A drag of this field ends while the field is still whole, and the box, going after the
    // field's own members, no longer reaches them.
    if (suffixSurface_)
        suffixSurface_->finish(true);
    box_->detachOwner();
}

QString InspectorNumberField::draft() const
{
    return draft_;
}

// textEdited fires only for the user's edits, so draft_ is assigned here along with the box's
// text.
void InspectorNumberField::setDraftText(const QString& text)
{
    draft_ = text;
    box_->setDraft(text);
}

// Throws away the draft and shows the bound value, or nothing while mixed. Making both drafts
// equal marks the field as having no pending entry.
void InspectorNumberField::sync()
{
    setDraftText(mixed_ ? QString() : InspectorNumber::display(value_(), options_.precision));
    committedDraft_ = draft_;
    setError(std::nullopt);
}

// Takes a number already rounded and in range, since nothing is checked here. A typed "50 %"
// arrives as 50, and the box is then rewritten to "50".
void InspectorNumberField::apply(double x)
{
    const double old = value_();
    // While mixed, a number equal to value_() is written as well; otherwise an equal one causes no
    // write and no undo step.
    if (x != old || std::isnan(x) || std::isnan(old) || mixed_) {
        value_.set(x);
        if (!scrubbing_ && onUndoableChange)
            onUndoableChange(old, x);
    }
    setDraftText(InspectorNumber::display(x, options_.precision));
    committedDraft_ = draft_;
    setError(std::nullopt);
    publish();
}

bool InspectorNumberField::commit()
{
    // An empty box is the normal look of a mixed field, so it passes without a write; validated()
    // would reject it.
    if (mixed_ && draft_.isEmpty())
        return true;
    if (const auto number = InspectorNumber::validated(draft_, options_.lower, options_.upper, options_.precision)) {
        apply(*number);
        return true;
    }
    // The draft and the bound value both stay, so the user can correct the entry.
    setError(InspectorNumber::rangeMessage(options_.lower, options_.upper, options_.precision));
    return false;
}

void InspectorNumberField::adjust(int delta, Qt::KeyboardModifiers modifiers)
{
    // Committing first makes the step start from the typed text: with 5 bound, "8" typed and a
    // unit of 1, stepping up gives 9. An invalid entry stops the step.
    if (!isEnabled() || !commit())
        return;
    const double factor = NumericStepping::factor(modifiers);
    const double unit = NumericStepping::unit(options_.step, options_.precision, factor);
    // Clamping comes last so the range wins: with precision 1 and upper 100, 99.5 plus 1 is 100.5
    // and ends at 100.
    const double next = NumericStepping::clamped(NumericStepping::rounded(value_() + delta * unit, options_.precision),
                                                 options_.lower, options_.upper);
    apply(next);
}

// Returns early on an unchanged error, so the owner hears only of changes although sync() and
// apply() clear the error each time.
void InspectorNumberField::setError(std::optional<QString> error)
{
    if (error_ == error)
        return;
    error_ = std::move(error);
    box_->setSurface(error_.has_value(), false);
    if (onValidationChange) {
        message_->hide();
        onValidationChange(error_);
    } else {
        ControlLabels::showValidationMessage(message_, error_);
    }
}

// Value, range and enabled state are copies taken now, so a change to one of them needs another
// publish().
NumericScrubTarget InspectorNumberField::scrubTarget()
{
    NumericScrubTarget target;
    target.id = id_;
    target.value = value_();
    target.enabled = isEnabled();
    target.mixed = mixed_;
    target.step = options_.step;
    target.precision = options_.precision;
    target.lower = options_.lower;
    target.upper = options_.upper;
    QPointer<InspectorNumberField> self(this);
    // commit() must run before scrubbing_ is set, or apply() would withhold the undo change of the
    // typed entry. With 5 bound, "8" typed and a drag to 12, the owner gets 5 to 8, then 8 to 12.
    target.begin = [self]() -> std::optional<double> {
        if (!self || !self->commit())
            return std::nullopt;
        self->scrubbing_ = true;
        return self->value_();
    };
    target.change = [self](double value) {
        if (self)
            self->apply(value);
    };
    target.finish = [self](double before, bool cancelled) {
        if (!self)
            return;
        // Cancelling restores the old value without an undo change; a drag that ends where it
        // began reports none either.
        if (cancelled) {
            self->value_.set(before);
            self->sync();
        } else if (const double after = self->value_(); after != before && self->onUndoableChange) {
            self->onUndoableChange(before, after);
        }
        // Cleared last, so a boundValueChanged() set off by the writes above does not reload the
        // box midway.
        self->scrubbing_ = false;
        self->publish();
    };
    return target;
}

void InspectorNumberField::publish()
{
    NumericScrubTarget target = scrubTarget();
    if (suffixSurface_)
        suffixSurface_->setTarget(target);
    // The target is moved away here, so the suffix surface has to get its copy first.
    publisher_->publish(std::move(target));
}

// An entry being typed or in error survives an outside change, while a focused but untouched box
// follows it. The scrub target is renewed in either case.
void InspectorNumberField::boundValueChanged()
{
    const bool typing = focused_ && draft_ != committedDraft_;
    if (!scrubbing_ && !error_ && !typing)
        sync();
    publish();
}

void InspectorNumberField::setMixed(bool mixed)
{
    if (mixed_ == mixed)
        return;
    mixed_ = mixed;
    box_->setMixed(mixed);
    if (!focused_)
        sync();
    publish();
}

// Neither the value nor the draft is checked against the new range; that waits for the next
// commit.
void InspectorNumberField::setRange(double lower, double upper)
{
    if (options_.lower == lower && options_.upper == upper)
        return;
    options_.lower = lower;
    options_.upper = upper;
    if (error_)
        setError(InspectorNumber::rangeMessage(lower, upper, options_.precision));
    publish();
}

void InspectorNumberField::setFocusRequest(const std::optional<Uuid>& request)
{
    box_->setFocusRequest(request);
}

void InspectorNumberField::changeEvent(QEvent* event)
{
    // The scrub target carries a copy of the enabled state.
    if (event->type() == QEvent::EnabledChange)
        publish();
    QWidget::changeEvent(event);
}

void InspectorNumberField::showEvent(QShowEvent* event)
{
    sync();
    QWidget::showEvent(event);
}

// The owner's message goes while the field is hidden, but error_ stays set until showEvent()
// reloads the box.
void InspectorNumberField::hideEvent(QHideEvent* event)
{
    if (onValidationChange)
        onValidationChange(std::nullopt);
    QWidget::hideEvent(event);
}
