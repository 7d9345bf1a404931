#pragma once

#include <QWidget>

class QLabel;

// A warning in a form: the warning triangle and a message in the warning colour that wraps onto
// further lines rather than being cut.
class WarningLine final : public QWidget {
    Q_OBJECT
public:
    explicit WarningLine(const QString& text = QString(), QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    void setText(const QString& text);

private:
    QLabel* label_;
};
