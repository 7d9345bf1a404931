#pragma once

#include "Controls/Binding.h"
// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif

#include <QWidget>

#include <functional>
#include <optional>

class InspectorStepper;
class NumericScrubPublisher;
class NumericScrubSurface;
class NumericTextInput;
class QLabel;
struct NumericScrubTarget;

// The number entry of every inspector: a box for typing, an optional unit that scrubs the value
// when dragged, an optional stepper, arrow stepping (Alt fine, Shift coarse), range checking with
// a message naming the range, and one undoable change per committed edit. The typed text is a draft
// beside the bound value; the value is written only when an entry is committed.
class InspectorNumberField final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        double lower = 0;
        double upper = 1;
        double step = 1;
        int precision = 0;           // decimal places; 0: whole numbers only
        QString suffix;              // the unit after the box; may be empty
        bool reserveSuffixSpace = false;
        int fieldWidth = 72;         // outer width of the box
        bool showsStepper = false;
    };

    InspectorNumberField(const QString& label, Binding<double> value, Options options, QWidget* parent = nullptr);
    ~InspectorNumberField() override;

    // Called with the old and the new value once per committed change; the owner records the undo step.
    std::function<void(double, double)> onUndoableChange;
    // Receives the validation message (none when it clears); when set, the owner shows it, not the field.
    std::function<void(std::optional<QString>)> onValidationChange;
    std::function<void()> onFocus;

    // The owner tells the field that the bound value changed elsewhere (undo, another view).
    void boundValueChanged();
    void setMixed(bool mixed);
    void setFocusRequest(const std::optional<Uuid>& request);
    // A range that follows the state: the entry being typed stays; a shown message names the new range.
    void setRange(double lower, double upper);

    // Commits the typed entry; false (with the message) when it is not a number in range.
    bool commit();
    // Steps by `delta` units after committing the entry: arrows and stepper.
    void adjust(int delta, Qt::KeyboardModifiers modifiers);
    NumericScrubTarget scrubTarget();

    const QString& label() const { return label_; }
    const std::optional<QString>& error() const { return error_; }
    QString draft() const;
    NumericTextInput* box() const { return box_; }
    NumericScrubSurface* suffixSurface() const { return suffixSurface_; }
    InspectorStepper* stepper() const { return stepper_; }
    QLabel* messageLabel() const { return message_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void apply(double value);
    void setError(std::optional<QString> error);
    void setDraftText(const QString& text);
    void publish();

    QString label_;
    Binding<double> value_;
    Options options_;
    Uuid id_ = Uuid::random();
    QString draft_;
    QString committedDraft_;
    bool mixed_ = false;
    bool focused_ = false;
    bool scrubbing_ = false;
    std::optional<QString> error_;

    NumericTextInput* box_;
    QLabel* suffix_ = nullptr;
    NumericScrubSurface* suffixSurface_ = nullptr;
    InspectorStepper* stepper_ = nullptr;
    QLabel* message_;
    NumericScrubPublisher* publisher_;
};
