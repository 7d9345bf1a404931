#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

// A pair of small arrow buttons that step a number up and down, with the modifiers then held.
class InspectorStepper final : public QWidget {
    Q_OBJECT
public:
    explicit InspectorStepper(const QString& label, QWidget* parent = nullptr);

    std::function<void(int delta, Qt::KeyboardModifiers)> step;

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    QToolButton* up_;
    QToolButton* down_;
};
