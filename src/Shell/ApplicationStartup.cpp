#include "Shell/ApplicationStartup.h"

#include "Controls/ApplicationStyle.h"
#include "Shell/BuildVersion.h"

#include <QApplication>

namespace ApplicationStartup {

void configure(QApplication& application)
{
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QApplication::setApplicationVersion(BuildVersion::shortVersion());
    QApplication::setDesktopFileName("velmora");
    QApplication::setQuitOnLastWindowClosed(false);
    ApplicationStyle::install(application);
}

} // namespace ApplicationStartup
