#pragma once

#include "Controls/Binding.h"

#include <QAbstractButton>
#include <QWidget>

class QPushButton;

// A small painted on/off switch: a rounded track, filled with the accent while on, and a knob.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A labelled on/off row of the inspectors and settings windows: the title fills the row and flips
// the value when clicked (only while enabled); the control at the trailing edge is a switch when
// `prominent`, otherwise a check box. The value lives in the binding; `refresh` reads it back.
class AppearanceToggle final : public QWidget {
    Q_OBJECT
public:
    AppearanceToggle(const QString& title, Binding<bool> isOn, bool prominent, const QString& help = QString(),
                     QWidget* parent = nullptr);

    QAbstractButton* control() const { return control_; }
    QPushButton* titleButton() const { return title_; }
    bool isProminent() const { return prominent_; }

    // The bound value changed elsewhere.
    void refresh();

private:
    void write(bool on);

    Binding<bool> isOn_;
    bool prominent_;
    QPushButton* title_;
    QAbstractButton* control_;
};
