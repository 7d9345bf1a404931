#include "Shell/ApplicationStartup.h"

#include "Controls/ApplicationStyle.h"
#include "Matroska/MatroskaHeader.h"
#include "Shell/BuildVersion.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QStandardPaths>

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

} // namespace ApplicationStartup
