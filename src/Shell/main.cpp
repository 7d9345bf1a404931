#include "Controls/ApplicationStyle.h"
#include "Overlay/OverlayTypography.h"
#include "Platform/UserInteraction.h"
#include "Shell/AppDelegate.h"
#include "Shell/InstanceChannel.h"
#include "Shell/VelmoraApp.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    // The overlay draws large text on every frame; its glyphs must stay cached.
    OverlayTypography::enableLargeGlyphCache();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QApplication::setApplicationVersion(VELMORA_VERSION);
    QApplication::setDesktopFileName("velmora");
    // The main window's close guard decides when the app ends.
    QApplication::setQuitOnLastWindowClosed(false);

    // Files and command URLs go to the instance already running, when there is one.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (InstanceChannel::forward(arguments.isEmpty() ? QStringList{QString()} : arguments))
        return 0;

    ApplicationStyle::install(application);
    UserInteraction::install(std::make_shared<QtUserInteraction>());
    VelmoraApp app;
    InstanceChannel channel;
    app.listenForLaunches(channel);
    QObject::connect(&app, &VelmoraApp::quitApproved, &application, &QApplication::quit, Qt::QueuedConnection);
    app.delegate().openURLs(AppDelegate::urlsFromArguments(arguments, QDir::currentPath()));
    app.launch();
    return QApplication::exec();
}
