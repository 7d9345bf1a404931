/*
 * Turns typed text into a checked number and a number into short text. validated swaps the
 * locale's decimal separator for a point, parses, tests the range and only then rounds; display
 * works the other way, and rangeMessage uses it so limits read like the values shown.
 */
#include "Controls/InspectorNumber.h"

#include "Controls/NumericStepping.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace InspectorNumber {

namespace {

// Text to double exactly as the C locale reads it, whatever locale the process runs in.
std::optional<double> parseInCLocale(const QByteArray& text)
{
    // Created once and kept for the life of the process; passing it per call leaves the process's
    // own locale alone.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.constData(), &end, cLocale);
    // The whole text must be used up: "12abc" stops after the 2 and is refused.
    if (end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> validated(const QString& text, double lower, double upper, int precision, const QLocale& locale)
{
    QString trimmed = text.trimmed();
    // Drops one percent sign without dividing: "50 %" is read as 50.
    if (trimmed.endsWith('%'))
        trimmed = trimmed.chopped(1).trimmed();
    const QString separator = locale.decimalPoint().isEmpty() ? QStringLiteral(".") : locale.decimalPoint();
    trimmed.replace(separator, QStringLiteral("."));
    const auto number = parseInCLocale(trimmed.toUtf8());
    // The parser accepts "inf" and "nan", hence the finite test.
    if (!number || !std::isfinite(*number) || *number < lower || *number > upper)
        return std::nullopt;
    // For whole numbers 2.5 is refused, not rounded, while 2.0 passes.
    if (precision == 0 && std::trunc(*number) != *number)
        return std::nullopt;
    // Rounding can step over a limit: 0.125 at two places may become 0.13, so the result is
    // clamped again.
    return NumericStepping::clamped(NumericStepping::rounded(*number, precision), lower, upper);
}

QString display(double value, int precision, const QLocale& locale)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString shown = plain.toString(NumericStepping::rounded(value, precision), 'f', precision);
    const QString separator = plain.decimalPoint();
    // Only decimals are trimmed: 2.50 becomes 2.5 and 3.00 becomes 3, while 100 at precision 0
    // keeps its zeros.
    if (precision > 0 && shown.contains(separator)) {
        while (shown.endsWith('0'))
            shown.chop(1);
        if (shown.endsWith(separator))
            shown.chop(separator.size());
    }
    // A tiny negative value can round to negative zero.
    if (shown == QStringLiteral("-0"))
        shown = QStringLiteral("0");
    return shown;
}

QString rangeMessage(double lower, double upper, int precision, const QLocale& locale)
{
    return (precision > 0 ? QStringLiteral("Enter a number from ") : QStringLiteral("Enter a whole number from ")) +
           display(lower, precision, locale) + QStringLiteral(" to ") + display(upper, precision, locale) +
           QStringLiteral(".");
}

} // namespace InspectorNumber
