#include "Platform/UserDefaults.h"

#include <QLocale>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

class SettingsUserDefaults final : public UserDefaults {
public:
    SettingsUserDefaults() : settings_(QSettings::IniFormat, QSettings::UserScope, "Velmora", "Velmora") {}

    QVariant value(const QString& key) const override { return settings_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { settings_.setValue(key, value); }
    void remove(const QString& key) override { settings_.remove(key); }
    QStringList keys() const override { return settings_.allKeys(); }
    void sync() override { settings_.sync(); }

private:
    QSettings settings_;
};

} // namespace

std::unique_ptr<UserDefaults> UserDefaults::makeStandard()
{
    return std::make_unique<SettingsUserDefaults>();
}

namespace {

std::shared_ptr<UserDefaults>& installedStandard()
{
    static std::shared_ptr<UserDefaults> defaults;
    return defaults;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    auto& defaults = installedStandard();
    if (!defaults)
        defaults = makeStandard();
    return *defaults;
}

void UserDefaults::installStandard(std::shared_ptr<UserDefaults> defaults)
{
    installedStandard() = std::move(defaults);
}

std::unique_ptr<UserDefaults> UserDefaults::makeInMemory()
{
    return std::make_unique<InMemoryUserDefaults>();
}

QVariant InMemoryUserDefaults::value(const QString& key) const
{
    const auto found = values_.find(key);
    return found == values_.end() ? QVariant() : found->second;
}

void InMemoryUserDefaults::setValue(const QString& key, const QVariant& value)
{
    values_[key] = value;
}

void InMemoryUserDefaults::remove(const QString& key)
{
    values_.erase(key);
}

QStringList InMemoryUserDefaults::keys() const
{
    QStringList list;
    for (const auto& [key, value] : values_)
        list.append(key);
    return list;
}

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A text as a number: the whole trimmed text in C notation, else nothing.
std::optional<double> numberOfText(const QString& text)
{
    bool ok = false;
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

qint64 saturatedInteger(double number)
{
    if (std::isnan(number))
        return 0;
    // 2^63 is the first double past the largest qint64.
    if (number >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

} // namespace

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    if (isNumber(stored))
        return stored.toString();
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        if (text == "true" || text == "yes")
            return true;
        const auto number = numberOfText(text);
        return number && *number != 0;
    }
    if (isNumber(stored))
        return stored.toDouble() != 0;
    return false;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QString)
        return numberOfText(stored.toString()).value_or(0);
    if (isNumber(stored))
        return stored.toDouble();
    return 0.0;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return stored.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return static_cast<qint64>(std::min<qulonglong>(stored.toULongLong(), std::numeric_limits<qint64>::max()));
    case QMetaType::QString: {
        bool ok = false;
        const qint64 whole = QLocale::c().toLongLong(stored.toString().trimmed(), &ok);
        if (ok)
            return whole;
        return saturatedInteger(numberOfText(stored.toString()).value_or(0));
    }
    default:
        return isNumber(stored) ? saturatedInteger(stored.toDouble()) : 0;
    }
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QByteArray)
        return stored.toByteArray();
    if (stored.typeId() == QMetaType::QString)
        return stored.toString().toUtf8();
    return std::nullopt;
}
