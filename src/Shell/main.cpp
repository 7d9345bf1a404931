#include "Platform/UserInteraction.h"
#include "Shell/AppDelegate.h"
#include "Shell/ApplicationStartup.h"
#include "Shell/InstanceChannel.h"
#include "Shell/TerminationSignals.h"
#include "Shell/VelmoraApp.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ApplicationStartup::configure(application);

    // Files and command URLs go to the instance already running, when there is one.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (InstanceChannel::forward(arguments.isEmpty() ? QStringList{QString()} : arguments))
        return 0;

    ApplicationStartup::keepFilmIndexes();
    ApplicationStartup::keepTemporaryJournal();
    UserInteraction::install(std::make_shared<QtUserInteraction>());
    VelmoraApp app;
    // A logout, Ctrl+C or a closed terminal ends the app through its main loop, so what it owns is cleaned up.
    TerminationSignals systemSignals;
    QObject::connect(&systemSignals, &TerminationSignals::received, &app, &VelmoraApp::endForSystem);
    InstanceChannel channel;
    app.listenForLaunches(channel);
    QObject::connect(&app, &VelmoraApp::quitApproved, &application, &QApplication::quit, Qt::QueuedConnection);
    app.delegate().openURLs(AppDelegate::urlsFromArguments(arguments, QDir::currentPath()));
    app.launch();
    return QApplication::exec();
}
