#pragma once

#include <QString>

class QAbstractButton;

// An accessibility value for a button ("On", "Bars"): assistive technologies read it as the
// button's value, apart from its name and its hint (the accessible description).
namespace AccessibleButtonValue {

// Give the first value before the button's accessible name or description: Qt makes a widget's
// element at its first accessibility event and keeps it.
void set(QAbstractButton* button, const QString& value);

} // namespace AccessibleButtonValue
