#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// How the inspectors read and show typed numbers.
namespace InspectorNumber {

// The number typed in `text`, or nothing when it is not one, not finite, outside lower … upper,
// or (with precision 0) not whole. Surrounding spaces and one trailing "%" are ignored (50 % is 50),
// the locale's decimal separator is read as the decimal point; the result is rounded to
// `precision` decimals and held to the range.
std::optional<double> validated(const QString& text, double lower, double upper, int precision,
                                const QLocale& locale = QLocale());

// The value for the user's locale with up to `precision` fraction digits, trailing zeros dropped,
// no grouping; "0" for a value that is not finite.
QString display(double value, int precision, const QLocale& locale = QLocale());

// "Enter a number from 0 to 100." or, with precision 0, "Enter a whole number from 1 to 16."
QString rangeMessage(double lower, double upper, int precision, const QLocale& locale = QLocale());

} // namespace InspectorNumber
