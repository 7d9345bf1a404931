#include "Shell/ApplicationStartup.h"

#include "Controls/ApplicationStyle.h"
#include "Matroska/MatroskaHeader.h"
#include "Platform/TemporaryJournal.h"
#include "Shell/BuildVersion.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ApplicationStartup {

void configure(QApplication& application)
{
    // No display name: Qt would append it to every window title ("Velmora — Conductor — Velmora").
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationVersion(BuildVersion::shortVersion());
    QApplication::setDesktopFileName("velmora");
    QApplication::setQuitOnLastWindowClosed(false);
    ApplicationStyle::install(application);
    // Card artwork may have up to 100 megapixels (it refuses larger ones itself), beyond Qt's
    // default cap on one decoded image. The cap is process-wide and read by decoders on worker
    // threads, so it is set once, here, before any of them runs.
    QImageReader::setAllocationLimit(512);
}

void keepFilmIndexes()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        MatroskaHeaderCache::shared().setStoreFolder(QDir(cache).filesystemPath() / "Film Indexes");
}

void keepTemporaryJournal()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return;
    const std::filesystem::path folder = QDir(data).filesystemPath() / "Temporaries";
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // Private: the notes name the folders the user exports into.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    TemporaryJournal::setFolder(folder);
    TemporaryJournal::removeAbandoned();
}

} // namespace ApplicationStartup
