#pragma once

#include "Controls/Binding.h"

#include <QWidget>

#include <optional>

class NumericTextInput;
class QLabel;

// The text entry of the inspectors (names, labels, titles): the typed text is a draft, written to
// the bound text only when the entry is committed (Return, Tab, leaving the box, a document commit
// request); a field that does not allow blanks refuses them with "Enter a name.".
class InspectorTextField final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool allowsEmpty = true;
        bool heading = false; // larger, semibold, quiet: the title of an inspected object
    };

    InspectorTextField(const QString& label, Binding<QString> text, Options options, QWidget* parent = nullptr);
    ~InspectorTextField() override;

    // The owner tells the field that the bound text changed elsewhere.
    void boundTextChanged();
    void setMixed(bool mixed);

    bool commit();

    const QString& label() const { return label_; }
    const std::optional<QString>& error() const { return error_; }
    NumericTextInput* box() const { return box_; }
    QLabel* messageLabel() const { return message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void setError(std::optional<QString> error);
    void setDraftText(const QString& text);

    QString label_;
    Binding<QString> text_;
    Options options_;
    QString draft_;
    QString committedDraft_;
    bool mixed_ = false;
    bool focused_ = false;
    bool edited_ = false;
    std::optional<QString> error_;

    NumericTextInput* box_;
    QLabel* message_;
};
