#pragma once

#include "Controls/Binding.h"

#include <QWidget>

#include <optional>

class InspectorTextField;
class NumericScrubSurface;
class QGridLayout;
class QHBoxLayout;
class QLabel;

// A framed strip of adjacent controls: 1 point apart, 2 points inside a deep rounded frame.
class InspectorControlGroup final : public QWidget {
    Q_OBJECT
public:
    explicit InspectorControlGroup(QWidget* parent = nullptr);
    QHBoxLayout* contentLayout() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* content_;
};

// The head of an inspector: the inspected object's name, editable in place (never blank), and an
// optional context line under it.
class InspectorObjectHeader final : public QWidget {
    Q_OBJECT
public:
    InspectorObjectHeader(const QString& label, Binding<QString> name, const std::optional<QString>& context,
                          QWidget* parent = nullptr);

    InspectorTextField* nameField() const { return name_; }
    QLabel* contextLabel() const { return context_; }

private:
    InspectorTextField* name_;
    QLabel* context_ = nullptr;
};

// A labelled inspector row: the label above the control, or beside it (106 points wide, centred on
// the control's alignment line) in a compact inspector. When the control publishes exactly one
// scrubbable number, dragging the label scrubs it.
class InspectorField final : public QWidget {
    Q_OBJECT
public:
    InspectorField(const QString& title, QWidget* content, QWidget* parent = nullptr);
    ~InspectorField() override;

    QLabel* titleLabel() const { return label_; }
    NumericScrubSurface* titleSurface() const { return surface_; }
    QWidget* content() const { return content_; }
    // Collects the content's scrub targets again (after the content gained or lost a number control).
    void refreshScrubTargets();

protected:
    bool event(QEvent* event) override;

private:
    void applyCompact();

    QLabel* label_;
    NumericScrubSurface* surface_;
    QWidget* titleCell_;
    QWidget* content_;
    QGridLayout* grid_;
};

// A two-column settings row: the title in a 130 by 28 frame, the control in the rest of the width.
class SetupFormRow final : public QWidget {
    Q_OBJECT
public:
    SetupFormRow(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return label_; }

private:
    QLabel* label_;
};
