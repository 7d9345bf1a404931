#pragma once

#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>

class InspectorNumberField;
class QLabel;

// A volume from 0 to 1: a slider and a percent field side by side. Dragging the slider only
// previews the level (the sound changes, the document does not); the level is committed once when
// the drag ends or when a percent entry is committed, so one drag or one entry is one undo step.
class InspectorVolumeControl final : public QWidget {
    Q_OBJECT
public:
    InspectorVolumeControl(const QString& label, double value, std::function<void(double)> preview,
                           std::function<void(double)> commit, QWidget* parent = nullptr);

    // The stored level changed; the control follows unless the slider is being dragged.
    void setValue(double value);

    double localValue() const { return localValue_; }
    QSlider* slider() const { return slider_; }
    InspectorNumberField* percentField() const { return percent_; }
    QLabel* messageLabel() const { return message_; }
    const std::optional<QString>& validationError() const { return validationError_; }

    // The whole percent a level reads as: "76 percent" for 0.756.
    static QString accessibleLevel(double level);

    // The slider's resolution: positions per unit of level.
    static constexpr int sliderScale = 10000;

private:
    void sliderMoved(int position);
    void showLevel();

    std::function<void(double)> preview_;
    std::function<void(double)> commit_;
    double localValue_ = 0;
    bool dragging_ = false;
    std::optional<QString> validationError_;

    QSlider* slider_;
    InspectorNumberField* percent_;
    QLabel* message_;
};
