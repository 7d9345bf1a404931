#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>

// The user's remembered settings: key to value. The app keeps them in an INI file under the user's
// config folder; tests use the in-memory store so nothing they do reaches the user's settings.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual QVariant value(const QString& key) const = 0; // invalid when absent
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    virtual void sync() {}

    bool contains(const QString& key) const { return value(key).isValid(); }

    // The store the running app uses ("~/.config/Velmora/Velmora.ini").
    static std::unique_ptr<UserDefaults> makeStandard();
    // The process-wide store: the one last installed, else the standard one, made on first use.
    // Main thread only.
    static UserDefaults& standard();
    // Installs `defaults` for the whole process (nullptr goes back to the standard one); tests use it.
    static void installStandard(std::shared_ptr<UserDefaults> defaults);
    // A store that lives only in memory.
    static std::unique_ptr<UserDefaults> makeInMemory();
};

class InMemoryUserDefaults final : public UserDefaults {
public:
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

private:
    std::map<QString, QVariant> values_;
};
