#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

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
    // The sentence telling why the last `sync()` wrote nothing, when the user has not been told yet:
    // once for each time the settings grow too large to save, none again until they fit.
    virtual std::optional<std::string> takeRefusal() { return std::nullopt; }

    bool contains(const QString& key) const { return value(key).isValid(); }

    // Typed reads: nothing for a missing key. A value of another kind is converted where it has a
    // reading (a number text, "true"/"yes", a number's text); otherwise flags and numbers read
    // false or 0, and texts and bytes read nothing.
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    // Whole numbers; a fractional one is cut toward zero, one out of range saturates.
    std::optional<qint64> integerValue(const QString& key) const;
    // Bytes as stored; a text gives its UTF-8 bytes.
    std::optional<QByteArray> dataValue(const QString& key) const;

    // The store the running app uses ("~/.config/Velmora/Velmora.ini").
    static std::unique_ptr<UserDefaults> makeStandard();
    // A store kept in the INI file at `path`. The file is read once, without waiting on it, and
    // only when it is a regular file (a link to one is followed) of at most `maximumFileBytes`;
    // a larger one is set aside beside itself as "<name>.too-large" and the store starts empty.
    // Changes are written by `sync()` (and when the store goes) in one atomic replace; settings
    // larger than `maximumFileBytes`, which the reader would set aside, are refused with a log line
    // before anything is written, and the file keeps what it last held. They are written only
    // over a regular file, or as a new one where nothing is: a pipe, device, folder or dangling
    // link at the path, or behind it, is left as it is with a log line, and the settings then
    // last for this run only.
    static std::unique_ptr<UserDefaults> makeFile(const std::filesystem::path& path);
    static constexpr std::size_t maximumFileBytes = std::size_t(16) << 20;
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
