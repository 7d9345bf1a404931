#pragma once

#include <QtCore/qnamespace.h>

// The arithmetic every number control shares: the step factor of the modifiers, the smallest unit
// a precision can show, and rounding to a precision with halves away from zero.
namespace NumericStepping {

// The modifiers of fine steps: Ctrl, which the Linux desktops leave to applications with the
// pointer (an Alt drag or wheel belongs to the window manager), and Alt, the Option of the keys.
constexpr Qt::KeyboardModifiers fineModifiers = Qt::ControlModifier | Qt::AltModifier;

// 0.1 with a fine modifier, otherwise 10 with Shift, otherwise 1; fine wins when both are held.
double factor(Qt::KeyboardModifiers modifiers);

// step × factor, but never less than 10^−precision.
double unit(double step, int precision, double factor);

// The value rounded to `precision` decimals, halves away from zero.
double rounded(double value, int precision);

// The value held to lower … upper.
double clamped(double value, double lower, double upper);

} // namespace NumericStepping
