#pragma once

#include <QtCore/qnamespace.h>

// The arithmetic every number control shares: the step factor of the modifiers, the smallest unit
// a precision can show, and rounding to a precision with halves away from zero.
namespace NumericStepping {

// The modifier of fine steps: Ctrl, which the Linux desktops leave to applications (Alt drags
// and wheels belong to the window manager).
constexpr Qt::KeyboardModifier fineModifier = Qt::ControlModifier;

// 0.1 with the fine modifier, otherwise 10 with Shift, otherwise 1; fine wins when both are held.
double factor(Qt::KeyboardModifiers modifiers);

// step × factor, but never less than 10^−precision.
double unit(double step, int precision, double factor);

// The value rounded to `precision` decimals, halves away from zero.
double rounded(double value, int precision);

// The value held to lower … upper.
double clamped(double value, double lower, double upper);

} // namespace NumericStepping
