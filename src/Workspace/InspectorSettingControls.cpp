/*
 * Builds the rows and number fields of the settings pages from a shared set of options. The
 * percentage field reuses the stepper field through a second binding that converts between the
 * stored fraction and the displayed percentage. The free functions pass no parent to the widgets
 * they create, so the caller has to put each one in a layout or otherwise own it.
 */
#include "Workspace/InspectorSettingControls.h"

#include "Controls/AppearanceToggle.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"

#include <QVBoxLayout>

namespace InspectorSettingControls {

InspectorNumberField::Options stepperOptions(double lower, double upper, double step, int precision, const QString& suffix,
                                             bool reserveSuffixSpace)
{
    InspectorNumberField::Options options;
    options.lower = lower;
    options.upper = upper;
    options.step = step;
    options.precision = precision;
    options.suffix = suffix;
    options.reserveSuffixSpace = reserveSuffixSpace;
    options.fieldWidth = 76;
    options.showsStepper = true;
    return options;
}

InspectorField* settingRow(const QString& title, QWidget* content)
{
    return new InspectorField(title, content);
}

AppearanceToggle* toggleSettingRow(const QString& title, Binding<bool> isOn, const QString& help, bool prominent)
{
    // The constructor takes `prominent` before `help`, the reverse of this function's own
    // parameters.
    return new AppearanceToggle(title, std::move(isOn), prominent, help);
}

InspectorNumberField* draggableStepperField(Binding<double> value, const QString& label, double lower, double upper,
                                            double step, const QString& suffix, int precision, bool reserveSuffixSpace,
                                            std::function<void(double, double)> onUndoableChange)
{
    auto* field = new InspectorNumberField(label, std::move(value),
                                           stepperOptions(lower, upper, step, precision, suffix, reserveSuffixSpace));
    field->onUndoableChange = std::move(onUndoableChange);
    return field;
}

} // namespace InspectorSettingControls

PercentageSliderField::PercentageSliderField(Binding<double> value, double lower, double upper,
                                             std::function<void()> onEditingEnd, std::function<void()> onEditingStart,
                                             bool isDisabled, const QString& accessibilityLabel, QWidget* parent)
    : QWidget(parent)
{
    // Reads multiply by 100 and writes divide by it: a stored 0.5 shows as 50, and entering 75
    // stores 0.75. The binding and both callbacks are captured by copy because the lambdas outlive
    // this constructor. Either callback may be empty.
    Binding<double> percent{[value] { return value.get() * 100; },
                            [value, onEditingEnd, onEditingStart](double p) {
                                if (onEditingStart)
                                    onEditingStart();
                                value.set(p / 100);
                                if (onEditingEnd)
                                    onEditingEnd();
                            }};
    // The bounds arrive as fractions and are scaled like the value, so 0.1 to 1 becomes 10 to 100,
    // and one step of 1 changes the stored fraction by 0.01.
    field_ = InspectorSettingControls::draggableStepperField(std::move(percent), accessibilityLabel, lower * 100,
                                                             upper * 100, 1, "%", 2, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    setAccessibleName(accessibilityLabel);
    setEnabled(!isDisabled);
}

// For a value changed from outside the field; the inner field's reads go through the percentage
// binding.
void PercentageSliderField::boundValueChanged()
{
    field_->boundValueChanged();
}
