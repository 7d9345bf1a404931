#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class NumericTextInput;
class QLabel;
class WorkbenchButton;

// The start-timecode entry of the act and cue inspectors: the typed text stays a draft until it
// is a valid timecode at the field's rate and is committed (Tab, Return, leaving, "Apply"); an
// estimated start waits for "Confirm". Invalid drafts say what is wrong under the input.
class ShowTimecodeField final : public QWidget {
    Q_OBJECT
public:
    using Apply = std::function<bool(const std::string&)>;

    ShowTimecodeField(const QString& title, Apply apply, std::optional<int> horizontalLabelWidth = std::nullopt,
                      QWidget* parent = nullptr);

    // The model's value; replaces the draft unless the user is typing in the focused input.
    void setValue(const QString& value);
    void setFps(double fps);
    void setRequiresConfirmation(bool required);

    // Applies the trimmed draft; with `confirmEstimate` an unchanged entry is confirmed again.
    bool commit(bool confirmEstimate);
    bool showsValidationError() const;
    bool canCommit() const;

    NumericTextInput* input() const { return input_; }
    WorkbenchButton* button() const { return button_; }
    QLabel* validationLabel() const { return message_; }
    QString draft() const { return draft_; }

private:
    void refresh();

    QString title_;
    Apply apply_;
    QString value_;
    double fps_ = 24;
    bool requiresConfirmation_ = false;
    QString draft_;
    QString committedDraft_;
    bool focused_ = false;
    NumericTextInput* input_ = nullptr;
    WorkbenchButton* button_ = nullptr;
    QLabel* message_ = nullptr;
};
