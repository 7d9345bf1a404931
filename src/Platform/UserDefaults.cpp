#include "Platform/UserDefaults.h"

#include <QSettings>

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
