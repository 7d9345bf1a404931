#pragma once

#include "Controls/Binding.h"
#include "Controls/InspectorNumberField.h"
#include "State/AppState.h"

#include <QWidget>

#include <functional>
#include <string>

class AppearanceToggle;
class InspectorField;

// The small kit the settings pages and the streamer editor are built from: undoable bindings,
// labelled rows and the stepper and percentage number fields.
namespace InspectorSettingControls {

// A binding whose every write of a changed value first records one named step on the state's undo
// stack (undo and redo write through `set`); an equal value is written through with no step.
template <typename T>
Binding<T> undoable(AppState& state, const std::string& name, std::function<T()> get, std::function<void(T)> set)
{
    return Binding<T>{get, [&state, name, get, set](T value) {
                          const T old = get();
                          if (!(old == value))
                              state.pushGeneralUndo(name, [set, old] { set(old); }, [set, value] { set(value); });
                          set(value);
                      }};
}

// The options of an inspector number with a stepper: a 76-point box and room kept for the unit.
InspectorNumberField::Options stepperOptions(double lower, double upper, double step, int precision, const QString& suffix,
                                             bool reserveSuffixSpace = true);

// A labelled row of a settings page.
InspectorField* settingRow(const QString& title, QWidget* content);

// A labelled on/off row with hover help: a switch when `prominent`, otherwise a check box.
AppearanceToggle* toggleSettingRow(const QString& title, Binding<bool> isOn, const QString& help, bool prominent);

// A number with a stepper, a scrubbable unit and a 76-point box; `onUndoableChange` receives each
// committed change once (a whole scrub once).
InspectorNumberField* draggableStepperField(Binding<double> value, const QString& label, double lower, double upper,
                                            double step, const QString& suffix, int precision, bool reserveSuffixSpace,
                                            std::function<void(double, double)> onUndoableChange = {});

} // namespace InspectorSettingControls

// A fraction shown and edited as a percentage (0.5 reads 50 %): typed, stepped by one point or
// scrubbed. Every write of the value is bracketed by `onEditingStart` and `onEditingEnd`.
class PercentageSliderField final : public QWidget {
    Q_OBJECT
public:
    PercentageSliderField(Binding<double> value, double lower, double upper, std::function<void()> onEditingEnd,
                          std::function<void()> onEditingStart, bool isDisabled, const QString& accessibilityLabel,
                          QWidget* parent = nullptr);

    InspectorNumberField* field() const { return field_; }
    void boundValueChanged();

private:
    InspectorNumberField* field_;
};
