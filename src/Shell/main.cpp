#include "Platform/ProcessEnd.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "Shell/AppDelegate.h"
#include "Shell/ApplicationStartup.h"
#include "Shell/InstanceChannel.h"
#include "Shell/TerminationSignals.h"
#include "Shell/VelmoraApp.h"

#include <QApplication>
#include <QStandardPaths>

#include <filesystem>
#include <string>
#include <vector>

namespace {

int run(int argc, char** argv)
{
    QApplication application(argc, argv);
    ApplicationStartup::configure(application);

    // The arguments as the system gave their bytes (Qt has taken out its own options), made
    // absolute here, in the folder the user launched from.
    std::error_code noFolder;
    const std::vector<QUrl> urls = AppDelegate::urlsFromArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                                  std::filesystem::current_path(noFolder));
    // Files and command URLs go to the instance already running, when there is one.
    const QStringList forwarded = AppDelegate::forwardedArguments(urls);
    if (InstanceChannel::forward(forwarded.isEmpty() ? QStringList{QString()} : forwarded))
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
    app.delegate().openURLs(urls);
    app.launch();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int status = run(argc, argv);
    // The app's objects are gone; the settings are written now, as the end may not destroy the statics.
    UserDefaults::installStandard(nullptr);
    ProcessEnd::finish(status);
}
