#include "Platform/UserDefaults.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"

#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

QString quoted(const std::filesystem::path& path)
{
    return QString::fromStdString(Error::quotedName(path));
}

// Whether storing `value` over `stored` leaves the store as it is: the same kind and the same value. A value
// read back from the file is text, so a flag stored over its text is stored again, once, as a flag.
bool sameValue(const QVariant& stored, const QVariant& value)
{
    return stored.isValid() && value.isValid() && stored.typeId() == value.typeId() && stored == value;
}

// The settings file as QSettings writes it, kept in a private working copy: QSettings itself never
// opens the user's file, so nothing it does can wait on a pipe, read a huge file whole or write
// through a link into something that is not a settings file. The user's file is read once and
// replaced atomically by `sync()`, each after checking what is there.
class SettingsFileUserDefaults final : public UserDefaults {
public:
    explicit SettingsFileUserDefaults(std::filesystem::path file) : file_(std::move(file))
    {
        const QString working = scratch_.isValid() ? scratch_.filePath("Velmora.ini") : QString();
        if (!working.isEmpty())
            load(working.toStdString());
        settings_ = std::make_unique<QSettings>(working, QSettings::IniFormat);
    }

    ~SettingsFileUserDefaults() override { sync(); }

    QVariant value(const QString& key) const override { return settings_->value(key); }
    // A value stored again as it stands changes nothing, but QSettings would still save its working copy again:
    // many callers store a value usually already there (each selection shows the inspector).
    void setValue(const QString& key, const QVariant& value) override
    {
        if (const QVariant stored = settings_->value(key); sameValue(stored, value))
            return;
        settings_->setValue(key, value);
    }
    void remove(const QString& key) override { settings_->remove(key); }
    QStringList keys() const override { return settings_->allKeys(); }
    std::optional<std::string> takeRefusal() override { return std::exchange(refusal_, std::nullopt); }

    void sync() override
    {
        settings_->sync();
        if (!writable_ || settings_->fileName().isEmpty())
            return;
        std::string bytes;
        try {
            bytes = FileSystem::readRegularFile(settings_->fileName().toStdString(), maximumFileBytes);
            toldTooLarge_ = false;
            refusal_.reset();
        } catch (const Error& error) {
            // Settings larger than their reader takes would all be set aside at the next launch:
            // they are refused before writing, and the file keeps the settings it last held.
            if (error.domain() == Error::Domain::file && error.code() == Error::FileCode::readTooLarge && !toldTooLarge_) {
                toldTooLarge_ = true;
                refusal_ = "The settings are too large to save: they are larger than "
                           + std::to_string(maximumFileBytes >> 20)
                           + " MB. Remove some recent files, palettes or settings profiles, then try again.";
                qWarning("%s", refusal_->c_str());
            }
            return; // else nothing was written yet
        }
        if (written_ == bytes)
            return;
        const auto target = writableTarget();
        if (!target)
            return;
        try {
            std::error_code ignored;
            std::filesystem::create_directories(target->parent_path(), ignored);
            FileSystem::writeFileAtomically(*target, bytes);
            written_ = std::move(bytes);
        } catch (const Error& error) {
            // A full disk may clear up: the next sync tries again.
            qWarning("The settings could not be saved: %s", error.what());
        }
    }

private:
    void keepForThisRun(const QString& why)
    {
        writable_ = false;
        qWarning("The settings file %s %s, so it was left as it is; settings changed now last until "
                 "Velmora quits. Replace it with a regular file, or remove it, to keep settings again.",
                 qPrintable(quoted(file_)), qPrintable(why));
    }

    // Copies the user's file into the working copy when it is a regular file of a sane size.
    void load(const std::filesystem::path& working)
    {
        struct stat link {};
        if (::lstat(file_.c_str(), &link) != 0) {
            if (errno != ENOENT)
                keepForThisRun(QStringLiteral("cannot be examined (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return; // nothing there yet: the first sync creates it
        }
        struct stat info {};
        if (::stat(file_.c_str(), &info) != 0)
            return keepForThisRun(QStringLiteral("is a link that leads nowhere"));
        if (!S_ISREG(info.st_mode))
            return keepForThisRun(QStringLiteral("is not a regular file"));
        if (std::uintmax_t(info.st_size) > maximumFileBytes) {
            if (S_ISLNK(link.st_mode))
                return keepForThisRun(QStringLiteral("leads to a file larger than any settings file"));
            // Far larger than settings ever grow: damage. It is kept aside, unread, and the
            // settings start afresh.
            std::filesystem::path aside = file_;
            aside += ".too-large";
            if (::rename(file_.c_str(), aside.c_str()) != 0)
                return keepForThisRun(QStringLiteral("is larger than any settings file and could not be set aside"));
            qWarning("The settings file %s was larger than any settings file; it was set aside as %s, unread, "
                     "and the settings start from their factory values.",
                     qPrintable(quoted(file_)), qPrintable(quoted(aside)));
            return;
        }
        try {
            std::string bytes = FileSystem::readRegularFile(file_, maximumFileBytes);
            FileSystem::writeNewFile(working, bytes, 0600);
            written_ = std::move(bytes);
        } catch (const Error& error) {
            keepForThisRun(QStringLiteral("could not be read (%1)").arg(QString::fromStdString(error.message())));
        }
    }

    // Where the settings may be written: the file itself, the regular file a link leads to, or
    // the path when nothing is there. Anything else is left alone.
    std::optional<std::filesystem::path> writableTarget()
    {
        struct stat link {};
        if (::lstat(file_.c_str(), &link) != 0)
            return file_;
        struct stat info {};
        if (::stat(file_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            keepForThisRun(S_ISLNK(link.st_mode) ? QStringLiteral("is a link to something that is not a regular file")
                                                 : QStringLiteral("is not a regular file"));
            return std::nullopt;
        }
        if (!S_ISLNK(link.st_mode))
            return file_;
        std::error_code error;
        const auto resolved = std::filesystem::canonical(file_, error);
        if (error) {
            keepForThisRun(QStringLiteral("is a link that cannot be followed"));
            return std::nullopt;
        }
        return resolved;
    }

    std::filesystem::path file_;
    QTemporaryDir scratch_;
    std::unique_ptr<QSettings> settings_;
    bool writable_ = true;
    bool toldTooLarge_ = false;
    std::optional<std::string> refusal_; // not yet told to the user
    std::optional<std::string> written_; // the file's bytes as last read or written
};

// Where QSettings keeps the user's INI files (tests move it with QSettings::setPath): asked of a
// name no file has, so nothing real is opened.
std::filesystem::path standardSettingsFile()
{
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, "Velmora", ".location-probe");
    return std::filesystem::path(probe.fileName().toStdString()).parent_path() / "Velmora.ini";
}

} // namespace

std::unique_ptr<UserDefaults> UserDefaults::makeStandard()
{
    return makeFile(standardSettingsFile());
}

std::unique_ptr<UserDefaults> UserDefaults::makeFile(const std::filesystem::path& path)
{
    return std::make_unique<SettingsFileUserDefaults>(path);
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
