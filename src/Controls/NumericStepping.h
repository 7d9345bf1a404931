#pragma once

// The arithmetic every number control shares: the step factor of the modifiers, the smallest unit
// a precision can show, and rounding to a precision with halves away from zero.
namespace NumericStepping {

// 0.1 with Option (Alt), otherwise 10 with Shift, otherwise 1; Option wins when both are held.
double factor(bool option, bool shift);

// step × factor, but never less than 10^−precision.
double unit(double step, int precision, double factor);

// The value rounded to `precision` decimals, halves away from zero.
double rounded(double value, int precision);

// The value held to lower … upper.
double clamped(double value, double lower, double upper);

} // namespace NumericStepping
